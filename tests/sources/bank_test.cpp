#include "sources/bank.h"

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sources/params.h"
#include "display/boot_screen.h"
#include "display/screen_pass.h"
#include "sources/bank_table.h"
#include "sources/wav_writer.h"
#include "tests/support/bank_folder_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

class BankSynthesis : public BankFolder {};

TEST_F(BankSynthesis, FilesOfTheRightSizeAndHeaderAreTrustedAndNothingIsDrawn) {
  place_placeholders(0xAB);
  std::fill(pixels.begin(), pixels.end(), 0x123456u);
  const int screens = bank_boot_screens_drawn();
  EXPECT_FALSE(boot_screen_make_bank(dir.c_str(), canvas, nullptr, nullptr));
  EXPECT_EQ(bank_boot_screens_drawn(), screens);
  for (int i = 0; i < BANK_SOUND_COUNT; ++i) {
    EXPECT_EQ(read_all(bank_path(i)), placeholder(0xAB)) << BANK_FILE_NAMES[i];
  }
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0x123456u),
            static_cast<long>(pixels.size()));
}

// However many threads make it, the bank comes out byte for byte as when its
// sounds were made one after another, with one progress screen per sound in
// bank order and no temporary file left.
TEST_F(BankSynthesis, FirstStartMakesTheKnownBankOnAnyNumberOfThreads) {
  for (int threads : {1, 4}) {
    dir = folder.path + "/threads" + std::to_string(threads);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    std::fill(pixels.begin(), pixels.end(), 0u);
    EXPECT_FALSE(boot_screen_make_bank(dir.c_str(), canvas, nullptr, nullptr, threads));
    EXPECT_EQ(boot_order(), WHOLE_BANK) << threads;
    EXPECT_EQ(pixels, progress_picture(13)) << threads;
    EXPECT_EQ(names_in(dir + "/bank"),
              bank_file_names())
        << threads;
    for (int i = 0; i < BANK_SOUND_COUNT; ++i) {
      EXPECT_EQ(fnv1a(read_all(bank_path(i))), KNOWN_BANK[i]) << threads << ": " << BANK_FILE_NAMES[i];
    }
  }
}

// The bank draws nothing itself: it tells the function it is given which sound
// each progress screen names, on the calling thread, and passes its pointer along.
TEST_F(BankSynthesis, ProgressGoesToTheGivenFunctionWithItsPointer) {
  struct Seen {
    std::vector<int> indexes;
    std::thread::id thread;
    bool other_thread = false;
  } seen{{}, std::this_thread::get_id()};
  auto record = [](int index, void* user) {
    auto& s = *static_cast<Seen*>(user);
    s.indexes.push_back(index);
    s.other_thread = s.other_thread || std::this_thread::get_id() != s.thread;
  };
  std::fill(pixels.begin(), pixels.end(), 0x123456u);
  EXPECT_FALSE(bank_synthesize(dir.c_str(), record, &seen, 4));
  EXPECT_EQ(seen.indexes, WHOLE_BANK);
  EXPECT_FALSE(seen.other_thread);
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0x123456u), static_cast<long>(pixels.size()));
}

// A first start writes all fourteen; afterwards every file that is missing or
// has another size is made again on its own, byte for byte as before, with
// one progress screen for it and nothing else touched.
TEST_F(BankSynthesis, MissingOrResizedFilesAreRemadeExactly) {
  int screens = bank_boot_screens_drawn();
  boot_screen_make_bank(dir.c_str(), canvas, nullptr, nullptr);
  ASSERT_EQ(bank_boot_screens_drawn(), screens + BANK_SOUND_COUNT);
  EXPECT_EQ(bank_last_boot_index(), 13);
  EXPECT_EQ(pixels, progress_picture(13));

  std::vector<unsigned char> first_run[BANK_SOUND_COUNT];
  for (int i = 0; i < BANK_SOUND_COUNT; ++i) {
    first_run[i] = read_all(bank_path(i));
    ASSERT_EQ(first_run[i].size(), static_cast<size_t>(BANK_FILE_BYTES)) << BANK_FILE_NAMES[i];
    EXPECT_EQ(fnv1a(first_run[i]), KNOWN_BANK[i]) << BANK_FILE_NAMES[i];
    // Not silent: some sample reaches near the 0.89 peak (29 162 of 32 767).
    int loudest = 0;
    for (size_t at = 44; at + 1 < first_run[i].size(); at += 2) {
      const int v = static_cast<int16_t>(first_run[i][at] | (first_run[i][at + 1] << 8));
      loudest = std::max(loudest, std::abs(v));
    }
    EXPECT_GT(loudest, 25000) << BANK_FILE_NAMES[i];
    EXPECT_LE(loudest, 29163) << BANK_FILE_NAMES[i];
  }
  // Different recipes make different files.
  EXPECT_NE(first_run[0], first_run[3]);

  struct Case { const char* name; std::vector<int> indexes; long new_size; int threads; };
  const Case cases[] = {
      {"deleted", {7}, -1, 0},
      {"cut short", {4}, 1000, 0},
      {"one byte too long", {12}, BANK_FILE_BYTES + 1, 0},
      {"empty", {0}, 0, 0},
      {"header only", {13}, 44, 0},
      // The first to be reported is the longest to make: the others wait for it.
      {"here and there, on three threads", {0, 4, 5, 9, 13}, -1, 3},
  };
  for (const Case& c : cases) {
    for (int index : c.indexes) {
      const std::string path = bank_path(index);
      if (c.new_size < 0) {
        ASSERT_EQ(remove(path.c_str()), 0);
      } else {
        std::vector<unsigned char> changed = first_run[index];
        changed.resize(static_cast<size_t>(c.new_size), 0);
        write_all(path, changed);
      }
    }
    std::fill(pixels.begin(), pixels.end(), 0u);
    screens = bank_boot_screens_drawn();
    EXPECT_FALSE(boot_screen_make_bank(dir.c_str(), canvas, nullptr, nullptr, c.threads)) << c.name;
    EXPECT_EQ(bank_boot_screens_drawn(), screens + static_cast<int>(c.indexes.size())) << c.name;
    EXPECT_EQ(boot_order(), c.indexes) << c.name;
    EXPECT_EQ(pixels, progress_picture(c.indexes.back())) << c.name;
    for (int i = 0; i < BANK_SOUND_COUNT; ++i) {
      EXPECT_EQ(read_all(bank_path(i)), first_run[i]) << c.name << ": " << BANK_FILE_NAMES[i];
    }
  }
}

// Whatever stands at a bank file's name is replaced by a fresh bank file, never
// opened for writing or followed; only a regular file of the bank size that
// starts with the bank header is kept as it is.
TEST_F(BankSynthesis, WhatStandsAtABankFileIsReplacedNeverWrittenThrough) {
  const std::string outside = folder.path + "/outside.wav";  // beside the data folders
  enum Standing { LINK_OUTSIDE, LINK_ZERO, LINK_NOWHERE, FIFO, EMPTY_FOLDER, FULL_FOLDER,
                  DAMAGED_HEADER, GOOD_HEADER };
  struct Case { const char* name; Standing standing; bool remade; bool fails; };
  const Case cases[] = {
      {"link to a bank-sized file outside", LINK_OUTSIDE, true, false},
      {"link to /dev/zero", LINK_ZERO, true, false},
      {"link to nothing", LINK_NOWHERE, true, false},
      {"FIFO", FIFO, true, false},
      {"empty folder", EMPTY_FOLDER, true, false},
      {"folder with a file in it", FULL_FOLDER, false, true},
      {"right size, damaged header", DAMAGED_HEADER, true, false},
      {"right size, bank header", GOOD_HEADER, false, false},
  };
  for (const Case& c : cases) {
    dir = folder.path + "/case" + std::to_string(c.standing);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    place_placeholders(0x11);
    write_all(outside, placeholder(0x22));
    const std::string cyber = bank_path(2);
    ASSERT_EQ(remove(cyber.c_str()), 0);
    switch (c.standing) {
      case LINK_OUTSIDE: ASSERT_EQ(symlink(outside.c_str(), cyber.c_str()), 0); break;
      case LINK_ZERO: ASSERT_EQ(symlink("/dev/zero", cyber.c_str()), 0); break;
      case LINK_NOWHERE: ASSERT_EQ(symlink((dir + "/gone.wav").c_str(), cyber.c_str()), 0); break;
      case FIFO: ASSERT_EQ(mkfifo(cyber.c_str(), 0644), 0); break;
      case EMPTY_FOLDER: ASSERT_EQ(mkdir(cyber.c_str(), 0755), 0); break;
      case FULL_FOLDER:
        ASSERT_EQ(mkdir(cyber.c_str(), 0755), 0);
        write_all(cyber + "/mine.txt", {'m'});
        break;
      case DAMAGED_HEADER: {
        std::vector<unsigned char> bytes = placeholder(0x11);
        bytes[22] = 2;  // stereo
        write_all(cyber, bytes);
        break;
      }
      case GOOD_HEADER: write_all(cyber, placeholder(0x33)); break;
    }

    testing::internal::CaptureStderr();
    EXPECT_FALSE(boot_screen_make_bank(dir.c_str(), canvas, nullptr, nullptr)) << c.name;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.fails ? "r5vk2: could not write the sound bank into " + dir + "/bank\n" : "")
        << c.name;
    EXPECT_EQ(boot_order(), c.standing == GOOD_HEADER ? std::vector<int>{} : std::vector<int>{2})
        << c.name;

    struct stat info;
    ASSERT_EQ(lstat(cyber.c_str(), &info), 0) << c.name;
    if (c.remade) {
      EXPECT_TRUE(S_ISREG(info.st_mode)) << c.name;
      EXPECT_EQ(fnv1a(read_all(cyber)), KNOWN_BANK[2]) << c.name;
    }
    if (c.standing == GOOD_HEADER) {
      EXPECT_EQ(read_all(cyber), placeholder(0x33));
    }
    if (c.standing == FULL_FOLDER) {
      EXPECT_EQ(read_all(cyber + "/mine.txt"), std::vector<unsigned char>{'m'});
    }
    EXPECT_EQ(read_all(outside), placeholder(0x22)) << c.name;
    // No temporary file is left, whether the rename went through or not.
    EXPECT_EQ(names_in(dir + "/bank"),
              bank_file_names())
        << c.name;
    for (int i = 0; i < BANK_SOUND_COUNT; ++i) {
      if (i == 2) continue;
      EXPECT_EQ(read_all(bank_path(i)), placeholder(0x11)) << c.name << BANK_FILE_NAMES[i];
    }
  }
}

// A run that was killed leaves its temporary files; the next start removes
// exactly those (a bank file's name and a six-character suffix), nothing else,
// and not one a running write still holds locked.
TEST_F(BankSynthesis, TemporaryFilesOfAKilledRunAreRemoved) {
  place_placeholders(0x11);
  const std::string bank = dir + "/bank/";
  const char* const stale[] = {"03_cyber.wav.Ab12Cd", "14_star-dust.wav.zzzzzz"};
  const char* const kept[] = {"03_cyber.wav.keep", "03_cyber.wav.Ab12Cd~", "03_cyber.wav.Ab-2Cd",
                              "notes.wav.Ab12Cd", "03_cyber.Ab12Cd", "3_cyber.wav.Ab12Cd"};
  for (const char* name : stale) write_all(bank + name, {'x'});
  for (const char* name : kept) write_all(bank + name, {'y'});
  ASSERT_EQ(mkdir((bank + "05_glass-bell.wav.Qw12Er").c_str(), 0755), 0);  // not a file: kept
  const std::string running = bank + "07_choir-oo.wav.Run123";
  write_all(running, {'r'});
  const int held = open(running.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

  EXPECT_FALSE(boot_screen_make_bank(dir.c_str(), canvas, nullptr, nullptr));
  EXPECT_EQ(read_all(running), std::vector<unsigned char>{'r'});
  close(held);
  for (const char* name : stale) EXPECT_NE(access((bank + name).c_str(), F_OK), 0) << name;
  for (const char* name : kept) EXPECT_EQ(read_all(bank + name), std::vector<unsigned char>{'y'}) << name;
  EXPECT_EQ(access((bank + "05_glass-bell.wav.Qw12Er").c_str(), F_OK), 0);
  EXPECT_EQ(boot_order(), std::vector<int>{});
}

// The first write fails at once, often while later threads are still being
// started: those must not be waited for, so the loop repeats it.
TEST_F(BankSynthesis, UnwritableBankIsReportedOnceAndStops) {
  struct Case { const char* name; std::string data_dir; };
  const Case cases[] = {
      {"bank is a plain file", dir},
      {"data folder missing", dir + "/nowhere"},
  };
  write_all(dir + "/bank", {'x'});
  for (const Case& c : cases) {
    for (int threads : {1, 14}) {
      for (int round = 0; round < 20; ++round) {
        const int screens = bank_boot_screens_drawn();
        testing::internal::CaptureStderr();
        boot_screen_make_bank(c.data_dir.c_str(), canvas, nullptr, nullptr, threads);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "r5vk2: could not write the sound bank into " + c.data_dir + "/bank\n")
            << c.name;
        // The first sound was attempted; none after it.
        EXPECT_EQ(bank_boot_screens_drawn(), screens + 1) << c.name;
        EXPECT_EQ(bank_last_boot_index(), 0) << c.name;
      }
    }
  }
}

// A full card (here: a file size limit below the bank size) fails each write;
// no partly written file or temporary file stays behind.
TEST_F(BankSynthesis, FullCardLeavesNoPartFile) {
  mkdir((dir + "/bank").c_str(), 0755);
  const std::string err_path = dir + "/err.txt";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!freopen(err_path.c_str(), "w", stderr)) _exit(2);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100000, 100000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    boot_screen_make_bank(dir.c_str(), canvas, nullptr, nullptr, 2);
    fflush(stderr);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::vector<unsigned char> err = read_all(err_path);
  EXPECT_EQ(std::string(err.begin(), err.end()),
            "r5vk2: could not write the sound bank into " + dir + "/bank\n");
  EXPECT_EQ(names_in(dir + "/bank"), std::vector<std::string>{});
}

// With a window, the progress screen is presented and queued events are
// dropped; a quit among them is remembered: the sound being made is finished
// and written, no further one is started.
TEST_F(BankSynthesis, PresentsAndKeepsAQuitWhenThereIsAWindow) {
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("bank", 0, 0, CANVAS_WIDTH, CANVAS_HEIGHT, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  ASSERT_NE(renderer, nullptr) << SDL_GetError();
  SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STREAMING, CANVAS_WIDTH, CANVAS_HEIGHT);
  ASSERT_NE(texture, nullptr) << SDL_GetError();

  place_placeholders(0x00);
  ASSERT_EQ(remove(bank_path(10).c_str()), 0);
  ASSERT_EQ(remove(bank_path(11).c_str()), 0);
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_a;
  ASSERT_EQ(SDL_PushEvent(&key), 1);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);

  // One thread: OCEAN AIR, the longer of the two, is being made when the quit is seen.
  EXPECT_TRUE(boot_screen_make_bank(dir.c_str(), canvas, renderer, texture, 1));
  EXPECT_EQ(boot_order(), std::vector<int>{10});
  EXPECT_EQ(fnv1a(read_all(bank_path(10))), KNOWN_BANK[10]);
  EXPECT_NE(access(bank_path(11).c_str(), F_OK), 0);
  SDL_Event event;
  int left = 0;
  while (SDL_PollEvent(&event)) left += event.type == SDL_QUIT || event.type == SDL_KEYDOWN;
  EXPECT_EQ(left, 0);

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
