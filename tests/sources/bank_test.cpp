#include "sources/bank.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "controls/params.h"
#include "display/boot_screen.h"
#include "display/screen_pass.h"
#include "sources/bank_table.h"
#include "sources/wav_writer.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

const char* const FILE_NAMES[BANK_SOUND_COUNT] = {
    "01_orbit.wav",      "02_saturn.wav",     "03_cyber.wav",        "04_sub-32.wav",
    "05_glass-bell.wav", "06_choir-ah.wav",   "07_choir-oo.wav",     "08_deep-drone.wav",
    "09_glass-rain.wav", "10_bowed-metal.wav", "11_ocean-air.wav",   "12_crystal.wav",
    "13_breath-flute.wav", "14_star-dust.wav",
};

void write_all(const std::string& path, const std::vector<unsigned char>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (!bytes.empty()) {
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  }
  fclose(f);
}

class BankSynthesis : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.make("r5vk2_bank_"));
    dir = folder.path;
    pixels.assign(CANVAS_WIDTH * CANVAS_HEIGHT, 0u);
    canvas = Canvas{pixels.data(), CANVAS_WIDTH, CANVAS_HEIGHT};
    row_shade_build();
  }

  std::string bank_path(int index) const { return dir + "/bank/" + FILE_NAMES[index]; }

  // What the progress screen for `index` looks like after the screen pass.
  std::vector<uint32_t> progress_picture(int index) {
    std::vector<uint32_t> expected(CANVAS_WIDTH * CANVAS_HEIGHT, 0u);
    Canvas reference{expected.data(), CANVAS_WIDTH, CANVAS_HEIGHT};
    boot_screen_draw(reference, nullptr, BANK_NAMES[index], index, BANK_SOUND_COUNT);
    apply_screen_pass(reference);
    return expected;
  }

  // Fills the bank folder with placeholder files of the bank size.
  void place_placeholders(unsigned char fill) {
    mkdir((dir + "/bank").c_str(), 0755);
    const std::vector<unsigned char> bytes(BANK_FILE_BYTES, fill);
    for (int i = 0; i < BANK_SOUND_COUNT; ++i) write_all(bank_path(i), bytes);
  }

  TempDir folder;
  std::string dir;
  std::vector<uint32_t> pixels;
  Canvas canvas{};
};

TEST_F(BankSynthesis, FilesOfTheRightSizeAreTrustedAndNothingIsDrawn) {
  place_placeholders(0xAB);
  std::fill(pixels.begin(), pixels.end(), 0x123456u);
  const int screens = bank_boot_screens_drawn();
  bank_synthesize(dir.c_str(), canvas, nullptr, nullptr);
  EXPECT_EQ(bank_boot_screens_drawn(), screens);
  for (int i = 0; i < BANK_SOUND_COUNT; ++i) {
    const std::vector<unsigned char> bytes = read_all(bank_path(i));
    ASSERT_EQ(bytes.size(), static_cast<size_t>(BANK_FILE_BYTES)) << FILE_NAMES[i];
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0xAB), BANK_FILE_BYTES) << FILE_NAMES[i];
  }
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0x123456u),
            static_cast<long>(pixels.size()));
}

// A first start writes all fourteen; afterwards every file that is missing or
// has another size is made again on its own, byte for byte as before, with
// one progress screen for it and nothing else touched.
TEST_F(BankSynthesis, MissingOrResizedFilesAreRemadeExactly) {
  int screens = bank_boot_screens_drawn();
  bank_synthesize(dir.c_str(), canvas, nullptr, nullptr);
  ASSERT_EQ(bank_boot_screens_drawn(), screens + BANK_SOUND_COUNT);
  EXPECT_EQ(bank_last_boot_index(), 13);
  EXPECT_EQ(pixels, progress_picture(13));

  std::vector<unsigned char> first_run[BANK_SOUND_COUNT];
  for (int i = 0; i < BANK_SOUND_COUNT; ++i) {
    first_run[i] = read_all(bank_path(i));
    ASSERT_EQ(first_run[i].size(), static_cast<size_t>(BANK_FILE_BYTES)) << FILE_NAMES[i];
    EXPECT_EQ(memcmp(first_run[i].data(), "RIFF", 4), 0);
    // Not silent: some sample reaches near the 0.89 peak (29 162 of 32 767).
    int loudest = 0;
    for (size_t at = 44; at + 1 < first_run[i].size(); at += 2) {
      const int v = static_cast<int16_t>(first_run[i][at] | (first_run[i][at + 1] << 8));
      loudest = std::max(loudest, std::abs(v));
    }
    EXPECT_GT(loudest, 25000) << FILE_NAMES[i];
    EXPECT_LE(loudest, 29163) << FILE_NAMES[i];
  }
  // Different recipes make different files.
  EXPECT_NE(first_run[0], first_run[3]);

  struct Case { const char* name; int index; long new_size; };
  const Case cases[] = {
      {"deleted", 7, -1},
      {"cut short", 4, 1000},
      {"one byte too long", 12, BANK_FILE_BYTES + 1},
      {"empty", 0, 0},
      {"header only", 13, 44},
  };
  for (const Case& c : cases) {
    const std::string path = bank_path(c.index);
    if (c.new_size < 0) {
      ASSERT_EQ(remove(path.c_str()), 0);
    } else {
      std::vector<unsigned char> changed = first_run[c.index];
      changed.resize(static_cast<size_t>(c.new_size), 0);
      write_all(path, changed);
    }
    std::fill(pixels.begin(), pixels.end(), 0u);
    screens = bank_boot_screens_drawn();
    bank_synthesize(dir.c_str(), canvas, nullptr, nullptr);
    EXPECT_EQ(bank_boot_screens_drawn(), screens + 1) << c.name;
    EXPECT_EQ(bank_last_boot_index(), c.index) << c.name;
    EXPECT_EQ(pixels, progress_picture(c.index)) << c.name;
    for (int i = 0; i < BANK_SOUND_COUNT; ++i) {
      EXPECT_EQ(read_all(bank_path(i)), first_run[i]) << c.name << ": " << FILE_NAMES[i];
    }
  }
}

TEST_F(BankSynthesis, UnwritableBankIsReportedOnceAndStops) {
  struct Case { const char* name; std::string data_dir; bool block_with_file; };
  const Case cases[] = {
      {"bank is a plain file", dir, true},
      {"data folder missing", dir + "/nowhere", false},
  };
  for (const Case& c : cases) {
    if (c.block_with_file) write_all(c.data_dir + "/bank", {'x'});
    const int screens = bank_boot_screens_drawn();
    testing::internal::CaptureStderr();
    bank_synthesize(c.data_dir.c_str(), canvas, nullptr, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "r5vk2: could not write the sound bank into " + c.data_dir + "/bank\n")
        << c.name;
    // The first sound was attempted; none after it.
    EXPECT_EQ(bank_boot_screens_drawn(), screens + 1) << c.name;
    EXPECT_EQ(bank_last_boot_index(), 0) << c.name;
  }
}

// With a window, the progress screen is presented and queued events are dropped.
TEST_F(BankSynthesis, PresentsAndDropsEventsWhenThereIsAWindow) {
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("bank", 0, 0, CANVAS_WIDTH, CANVAS_HEIGHT, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  ASSERT_NE(renderer, nullptr) << SDL_GetError();
  SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STREAMING, CANVAS_WIDTH, CANVAS_HEIGHT);
  ASSERT_NE(texture, nullptr) << SDL_GetError();

  place_placeholders(0x00);
  ASSERT_EQ(remove(bank_path(11).c_str()), 0);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);

  bank_synthesize(dir.c_str(), canvas, renderer, texture);
  EXPECT_EQ(bank_last_boot_index(), 11);
  EXPECT_EQ(read_all(bank_path(11)).size(), static_cast<size_t>(BANK_FILE_BYTES));
  SDL_Event event;
  int quits = 0;
  while (SDL_PollEvent(&event)) quits += event.type == SDL_QUIT;
  EXPECT_EQ(quits, 0);

  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
}

// Every sound comes out finished: no NaN, silent first sample, peak at most 0.89.
class BankSound : public ::testing::TestWithParam<int> {};

TEST_P(BankSound, IsFinishedAndAudible) {
  std::vector<float> buffer(BANK_FRAMES, 1.0f);
  bank_render_sound(GetParam(), buffer.data());
  float peak = 0.0f;
  int bad = 0;
  for (float v : buffer) {
    bad += !std::isfinite(v);
    peak = std::max(peak, std::fabs(v));
  }
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(buffer[0], 0.0f);
  EXPECT_LE(peak, 0.89f + 1e-6f);
  EXPECT_GT(peak, 0.8f);
}

INSTANTIATE_TEST_SUITE_P(AllFourteen, BankSound, ::testing::Range(0, BANK_SOUND_COUNT));

}  // namespace
