/*
 * Carries stereo frames from one producer thread to one consumer thread without locks. The two
 * running counts give the fill level by their difference and the array position by their
 * remainder. Each side copies frames first and then publishes its own count with release, which
 * the other side reads with acquire, so neither touches frames the other is still using.
 */
#include "engine/take_ring.h"

#include <cstring>

namespace {
TakeRing program_ring;

void copy_in(TakeRing& ring, uint32_t at, const float* frames, uint32_t count) {
  const uint32_t start = at % TAKE_RING_FRAMES;
  // The copy splits at the end of the array: 200 frames from position 131000 put 72 there and 128
  // at the front.
  const uint32_t straight = TAKE_RING_FRAMES - start < count ? TAKE_RING_FRAMES - start : count;
  memcpy(&ring.frames[2 * start], frames, straight * 2 * sizeof(float));
  memcpy(&ring.frames[0], frames + 2 * straight, (count - straight) * 2 * sizeof(float));
}

void copy_out(const TakeRing& ring, uint32_t at, float* out, uint32_t count) {
  const uint32_t start = at % TAKE_RING_FRAMES;
  const uint32_t straight = TAKE_RING_FRAMES - start < count ? TAKE_RING_FRAMES - start : count;
  memcpy(out, &ring.frames[2 * start], straight * 2 * sizeof(float));
  memcpy(out + 2 * straight, &ring.frames[0], (count - straight) * 2 * sizeof(float));
}
}  // namespace

TakeRing& take_ring() { return program_ring; }

void take_ring_push(TakeRing& ring, const float* frames, int n) {
  if (n <= 0 || !ring.armed.load(std::memory_order_acquire)) return;
  const uint32_t written = ring.written.load(std::memory_order_relaxed);
  const uint32_t taken = ring.taken.load(std::memory_order_acquire);
  // Unsigned subtraction survives the wrap: written 5 and taken 4294967290 still mean 11 frames
  // waiting.
  const uint32_t room = TAKE_RING_FRAMES - (written - taken);
  const uint32_t count = static_cast<uint32_t>(n) < room ? static_cast<uint32_t>(n) : room;
  if (count > 0) {
    copy_in(ring, written, frames, count);
    ring.written.store(written + count, std::memory_order_release);
  }
  if (count < static_cast<uint32_t>(n)) {
    ring.dropped.fetch_add(static_cast<uint32_t>(n) - count, std::memory_order_relaxed);
  }
}

void take_ring_arm(TakeRing& ring) {
  // Skips the old frames by moving the consumer's own count, before arming lets new ones in.
  ring.taken.store(ring.written.load(std::memory_order_acquire), std::memory_order_release);
  ring.armed.store(1, std::memory_order_release);
}

void take_ring_disarm(TakeRing& ring) { ring.armed.store(0, std::memory_order_release); }

int take_ring_pop(TakeRing& ring, float* out, int max_frames) {
  if (max_frames <= 0) return 0;
  const uint32_t taken = ring.taken.load(std::memory_order_relaxed);
  const uint32_t written = ring.written.load(std::memory_order_acquire);
  const uint32_t ready = written - taken;
  const uint32_t count = ready < static_cast<uint32_t>(max_frames) ? ready
                                                                   : static_cast<uint32_t>(max_frames);
  copy_out(ring, taken, out, count);
  // Published after the copy; earlier, the producer could overwrite frames still being read.
  ring.taken.store(taken + count, std::memory_order_release);
  return static_cast<int>(count);
}
