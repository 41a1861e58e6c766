#pragma once
// Bank folders for the tests of bank synthesis: the known bank, placeholders
// that pass for bank files, and a fresh data folder with a Canvas.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "sources/params.h"
#include "display/boot_screen.h"
#include "display/canvas.h"
#include "display/screen_pass.h"
#include "sources/bank.h"
#include "sources/bank_table.h"
#include "sources/wav_writer.h"
#include "tests/support/temp_dir.h"

inline const char* const BANK_FILE_NAMES[BANK_SOUND_COUNT] = {
    "01_orbit.wav",      "02_saturn.wav",     "03_cyber.wav",        "04_sub-32.wav",
    "05_glass-bell.wav", "06_choir-ah.wav",   "07_choir-oo.wav",     "08_deep-drone.wav",
    "09_glass-rain.wav", "10_bowed-metal.wav", "11_ocean-air.wav",   "12_crystal.wav",
    "13_breath-flute.wav", "14_star-dust.wav",
};

// FNV-1a of each file as the bank was written when its sounds were made one
// after another on one thread.
inline const uint64_t KNOWN_BANK[BANK_SOUND_COUNT] = {
    0x5fe4818425bf102bull, 0x5662c0cccac6fcd5ull, 0x0bf5dc666f6a9babull, 0x46d87705b06e9beaull,
    0x20028673a3b39e73ull, 0xb895d2cc8a4a47e3ull, 0x3bb109179aa9fd76ull, 0x43c64777e7730a30ull,
    0x5cd543dae442bf01ull, 0xc60acf666f5d8249ull, 0x7039b3f59a12555cull, 0xad6f3ff01e61619dull,
    0x81c0fe9dadeb9e85ull, 0x5c30275d9227aafbull,
};

// 16-bit mono PCM at 44 100 Hz with 882 000 data bytes.
inline const unsigned char BANK_HEADER[44] = {
    'R', 'I', 'F', 'F', 0x74, 0x75, 0x0D, 0x00, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
    0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x88, 0x58, 0x01, 0x00,
    0x02, 0x00, 0x10, 0x00, 'd', 'a', 't', 'a', 0x50, 0x75, 0x0D, 0x00,
};

inline uint64_t fnv1a(const std::vector<unsigned char>& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

inline void write_all(const std::string& path, const std::vector<unsigned char>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (!bytes.empty()) {
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  }
  fclose(f);
}

// A file of the bank size that starts with the bank header.
inline std::vector<unsigned char> placeholder(unsigned char fill) {
  std::vector<unsigned char> bytes(BANK_FILE_BYTES, fill);
  std::copy(BANK_HEADER, BANK_HEADER + 44, bytes.begin());
  return bytes;
}

inline std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline std::vector<int> boot_order() {
  int order[BANK_SOUND_COUNT];
  const int count = bank_last_boot_order(order, BANK_SOUND_COUNT);
  return std::vector<int>(order, order + count);
}

inline const std::vector<int> WHOLE_BANK = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};

// The bank file names in order, as the folder lists them.
inline std::vector<std::string> bank_file_names() {
  return std::vector<std::string>(BANK_FILE_NAMES, BANK_FILE_NAMES + BANK_SOUND_COUNT);
}

// A fresh data folder, a Canvas to draw the progress screens on, and what they should show.
class BankFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.make("r5vk2_bank_"));
    dir = folder.path;
    pixels.assign(CANVAS_WIDTH * CANVAS_HEIGHT, 0u);
    canvas = Canvas{pixels.data(), CANVAS_WIDTH, CANVAS_HEIGHT};
    row_shade_build();
  }

  std::string bank_path(int index) const { return dir + "/bank/" + BANK_FILE_NAMES[index]; }

  // What the progress screen for `index` looks like after the screen pass.
  std::vector<uint32_t> progress_picture(int index) {
    std::vector<uint32_t> expected(CANVAS_WIDTH * CANVAS_HEIGHT, 0u);
    Canvas reference{expected.data(), CANVAS_WIDTH, CANVAS_HEIGHT};
    boot_screen_draw(reference, nullptr, BANK_NAMES[index], index, BANK_SOUND_COUNT);
    apply_screen_pass(reference);
    return expected;
  }

  // Fills the bank folder with placeholder files that pass for bank files.
  void place_placeholders(unsigned char fill) {
    mkdir((dir + "/bank").c_str(), 0755);
    const std::vector<unsigned char> bytes = placeholder(fill);
    for (int i = 0; i < BANK_SOUND_COUNT; ++i) write_all(bank_path(i), bytes);
  }

  TempDir folder;
  std::string dir;
  std::vector<uint32_t> pixels;
  Canvas canvas{};
};
