/*
 * Drives create and free through a logging allocator, so that each block asked for, refused or
 * handed back can be checked. The fixture clears the shared log and installs the logging pair
 * before each test, and sets a null pair afterwards. The record is the first allocation and the
 * sample arrays follow it, each with two guard samples beyond its frames.
 */
#include "sources/sample_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace {

// Records every allocation and release the buffer code makes, and can refuse
// the n-th allocation.
struct AllocLog {
  int allocs;
  int releases;
  int fail_at;  // 1-based allocation to refuse, 0 = none
  size_t counts[8];
  size_t sizes[8];
  void* given[8];
  void* released[8];
};
AllocLog alloc_log;

void* logging_alloc(size_t count, size_t size) {
  // n counts from 0 while fail_at counts from 1, so fail_at = 2 refuses the call with n = 1. A
  // refused call is still counted and its sizes logged, but its slot in given stays null.
  const int n = alloc_log.allocs++;
  if (n < 8) {
    alloc_log.counts[n] = count;
    alloc_log.sizes[n] = size;
  }
  if (alloc_log.fail_at == n + 1) return nullptr;
  void* block = calloc(count, size);
  if (n < 8) alloc_log.given[n] = block;
  return block;
}

void logging_release(void* block) {
  const int n = alloc_log.releases++;
  if (n < 8) alloc_log.released[n] = block;
  free(block);
}

class SampleBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alloc_log = AllocLog{};
    sample_buffer_set_allocator(logging_alloc, logging_release);
  }
  void TearDown() override { sample_buffer_set_allocator(nullptr, nullptr); }
};

TEST_F(SampleBufferTest, MonoSharesOneArrayAndFreesItOnce) {
  SampleBuffer* buffer = sample_buffer_create(100, 22050, 1);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->frame_count, 100u);
  EXPECT_EQ(buffer->sample_rate, 22050);
  EXPECT_EQ(buffer->channels, 1);
  EXPECT_EQ(buffer->right, buffer->left);
  buffer->left[37] = 0.25f;
  // A write through left shows up through right because both point at the same array.
  EXPECT_EQ(buffer->right[37], 0.25f);
  EXPECT_EQ(alloc_log.allocs, 2);  // record and one array
  // 100 frames and two guard samples make 102 elements.
  EXPECT_EQ(alloc_log.counts[1], 102u);
  EXPECT_EQ(alloc_log.sizes[1], sizeof(float));

  sample_buffer_free(buffer);
  EXPECT_EQ(alloc_log.releases, 2);
  // Two different blocks came back, so the shared array was not released a second time in place of
  // the record.
  EXPECT_NE(alloc_log.released[0], alloc_log.released[1]);
}

TEST_F(SampleBufferTest, StereoHasTwoZeroFilledArraysWithGuards) {
  SampleBuffer* buffer = sample_buffer_create(1000, 48000, 2);
  ASSERT_NE(buffer, nullptr);
  EXPECT_NE(buffer->left, buffer->right);
  EXPECT_EQ(buffer->channels, 2);
  EXPECT_EQ(alloc_log.allocs, 3);
  EXPECT_EQ(alloc_log.counts[1], 1002u);
  EXPECT_EQ(alloc_log.counts[2], 1002u);
  for (int i = 0; i < 1002; ++i) {
    ASSERT_EQ(buffer->left[i], 0.0f) << i;
    ASSERT_EQ(buffer->right[i], 0.0f) << i;
  }
  buffer->left[999] = 1.0f;
  EXPECT_EQ(buffer->right[999], 0.0f);
  sample_buffer_free(buffer);
  EXPECT_EQ(alloc_log.releases, 3);
}

TEST_F(SampleBufferTest, ZeroFramesStillGetTwoGuardSamples) {
  SampleBuffer* buffer = sample_buffer_create(0, 44100, 2);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(alloc_log.counts[1], 2u);
  EXPECT_EQ(alloc_log.counts[2], 2u);
  EXPECT_EQ(buffer->left[0], 0.0f);
  EXPECT_EQ(buffer->left[1], 0.0f);
  EXPECT_EQ(buffer->right[1], 0.0f);
  sample_buffer_free(buffer);
}

TEST_F(SampleBufferTest, LargestFrameCountDoesNotWrapTheElementCount) {
  alloc_log.fail_at = 2;  // refuse the 16 GiB array rather than touching it
  SampleBuffer* buffer = sample_buffer_create(4294967295u, 44100, 1);
  EXPECT_EQ(buffer, nullptr);
  if (sizeof(size_t) >= 8) {
    // 4294967295 + 2 is 4294967297; a 32-bit sum would wrap to 1 and ask for a tiny array.
    EXPECT_EQ(static_cast<uint64_t>(alloc_log.counts[1]), 4294967297ull);
  } else {
    EXPECT_EQ(alloc_log.allocs, 1);  // 16 GiB cannot be asked for on a 32-bit machine
  }
  // The record had been handed out before the refusal, so it is the one block to come back.
  EXPECT_EQ(alloc_log.releases, 1);
}

struct FailureCase {
  const char* what;
  int channels;
  int fail_at;
  int expected_releases;  // everything handed out before the refusal comes back
};

TEST_F(SampleBufferTest, FailedAllocationReleasesEverythingAndGivesNone) {
  const FailureCase cases[] = {
      {"record", 2, 1, 0},
      {"mono array", 1, 2, 1},
      {"left of stereo", 2, 2, 2},
      {"right of stereo", 2, 3, 2},
  };
  for (const FailureCase& c : cases) {
    // The log is cleared for each case because fail_at and the slots count calls from the last
    // reset.
    alloc_log = AllocLog{};
    alloc_log.fail_at = c.fail_at;
    EXPECT_EQ(sample_buffer_create(64, 44100, c.channels), nullptr) << c.what;
    EXPECT_EQ(alloc_log.releases, c.expected_releases) << c.what;
    // Each block handed out is released exactly once.
    for (int g = 0; g < alloc_log.allocs; ++g) {
      // The refused call handed out no block, so there is nothing to look for among the releases.
      if (g + 1 == c.fail_at) continue;
      int seen = 0;
      // Each match adds 1, so a leaked block gives 0 and one released twice gives 2.
      for (int r = 0; r < alloc_log.releases; ++r) seen += alloc_log.released[r] == alloc_log.given[g];
      EXPECT_EQ(seen, 1) << c.what << " allocation " << g;
    }
  }
}

TEST_F(SampleBufferTest, FreeingNoneDoesNothing) {
  sample_buffer_free(nullptr);
  EXPECT_EQ(alloc_log.releases, 0);
}

}  // namespace
