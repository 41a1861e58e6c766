#include "engine/take_ring.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

std::unique_ptr<TakeRing> fresh_ring() {
  auto ring = std::make_unique<TakeRing>();
  take_ring_arm(*ring);
  return ring;
}

// Frame k carries (k, -k), so every frame names its place in the stream.
std::vector<float> counted_frames(uint32_t first, int n) {
  std::vector<float> f(2 * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    f[2 * i] = static_cast<float>(first + i);
    f[2 * i + 1] = -static_cast<float>(first + i);
  }
  return f;
}

TEST(TakeRing, FramesComeOutInOrderThroughManyWraps) {
  // Started just below the 32-bit wrap of the running counts, so both wraps are crossed.
  auto ring = fresh_ring();
  ring->written.store(0xFFFFF000u);
  ring->taken.store(0xFFFFF000u);
  uint32_t pushed = 0;
  uint32_t popped = 0;
  std::vector<float> out(2 * 5000);
  const int push_sizes[] = {64, 37, 1, 64, 5000, 4999};
  for (int round = 0; round < 400; ++round) {
    const int n = push_sizes[round % 6];
    const std::vector<float> in = counted_frames(pushed, n);
    take_ring_push(*ring, in.data(), n);
    pushed += static_cast<uint32_t>(n);
    const int got = take_ring_pop(*ring, out.data(), 3001 + round % 7);
    for (int i = 0; i < got; ++i) {
      ASSERT_EQ(out[2 * i], static_cast<float>(popped + i)) << round;
      ASSERT_EQ(out[2 * i + 1], -static_cast<float>(popped + i)) << round;
    }
    popped += static_cast<uint32_t>(got);
  }
  int got;
  while ((got = take_ring_pop(*ring, out.data(), 5000)) > 0) {
    for (int i = 0; i < got; ++i) ASSERT_EQ(out[2 * i], static_cast<float>(popped + i));
    popped += static_cast<uint32_t>(got);
  }
  EXPECT_EQ(popped, pushed);
  EXPECT_EQ(ring->dropped.load(), 0u);
  EXPECT_GT(pushed, 4 * TAKE_RING_FRAMES);
}

TEST(TakeRing, AFullRingDropsAndCountsWhatDoesNotFit) {
  auto ring = fresh_ring();
  const int block = 64;
  const int blocks = static_cast<int>(TAKE_RING_FRAMES) / block;
  for (int b = 0; b < blocks - 1; ++b) {
    take_ring_push(*ring, counted_frames(b * block, block).data(), block);
  }
  // 64 frames of room left: a block of 100 keeps its first 64.
  take_ring_push(*ring, counted_frames((blocks - 1) * block, 100).data(), 100);
  EXPECT_EQ(ring->dropped.load(), 36u);
  take_ring_push(*ring, counted_frames(0, block).data(), block);
  EXPECT_EQ(ring->dropped.load(), 100u);

  std::vector<float> out(2 * TAKE_RING_FRAMES);
  ASSERT_EQ(take_ring_pop(*ring, out.data(), static_cast<int>(TAKE_RING_FRAMES) + 10),
            static_cast<int>(TAKE_RING_FRAMES));
  for (uint32_t i = 0; i < TAKE_RING_FRAMES; ++i) ASSERT_EQ(out[2 * i], static_cast<float>(i));
  // Room again after the drain.
  take_ring_push(*ring, counted_frames(7, 3).data(), 3);
  ASSERT_EQ(take_ring_pop(*ring, out.data(), 10), 3);
  EXPECT_EQ(out[0], 7.0f);
  EXPECT_EQ(ring->dropped.load(), 100u);
}

TEST(TakeRing, NothingIsTakenUnarmedAndArmingForgetsAnOldTake) {
  auto ring = std::make_unique<TakeRing>();
  std::vector<float> out(64);
  take_ring_push(*ring, counted_frames(0, 10).data(), 10);
  EXPECT_EQ(take_ring_pop(*ring, out.data(), 32), 0);
  take_ring_arm(*ring);
  take_ring_push(*ring, counted_frames(0, 10).data(), 10);
  take_ring_disarm(*ring);
  take_ring_push(*ring, counted_frames(10, 10).data(), 10);
  take_ring_arm(*ring);  // the ten left over belong to the take that ended
  take_ring_push(*ring, counted_frames(50, 4).data(), 4);
  ASSERT_EQ(take_ring_pop(*ring, out.data(), 32), 4);
  EXPECT_EQ(out[0], 50.0f);
  EXPECT_EQ(ring->dropped.load(), 0u);
}

// The two sides at full speed on two threads: what arrives is the pushed stream
// in order with holes only where frames were counted as dropped.
TEST(TakeRing, ProducerAndConsumerOnTwoThreads) {
  auto ring = fresh_ring();
  constexpr uint32_t TOTAL = 3000000;
  std::thread producer([&] {
    for (uint32_t at = 0; at < TOTAL; at += 64) take_ring_push(*ring, counted_frames(at, 64).data(), 64);
  });
  uint32_t received = 0;
  float last = -1.0f;
  bool ordered = true;
  std::vector<float> out(2 * 4096);
  for (;;) {
    const int got = take_ring_pop(*ring, out.data(), 4096);
    for (int i = 0; i < got; ++i) {
      ordered = ordered && out[2 * i] > last && out[2 * i + 1] == -out[2 * i];
      last = out[2 * i];
    }
    received += static_cast<uint32_t>(got);
    if (got == 0 && received + ring->dropped.load() == TOTAL) break;
    if (got == 0) std::this_thread::yield();
  }
  producer.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(received + ring->dropped.load(), TOTAL);
}

}  // namespace
