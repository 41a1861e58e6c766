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

// A first start where threads run out: no thread beside the main one (a process
// limit reached), or a few before the address space is used up (`ulimit -v
// 100000`). The bank is made on the threads there are, or on the main thread,
// whole and the same bytes, and the run goes on and ends cleanly (silent where
// the audio device could not have its thread either).
TEST(BankFirstStart, ThreadsRunningOutStillMakeTheWholeBank) {
  // qemu-user starts threads of its own and maps the guest's address space whole.
  if (std::string(R5VK2_EMULATOR) != "") GTEST_SKIP() << "not under an emulator";
  // A user no other test runs as, so the process limit counts this program alone.
  constexpr int LIMITED_UID = 54321;
  struct Case { const char* what; int max_processes; long max_address_space; };
  const Case cases[] = {
      {"one process for the user", 1, -1},
      {"100 000 KiB of address space", -1, 100000L * 1024},
  };
  for (const Case& c : cases) {
    if (c.max_processes >= 0 && geteuid() != 0) continue;  // needs root to run as that user
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (c.max_address_space >= 0) continue;  // the sanitizer's shadow memory alone is more
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    if (c.max_address_space >= 0) continue;
#endif
#endif
    TempDir folder;
    ASSERT_TRUE(folder.make("r5vk2_no_threads_"));
    const std::string dir = folder.path;
    write_text(dir + "/r5vk2.cfg", "fullscreen = 0\n");

    ProgramRun run;
    run.args = {"--dir", dir};
    // The leak check at exit would want a thread of its own.
    run.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"};
    if (c.max_processes >= 0) {
      ASSERT_EQ(chown(dir.c_str(), LIMITED_UID, LIMITED_UID), 0);
      ASSERT_EQ(chown((dir + "/r5vk2.cfg").c_str(), LIMITED_UID, LIMITED_UID), 0);
      run.uid = LIMITED_UID;
      run.max_processes = c.max_processes;
    }
    run.max_address_space = c.max_address_space;
    run.ready = "r5vk2: ";  // the audio line, or that it runs silent
    run.ready_path = dir + "/bank/" + BANK_FILE_NAMES[BANK_SOUND_COUNT - 1];
    run.run_ms = 300;
    const RunResult r = run_program(run);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(count_of(r.err, "could not write the sound bank"), 0) << c.what << ": " << r.err;
    EXPECT_EQ(names_in(dir + "/bank"), bank_file_names()) << c.what;
    for (int index = 0; index < BANK_SOUND_COUNT; ++index) {
      EXPECT_EQ(fnv1a(read_all(dir + "/bank/" + BANK_FILE_NAMES[index])), KNOWN_BANK[index])
          << c.what << ": " << index;
    }
    EXPECT_EQ(access((dir + "/state.cfg").c_str(), F_OK), 0) << c.what << ": " << r.err;
  }
}
