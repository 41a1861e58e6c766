/*
 * Builds small folder trees on disk and runs sample_scan_folder over their samples folder,
 * checking the names, their order and the two counts. A successful scan fills the caller's array
 * with heap strings, which take() copies and frees before the next scan reuses the array.
 */
#include "sources/sample_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

void touch(const std::string& path) {
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  fclose(f);
}

// Takes over the first count strings and frees them, so the pointers left in names are dangling
// and a second call needs a new scan first.
std::vector<std::string> take(char** names, int32_t count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(names[i]);
    free(names[i]);
  }
  return out;
}

// The scan on its own, with no browser or screen: what a folder lists, in what order, and
// how many entries it holds.
TEST(SampleScan, ListsFoldersThenWavFilesInTheBrowsersOrder) {
  TempDir data;
  ASSERT_TRUE(data.make("r5vk2_scan_"));
  const std::string samples = data.path + "/samples";
  mkdir(samples.c_str(), 0755);
  for (const char* name : {"b.wav", "A.WAV", "notes.txt", ".hidden.wav", "c.Wav"}) touch(samples + "/" + name);
  mkdir((samples + "/Pack").c_str(), 0755);
  touch(samples + "/Pack/kick.wav");
  ASSERT_EQ(symlink("/tmp", (samples + "/outside").c_str()), 0);  // leads out: not listed

  static char* names[MAX_USER_WAVS];
  int32_t count = -1, found = -1;
  ASSERT_EQ(sample_scan_folder(data.path.c_str(), "", names, count, found), 0);
  // The suffix matches in either case, and a folder is marked by its trailing slash.
  EXPECT_EQ(take(names, count), (std::vector<std::string>{"Pack/", "A.WAV", "b.wav", "c.Wav"}));
  EXPECT_EQ(found, 4);

  ASSERT_EQ(sample_scan_folder(data.path.c_str(), "Pack", names, count, found), 0);
  EXPECT_EQ(take(names, count), (std::vector<std::string>{"kick.wav"}));

  // Both counts still hold 1 from the Pack scan, so the zeros must come from the failing call.
  EXPECT_EQ(sample_scan_folder(data.path.c_str(), "missing", names, count, found), -1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(found, 0);
}

TEST(SampleScan, KeepsTheFirstOfTheListOrderAndCountsTheRest) {
  TempDir data;
  ASSERT_TRUE(data.make("r5vk2_scan_many_"));
  const std::string samples = data.path + "/samples";
  mkdir(samples.c_str(), 0755);
  // Made last to first, so the folder's own order is not the list order.
  for (int i = MAX_USER_WAVS + 99; i >= 0; --i) {
    char name[32];
    snprintf(name, sizeof name, "/s%04d.wav", i);
    touch(samples + name);
  }
  static char* names[MAX_USER_WAVS];
  int32_t count = 0, found = 0;
  ASSERT_EQ(sample_scan_folder(data.path.c_str(), "", names, count, found), 0);
  // The loop makes MAX_USER_WAVS + 100 files; found counts them all while count stops at the
  // array's size.
  EXPECT_EQ(found, MAX_USER_WAVS + 100);
  const std::vector<std::string> listed = take(names, count);
  ASSERT_EQ(listed.size(), static_cast<size_t>(MAX_USER_WAVS));
  EXPECT_EQ(listed.front(), "s0000.wav");
  EXPECT_EQ(listed.back(), "s0511.wav");
}

}  // namespace
