// The built program's first start, when it makes the sound bank.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "sources/wav_writer.h"
#include "tests/support/bank_folder_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

bool is_bank_name(const std::string& name) {
  const std::vector<std::string> names = bank_file_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The program and its pool share one processor, so the bank takes long enough
// for a signal to land in the middle of it (the forked program inherits the mask).
class OneProcessor {
 public:
  OneProcessor() {
    sched_getaffinity(0, sizeof saved, &saved);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  ~OneProcessor() { sched_setaffinity(0, sizeof saved, &saved); }

 private:
  cpu_set_t saved;
};

}  // namespace

// SIGTERM while the bank is being made (a handheld's exit key, a shutdown):
// the sounds in flight are finished and written whole, the program ends with
// status 0 before opening the audio, and state.cfg, not read yet, is neither
// written nor touched.
TEST(BankFirstStart, TerminatedWhileTheBankIsMadeEndsCleanlyAndLeavesTheState) {
  struct Case { const char* name; bool has_state; };
  const Case cases[] = {
      {"empty data folder", false},
      {"state of an earlier run, bank deleted", true},
  };
  const std::string state = "# R5-VK2 state, written on exit\nscene=3\npreset=9\nhiscore=42\n";
  for (const Case& c : cases) {
    TempDir folder;
    ASSERT_TRUE(folder.make("r5vk2_first_start_"));
    const std::string dir = folder.path;
    write_text(dir + "/r5vk2.cfg", "fullscreen = 0\n");
    if (c.has_state) write_text(dir + "/state.cfg", state);

    ProgramRun run;
    run.args = {"--dir", dir};
    run.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    run.ready_path = dir + "/bank";  // made after SDL has taken over SIGTERM
    run.run_ms = 0;
    RunResult r;
    {
      OneProcessor pin;
      r = run_program(run);
    }
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(count_of(r.err, "r5vk2: audio"), 0) << c.name << ": " << r.err;
    if (c.has_state) {
      EXPECT_EQ(read_text(dir + "/state.cfg"), state) << c.name;
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir + "/state.cfg")) << c.name;
    }
    // Only whole bank files, no temporary one.
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/bank")) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(is_bank_name(name)) << c.name << ": " << name;
      const std::vector<unsigned char> bytes = read_all(entry.path().string());
      EXPECT_EQ(bytes.size(), static_cast<size_t>(BANK_FILE_BYTES)) << c.name << ": " << name;
      EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::min<size_t>(4, bytes.size())),
                "RIFF")
          << c.name << ": " << name;
    }
  }
}

// A first start where no thread can be had beside the main one (a process
// limit reached; too little address space for a stack fails the same way):
// the bank is made on the main thread, whole and the same bytes, and the run
// goes on (silent, as the audio device needs a thread too) and ends cleanly.
TEST(BankFirstStart, NoThreadsToSpareStillMakesTheWholeBank) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a user of its own";
  // qemu-user starts threads of its own, which the limit would refuse.
  if (std::string(R5VK2_EMULATOR) != "") GTEST_SKIP() << "not under an emulator";
  // A user no other test runs as, so the limit counts this program alone.
  constexpr int LIMITED_UID = 54321;
  TempDir folder;
  ASSERT_TRUE(folder.make("r5vk2_no_threads_"));
  const std::string dir = folder.path;
  write_text(dir + "/r5vk2.cfg", "fullscreen = 0\n");
  ASSERT_EQ(chown(dir.c_str(), LIMITED_UID, LIMITED_UID), 0);
  ASSERT_EQ(chown((dir + "/r5vk2.cfg").c_str(), LIMITED_UID, LIMITED_UID), 0);

  ProgramRun run;
  run.args = {"--dir", dir};
  // The leak check at exit would want a thread of its own.
  run.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"};
  run.uid = LIMITED_UID;
  run.max_processes = 1;
  run.ready = "r5vk2: ";  // the audio line, or that it runs silent
  run.ready_path = dir + "/bank/" + BANK_FILE_NAMES[BANK_SOUND_COUNT - 1];
  run.run_ms = 300;
  const RunResult r = run_program(run);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.err, "could not write the sound bank"), 0) << r.err;
  EXPECT_EQ(names_in(dir + "/bank"), bank_file_names());
  for (int index = 0; index < BANK_SOUND_COUNT; ++index) {
    EXPECT_EQ(fnv1a(read_all(dir + "/bank/" + BANK_FILE_NAMES[index])), KNOWN_BANK[index]) << index;
  }
  EXPECT_EQ(access((dir + "/state.cfg").c_str(), F_OK), 0) << r.err;
}
