// The pool of threads that makes the bank, on short sounds only, so that it
// also runs in reasonable time under ThreadSanitizer.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <vector>

#include "sources/bank.h"
#include "tests/support/bank_folder_fixture.h"
#include "tests/support/file_bytes.h"
#include "display/boot_screen.h"

namespace {

// GLASS BELL and the seven shortest after it, in bank order.
const std::vector<int> SHORT_SOUNDS = {4, 7, 8, 10, 11, 12, 13};

// Thread creation that fails once `threads_allowed` threads were started, as
// with a process limit reached or too little address space for another stack.
int threads_allowed = 0;
int threads_granted = 0;
int start_limited(pthread_t* thread, void* (*work)(void*), void* argument) {
  if (threads_granted >= threads_allowed) return EAGAIN;
  ++threads_granted;
  return pthread_create(thread, nullptr, work, argument);
}

class BankPool : public BankFolder {
 protected:
  void SetUp() override {
    BankFolder::SetUp();
    place_placeholders(0x11);
    for (int index : SHORT_SOUNDS) ASSERT_EQ(remove(bank_path(index).c_str()), 0);
  }
};

TEST_F(BankPool, SoundsMadeSideBySideAreReportedInBankOrder) {
  for (int threads : {2, 7}) {
    for (int index : SHORT_SOUNDS) remove(bank_path(index).c_str());
    std::fill(pixels.begin(), pixels.end(), 0u);
    EXPECT_FALSE(boot_screen_make_bank(dir.c_str(), canvas, nullptr, nullptr, threads));
    EXPECT_EQ(boot_order(), SHORT_SOUNDS) << threads;
    EXPECT_EQ(pixels, progress_picture(13)) << threads;
    EXPECT_EQ(names_in(dir + "/bank"), bank_file_names()) << threads;
    for (int index : SHORT_SOUNDS) {
      EXPECT_EQ(fnv1a(read_all(bank_path(index))), KNOWN_BANK[index]) << threads << ": " << index;
    }
  }
}

// Where threads run out, the pool makes do with those it got, and with none the
// calling thread makes every sound: the same files, the screens in bank order.
TEST_F(BankPool, FewerThreadsThanAskedForMakeTheSameBank) {
  bank_set_thread_start(start_limited);
  for (int allowed : {0, 1, 3}) {
    for (int index : SHORT_SOUNDS) remove(bank_path(index).c_str());
    std::fill(pixels.begin(), pixels.end(), 0u);
    threads_allowed = allowed;
    threads_granted = 0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(boot_screen_make_bank(dir.c_str(), canvas, nullptr, nullptr, 7)) << allowed;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << allowed;
    EXPECT_EQ(threads_granted, allowed);
    EXPECT_EQ(boot_order(), SHORT_SOUNDS) << allowed;
    EXPECT_EQ(pixels, progress_picture(13)) << allowed;
    EXPECT_EQ(names_in(dir + "/bank"), bank_file_names()) << allowed;
    for (int index : SHORT_SOUNDS) {
      EXPECT_EQ(fnv1a(read_all(bank_path(index))), KNOWN_BANK[index]) << allowed << ": " << index;
    }
  }
  bank_set_thread_start(nullptr);
}

// GLASS BELL, the first of them to start, cannot be renamed into place (a
// folder with a file stands there). No sound starts after that; those already
// under way are finished whole; the failure is reported once and no progress
// screen follows the one for GLASS BELL.
TEST_F(BankPool, AWriteFailureStartsNoFurtherSound) {
  const std::string bell = bank_path(4);
  ASSERT_EQ(mkdir(bell.c_str(), 0755), 0);
  write_all(bell + "/mine.txt", {'m'});
  for (int threads : {1, 3}) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(boot_screen_make_bank(dir.c_str(), canvas, nullptr, nullptr, threads));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "r5vk2: could not write the sound bank into " + dir + "/bank\n")
        << threads;
    EXPECT_EQ(boot_order(), std::vector<int>{4}) << threads;
    EXPECT_EQ(read_all(bell + "/mine.txt"), std::vector<unsigned char>{'m'});
    int made = 0;
    for (int index : SHORT_SOUNDS) {
      if (index == 4 || access(bank_path(index).c_str(), F_OK) != 0) continue;
      EXPECT_EQ(fnv1a(read_all(bank_path(index))), KNOWN_BANK[index]) << threads << ": " << index;
      ++made;
      remove(bank_path(index).c_str());
    }
    // On one thread nothing was in flight beside GLASS BELL; on three, whatever
    // was under way when it failed is whole (checked above).
    if (threads == 1) {
      EXPECT_EQ(made, 0);
    }
    std::vector<std::string> names = names_in(dir + "/bank");
    EXPECT_EQ(names.size(), static_cast<size_t>(BANK_SOUND_COUNT - SHORT_SOUNDS.size() + 1))
        << threads;  // no temporary file
  }
}

}  // namespace
