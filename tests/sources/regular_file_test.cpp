/*
 * Checks which paths the regular-file helpers accept and how much the reader returns. The fixture
 * makes a temporary folder for each test, and the test fills it and calls the helpers on those
 * paths. One table runs open, fopen and read over the same entries, so the three must agree on
 * what may be opened.
 */
#include "sources/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

class RegularFile : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.make("r5vk2_regular_")); }
  TempDir dir;
};

TEST_F(RegularFile, OnlyRegularFilesOpenAndNothingBlocks) {
  const std::string plain = dir.path + "/plain.txt";
  write_text(plain, "fps = 60\n");
  const std::string fifo = dir.path + "/fifo";
  // No process holds the other end of this FIFO, so an ordinary blocking open for reading would
  // hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string link_to_plain = dir.path + "/to-plain";
  ASSERT_EQ(symlink(plain.c_str(), link_to_plain.c_str()), 0);
  const std::string link_to_fifo = dir.path + "/to-fifo";
  ASSERT_EQ(symlink(fifo.c_str(), link_to_fifo.c_str()), 0);
  struct Case {
    std::string path;
    bool opens;
  };
  const Case cases[] = {
      {plain, true},          {link_to_plain, true},  {fifo, false},
      {link_to_fifo, false},  {"/dev/zero", false},   {dir.path, false},
      {dir.path + "/missing", false},
  };
  for (const Case& c : cases) {
    const int fd = regular_file_open(c.path.c_str());
    EXPECT_EQ(fd >= 0, c.opens) << c.path;
    if (fd >= 0) close(fd);
    FILE* f = regular_file_fopen(c.path.c_str());
    EXPECT_EQ(f != nullptr, c.opens) << c.path;
    if (f) fclose(f);
    char buffer[64];
    // "fps = 60\n" is 9 bytes, read directly or through the link.
    EXPECT_EQ(regular_file_read(c.path.c_str(), buffer, sizeof buffer), c.opens ? 9 : -1) << c.path;
  }
}

TEST_F(RegularFile, ReadStopsAtTheCapacity) {
  const std::string path = dir.path + "/long.txt";
  // The file is 104 bytes against a buffer of 100, so "tail" must be left unread.
  write_text(path, std::string(100, 'a') + "tail");
  char buffer[100];
  EXPECT_EQ(regular_file_read(path.c_str(), buffer, sizeof buffer), 100);
  EXPECT_EQ(std::string(buffer, 100), std::string(100, 'a'));
}

}  // namespace
