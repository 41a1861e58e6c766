/*
 * Checks the bank WAV writer by writing sample arrays into a fresh temporary folder and reading
 * the files back as raw bytes. The tests pin down the header and total size, the float to 16-bit
 * conversion, and the -1 returned on failure. Each test starts from silence and sets just the
 * frames it needs.
 */
#include "sources/wav_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

class WavWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.make("r5vk2_writer_"));
    dir = folder.path;
    // The writer receives a bare pointer with no length, so the vector must hold a whole bank of
    // frames.
    samples.assign(BANK_FRAMES, 0.0f);
  }

  // Joins two little-endian bytes after the 44-byte header; the cast restores the sign, so 0x01
  // 0x80 gives 0x8001, or -32767. Indexing is unchecked, so callers assert the file size first.
  int16_t sample_at(const std::vector<unsigned char>& bytes, int frame) {
    const size_t at = 44 + 2 * static_cast<size_t>(frame);
    return static_cast<int16_t>(bytes[at] | (bytes[at + 1] << 8));
  }

  TempDir folder;
  std::string dir;
  std::vector<float> samples;
};

TEST_F(WavWriterTest, WritesTheFixedHeaderAndSize) {
  const std::string path = dir + "/bank.wav";
  ASSERT_EQ(wav_write_bank_file(path.c_str(), samples.data()), 0);
  const std::vector<unsigned char> bytes = read_all(path);
  ASSERT_EQ(bytes.size(), 882044u);
  const unsigned char expected[44] = {
      'R', 'I', 'F', 'F', 0x74, 0x75, 0x0D, 0x00,  // 882 036
      'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
      16, 0, 0, 0,                                 // format chunk length
      1, 0, 1, 0,                                  // PCM, mono
      0x44, 0xAC, 0x00, 0x00,                      // 44 100
      0x88, 0x58, 0x01, 0x00,                      // 88 200
      2, 0, 16, 0,
      'd', 'a', 't', 'a', 0x50, 0x75, 0x0D, 0x00,  // 882 000
  };
  EXPECT_EQ(memcmp(bytes.data(), expected, sizeof expected), 0);
}

struct ConversionCase {
  int frame;
  float value;
  int16_t stored;
};

TEST_F(WavWriterTest, ClampsAndTruncatesTowardsZero) {
  const float tiny = 1.0f / 32767.0f;
  // Values scale by 32767 and lose their fraction: 0.5 gives 16383.5, stored as 16383, and -0.5
  // gives -16383, where rounding down would give -16384.
  const ConversionCase cases[] = {
      {0, 1.2f, 32767},
      {1, -3.0f, -32767},
      {2, 0.5f, 16383},
      {3, -0.5f, -16383},
      {4, NAN, 0},
      {5, 1.0f, 32767},
      {6, -1.0f, -32767},
      {7, tiny * 0.99f, 0},
      {8, -tiny * 0.99f, 0},
      {9, INFINITY, 32767},
      {10, -INFINITY, -32767},
      {4095, 0.25f, 8191},   // last of the first block
      {4096, -0.25f, -8191}, // first of the second
      {440999, 0.75f, 24575},  // last of the short final block
  };
  for (const ConversionCase& c : cases) samples[static_cast<size_t>(c.frame)] = c.value;
  const std::string path = dir + "/values.wav";
  ASSERT_EQ(wav_write_bank_file(path.c_str(), samples.data()), 0);
  const std::vector<unsigned char> bytes = read_all(path);
  // Must stop the test on a mismatch: frame 440999 reads bytes 882042 and 882043, the last two.
  ASSERT_EQ(bytes.size(), 882044u);
  for (const ConversionCase& c : cases) EXPECT_EQ(sample_at(bytes, c.frame), c.stored) << "frame " << c.frame;
  // Frame 11 is not in the table, so it must still be silent.
  EXPECT_EQ(sample_at(bytes, 11), 0);
}

TEST_F(WavWriterTest, ReportsFailureWhenTheFileCannotBeWritten) {
  const std::string missing = dir + "/no_such_folder/bank.wav";
  EXPECT_EQ(wav_write_bank_file(missing.c_str(), samples.data()), -1);
  // A device that refuses every byte: the buffered writes or the close fail.
  if (FILE* full = fopen("/dev/full", "wb")) {
    // This open only probes for the device; systems without it skip the check.
    fclose(full);
    EXPECT_EQ(wav_write_bank_file("/dev/full", samples.data()), -1);
  }
}

}  // namespace
