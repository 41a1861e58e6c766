#pragma once
#include <atomic>
#include <cstdint>

// One producer thread, one consumer thread, records of a plain type: the producer
// never waits (a full ring drops and counts), the consumer takes what is there.
template <typename T, uint32_t CAPACITY>
struct EventRing {
  static_assert((CAPACITY & (CAPACITY - 1)) == 0, "a power of two, so the counts wrap cleanly");
  T items[CAPACITY];
  std::atomic<uint32_t> written;  // producer only
  std::atomic<uint32_t> taken;    // consumer only
  std::atomic<uint32_t> dropped;
};

template <typename T, uint32_t CAPACITY>
bool event_ring_push(EventRing<T, CAPACITY>& ring, const T& item) {
  const uint32_t written = ring.written.load(std::memory_order_relaxed);
  const uint32_t taken = ring.taken.load(std::memory_order_acquire);
  if (written - taken >= CAPACITY) {
    ring.dropped.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  ring.items[written % CAPACITY] = item;
  ring.written.store(written + 1, std::memory_order_release);
  return true;
}

template <typename T, uint32_t CAPACITY>
bool event_ring_pop(EventRing<T, CAPACITY>& ring, T& item) {
  const uint32_t taken = ring.taken.load(std::memory_order_relaxed);
  const uint32_t written = ring.written.load(std::memory_order_acquire);
  if (written == taken) return false;
  item = ring.items[taken % CAPACITY];
  ring.taken.store(taken + 1, std::memory_order_release);
  return true;
}
