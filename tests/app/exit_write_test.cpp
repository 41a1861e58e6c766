// Kills the built program at random moments of its shutdown and checks that the
// state it was writing is never lost.
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "controls/control_state.h"
#include "controls/state_file.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

// The state before the run, by hand: keys out of order and values the program brings into range.
const std::string OLD_TEXT =
    "# by hand, keys out of order\nhiscore=4321\np.ECHO=0.9\nscene=9\npreset=-3\nlatch=0\n"
    "tab=2\nvis=5\np.SIZE=433.81977\np.TONE=-0.5\n";
// The same with a long comment, so the new text is shorter than the old one.
const std::string LONG_OLD_TEXT = OLD_TEXT + "# " + std::string(600, 'x') + "\n";
// What the program writes on exit after reading either of them.
const std::string NEW_TEXT =
    "# R5-VK2 state, written on exit\n"
    "scene=3\npreset=11\nvis=1\ntab=2\nlatch=0\nhiscore=4321\n"
    "p.SIZE=433.82\np.DENSITY=28\np.SCATTER=0.25\np.PITCH=0\np.SPEED=0.25\np.JITTER=0.28\n"
    "p.DRIFT=0.3\np.PHASE=0\np.DECAY=0.7\np.DIFFUSE=0.74\np.SHIMMER=0.3\np.WIDTH=0.9\n"
    "p.DRIVE=0.2\np.32-BIT=0.15\np.FILTER=0.8\np.RESO=0.15\np.TONE=-0.5\np.REVERB=0.55\n"
    "p.ECHO=0.9\n";

const std::vector<std::string> DUMMY = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};

long env_number(const char* name, long fallback) {
  const char* text = getenv(name);
  return text && *text ? strtol(text, nullptr, 10) : fallback;
}

// Names of the form state.cfg.XXXXXX in `folder`.
std::set<std::string> temporaries_in(const std::string& folder) {
  std::set<std::string> names;
  DIR* d = opendir(folder.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    if (strncmp(e->d_name, "state.cfg.", 10) == 0 && strlen(e->d_name) == 16)
      names.insert(e->d_name);
  }
  closedir(d);
  return names;
}

// Waits until the program starts writing the state file (a temporary file made, or state.cfg
// opened), at most `timeout_ms`; false when nothing came.
bool wait_for_state_write(int watch, int timeout_ms) {
  alignas(inotify_event) char buf[4096];
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{watch, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    ssize_t n = read(watch, buf, sizeof buf);
    for (ssize_t at = 0; at < n;) {
      const inotify_event* e = reinterpret_cast<const inotify_event*>(buf + at);
      if (e->len && strncmp(e->name, "state.cfg", 9) == 0) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
}

void drain(int watch) {
  char buf[4096];
  while (read(watch, buf, sizeof buf) > 0) {
  }
}

struct Tally {
  int runs = 0;
  int old_text = 0;
  int new_text = 0;
  int other_text = 0;  // complete but neither text byte for byte (unwritable folder only)
  int killed = 0;
  int temporaries_left = 0;
};

class ExitWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.make("r5vk2_exit_write_"));
    dir = folder.path;
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);  // the unprivileged player must reach it
    std::string cmd =
        "cp -r '" + shared_bank() + "' '" + dir + "/bank' && chmod -R a+rX '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    // A short frame, so the program sees the quit soon and the kills spread over the write.
    write_text(dir + "/r5vk2.cfg", "fullscreen = 0\nfps = 120\n");
    chmod((dir + "/r5vk2.cfg").c_str(), 0644);
    state = dir + "/state.cfg";
  }

  // The old text in place, keeping the file's owner (the unprivileged player's where the folder
  // is not writable).
  void put_old(const std::string& text) {
    FILE* f = fopen(state.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }

  // The state file reads as the old or the new state, whole.
  void expect_reads_as_either(const std::string& context) {
    ControlState* c = control_state_new(dir.c_str(), nullptr);
    char name[SAMPLE_NAME_CAPACITY];
    load_state(*c, state.c_str(), name, sizeof name);
    EXPECT_EQ(c->scene, 3) << context;
    EXPECT_EQ(c->preset, 11) << context;
    EXPECT_EQ(c->vis, 1) << context;
    EXPECT_EQ(c->tab, 2) << context;
    EXPECT_EQ(c->latch, 0) << context;
    EXPECT_EQ(c->game.hiscore, 4321) << context;
    const float size = c->params.values[PARAM_SIZE];
    EXPECT_TRUE(size == 433.81977f || size == 433.82f) << context << " SIZE " << size;
    EXPECT_EQ(c->params.values[PARAM_TONE], -0.5f) << context;
    EXPECT_EQ(c->params.values[PARAM_ECHO], 0.9f) << context;
    control_state_delete(c);
  }

  // The instrument on the folder, quit 50 ms after its audio line (its state read by then);
  // as the unprivileged player where the folder is not writable.
  ProgramRun instrument(bool folder_writable) {
    ProgramRun run = instrument_run(dir, DUMMY, "r5vk2: audio", 50, 60);
    if (!folder_writable) run.uid = NOBODY_UID;
    return run;
  }

  // Runs the program again and again, each run killed at a random moment of its shutdown:
  // every other run 0..max_ms after the quit, the rest 0..max_us after the write began, so
  // that kills also land inside the write itself.
  Tally kill_loop(bool folder_writable, uint32_t seed) {
    // About 6 s a folder natively; an emulated program starts tens of times slower.
    const bool emulated = *R5VK2_EMULATOR != '\0';
    const long runs = env_number("R5VK2_EXIT_WRITE_RUNS", emulated ? 8 : 40);
    const long max_ms = env_number("R5VK2_EXIT_WRITE_MAX_MS", 80);
    const long max_us = env_number("R5VK2_EXIT_WRITE_MAX_US", 400);
    std::mt19937 rng(seed);
    Tally tally;
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_OPEN | IN_MODIFY);
    for (long i = 0; i < runs; ++i) {
      const std::string& old_text = i % 4 < 2 ? OLD_TEXT : LONG_OLD_TEXT;
      put_old(old_text);
      const std::set<std::string> before = temporaries_in(dir);
      const bool after_write = i % 2;
      const long delay_us = after_write ? static_cast<long>(rng() % (max_us + 1))
                                        : static_cast<long>(rng() % (max_ms * 1000 + 1));
      ProgramRun run = instrument(folder_writable);
      run.stop = [&](pid_t pid) {
        drain(watch);
        kill(pid, SIGTERM);
        if (after_write) wait_for_state_write(watch, 2000);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
        kill(pid, SIGKILL);
      };
      const RunResult r = run_program(run);
      const std::string context =
          std::string(after_write ? "after the write began" : "after the quit") + " +" +
          std::to_string(delay_us) + " us, run " + std::to_string(i);
      EXPECT_TRUE(r.err.find("[timed out]") == std::string::npos) << context << r.err;
      const std::string text = read_text(state);
      ++tally.runs;
      tally.killed += r.status != 0;
      tally.old_text += text == old_text;
      tally.new_text += text == NEW_TEXT;
      if (folder_writable) {
        EXPECT_TRUE(text == old_text || text == NEW_TEXT) << context << "\n" << text;
      } else {
        tally.other_text += text != old_text && text != NEW_TEXT;
        EXPECT_FALSE(text.empty()) << context;
        expect_reads_as_either(context);
      }
      // This run's start removed what the last one's kill left.
      for (const std::string& name : before) {
        EXPECT_EQ(temporaries_in(dir).count(name), 0u) << context << " " << name;
      }
      tally.temporaries_left += static_cast<int>(temporaries_in(dir).size());
    }
    close(watch);
    // One more start and a normal end: nothing is left over and the new state is there.
    EXPECT_EQ(run_program(instrument(folder_writable)).status, 0);
    EXPECT_TRUE(temporaries_in(dir).empty());
    EXPECT_EQ(read_text(state), NEW_TEXT);
    printf("  %s folder: %d runs, %d killed, old %d, new %d, other %d, temporaries left %d\n",
           folder_writable ? "writable" : "unwritable", tally.runs, tally.killed, tally.old_text,
           tally.new_text, tally.other_text, tally.temporaries_left);
    return tally;
  }

  TempDir folder;
  std::string dir;
  std::string state;
};

}  // namespace

TEST_F(ExitWrite, KilledShutdownInWritableFolderLeavesOldOrNewState) {
  const Tally t = kill_loop(true, 18);
  EXPECT_GT(t.killed, 0);
}

TEST_F(ExitWrite, KilledShutdownInUnwritableFolderNeverEmptiesState) {
  // The player may write state.cfg but make nothing beside it.
  put_old(OLD_TEXT);
  ASSERT_EQ(chmod(state.c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  const Tally t = kill_loop(false, 19);
  chmod(dir.c_str(), 0755);
  EXPECT_GT(t.killed, 0);
}

TEST_F(ExitWrite, TemporariesRemovedAtStartAndNothingElse) {
  const char* const leftovers[] = {"state.cfg.Ab12Cd", "state.cfg.000000"};
  const char* const others[] = {"state.cfg.Ab12C", "state.cfg.Ab12Cde", "state.cfg.Ab-2Cd",
                                "notes.txt.Ab12Cd", "state.cfg~"};
  for (const char* name : leftovers) write_text(dir + "/" + name, "scene=5\n");
  for (const char* name : others) write_text(dir + "/" + name, "mine\n");
  RunResult r = run_program(dir, DUMMY, "r5vk2: audio", 100);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* name : leftovers) {
    struct stat st;
    EXPECT_NE(lstat((dir + "/" + name).c_str(), &st), 0) << name;
  }
  for (const char* name : others) EXPECT_EQ(read_text(dir + "/" + name), "mine\n") << name;
}
