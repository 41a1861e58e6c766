// Runs the built program as a separate process on SDL's dummy drivers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "sources/wav_writer.h"
#include "tests/support/bank_folder_fixture.h"
#include "tests/support/program_run.h"

namespace {

// Gives each test a fresh data folder under /tmp, holding only a config that turns fullscreen off.
// Tests add what they need, run the program on that folder, then read its exit status, its error
// output and the state.cfg it leaves behind.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/r5vk2_program_XXXXXX";
    // mkdtemp writes the final name over the X's, so the template must be a writable array and not
    // a string literal.
    dir = mkdtemp(tmpl);
    write_text(dir + "/r5vk2.cfg", "fullscreen = 0\n");
  }
  void TearDown() override {
    // Write permission is put back first, since rm cannot empty a folder that is read-only. The
    // semicolon lets rm run even if chmod fails, and the checked status is that of rm alone.
    std::string cmd = "chmod -R u+w '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  // Each test works on its own copy, so nothing a run does to its bank reaches the shared one.
  // Tests that skip this call start the program without a bank.
  void copy_bank() {
    std::string cmd = "cp -r '" + shared_bank() + "' '" + dir + "/bank'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string dir;
};

const std::vector<std::string> DUMMY = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};

}  // namespace

TEST_F(Program, RunsUntilTerminatedAndSavesState) {
  copy_bank();
  RunResult r = run_program(dir, DUMMY, "r5vk2: audio", 700);
  EXPECT_EQ(r.status, 0) << r.err;
  // The config names no buffer size, so 1024 is the default. The newline in the pattern pins the
  // end of the line.
  EXPECT_EQ(count_of(r.err, "r5vk2: audio 44100 Hz, 1024 frames per buffer\n"), 1) << r.err;
  // There was no state.cfg before the run, so these are the defaults. The whole text is compared:
  // a changed default, a new key, another order or another number format all fail here.
  EXPECT_EQ(read_text(dir + "/state.cfg"),
            "# R5-VK2 state, written on exit\n"
            "scene=0\npreset=0\nvis=0\ntab=0\nlatch=1\nhiscore=0\n"
            "p.SIZE=380\np.DENSITY=28\np.SCATTER=0.25\np.PITCH=0\np.SPEED=0.25\np.JITTER=0.28\n"
            "p.DRIFT=0.3\np.PHASE=0\np.DECAY=0.7\np.DIFFUSE=0.74\np.SHIMMER=0.3\np.WIDTH=0.9\n"
            "p.DRIVE=0.2\np.32-BIT=0.15\np.FILTER=0.8\np.RESO=0.15\np.TONE=0\np.REVERB=0.55\n"
            "p.ECHO=0.3\n");
}

TEST_F(Program, SdlInitFailureIsFatal) {
  // No bank is copied because the run is expected to end at SDL_Init.
  RunResult r = run_program(dir, {"SDL_VIDEODRIVER=no-such-driver", "SDL_AUDIODRIVER=dummy"}, "", -1, 30);
  EXPECT_EQ(r.status, 1);
  // rfind with position 0 matches only at the start of the text, so nothing may be printed before
  // this message.
  EXPECT_EQ(r.err.rfind("r5vk2: SDL_Init failed: ", 0), 0u) << r.err;
  EXPECT_EQ(count_of(r.err, "\n"), 1) << r.err;
}

TEST_F(Program, BufferSizeFollowsSettings) {
  copy_bank();
  // Far above the largest size accepted; the run must bring it down to 8192 and report the size in
  // use.
  write_text(dir + "/r5vk2.cfg", "fullscreen = 0\nbuffer = 100000\n");
  RunResult r = run_program(dir, DUMMY, "r5vk2: audio", 200);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("r5vk2: audio 44100 Hz, 8192 frames per buffer\n"), std::string::npos)
      << r.err;
}

TEST_F(Program, RunsSilentWithoutAudioDevice) {
  copy_bank();
  const std::vector<std::string> silent_cases[] = {
      {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=no-such-driver"},
      // The disk driver starts but cannot open its output file here.
      {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk",
       "SDL_DISKAUDIOFILE=/nonexistent-folder/out.raw"},
  };
  for (const auto& env : silent_cases) {
    // Without this the second case could pass on the state file left by the first.
    remove((dir + "/state.cfg").c_str());
    RunResult r = run_program(dir, env, "(running silent)\n", 500);
    EXPECT_EQ(r.status, 0) << env[1] << r.err;
    EXPECT_EQ(count_of(r.err, "r5vk2: no audio device: "), 1) << r.err;
    // The space after "audio" belongs to the line printed for an opened device; the "no audio
    // device" line does not contain this pattern.
    EXPECT_EQ(count_of(r.err, "r5vk2: audio "), 0) << r.err;
    EXPECT_NE(read_text(dir + "/state.cfg").find("scene=0\n"), std::string::npos);
  }
}

TEST_F(Program, HandWrittenStateIsRewrittenInItsOwnFormat) {
  copy_bank();
  // Values out of range are brought back or dropped: scene 8 becomes 2, preset -1 becomes 13, vis
  // 5 becomes 1 and the negative hiscore 0. TONE just above 1 falls back to its default 0 instead
  // of being clamped to 1. SIZE is written with six significant digits, 433.81977 as 433.82. The
  // user's comment and the line without a key are not carried over.
  write_text(dir + "/state.cfg",
             "# my settings\nscene=8\nvis=5\ntab = 2\nlatch=0\nhiscore=-5\npreset=-1\n"
             "p.SIZE=433.81977\np.TONE=1.0001\np.ECHO=0.9\nnonsense\n");
  RunResult r = run_program(dir, DUMMY, "r5vk2: audio", 500);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_text(dir + "/state.cfg"),
            "# R5-VK2 state, written on exit\n"
            "scene=2\npreset=13\nvis=1\ntab=0\nlatch=0\nhiscore=0\n"
            "p.SIZE=433.82\np.DENSITY=28\np.SCATTER=0.25\np.PITCH=0\np.SPEED=0.25\np.JITTER=0.28\n"
            "p.DRIFT=0.3\np.PHASE=0\np.DECAY=0.7\np.DIFFUSE=0.74\np.SHIMMER=0.3\np.WIDTH=0.9\n"
            "p.DRIVE=0.2\np.32-BIT=0.15\np.FILTER=0.8\np.RESO=0.15\np.TONE=0\np.REVERB=0.55\n"
            "p.ECHO=0.9\n");
}

TEST_F(Program, RemembersUserWav) {
  copy_bank();
  mkdir((dir + "/samples").c_str(), 0755);
  std::vector<float> tone(BANK_FRAMES);
  // A square wave that changes sign every 50 frames, so one period is 100 frames.
  for (int i = 0; i < BANK_FRAMES; ++i) tone[i] = 0.5f * ((i / 50) % 2 ? 1.0f : -1.0f);
  ASSERT_EQ(wav_write_bank_file((dir + "/samples/take.wav").c_str(), tone.data()), 0);
  // The sample is named without its folder or extension; it stands for samples/take.wav.
  write_text(dir + "/state.cfg", "sample=take\n");
  RunResult r = run_program(dir, DUMMY, "r5vk2: audio", 500);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string state = read_text(dir + "/state.cfg");
  // The neighbours are part of the pattern, which fixes the place of the sample line between
  // hiscore and the parameters. With no user sample that line is absent, as in the default state
  // above.
  EXPECT_NE(state.find("\nhiscore=0\nsample=take\np.SIZE=380\n"), std::string::npos) << state;
}

TEST_F(Program, UnwritableBankFolderIsReportedOnceAndPlayGoesOn) {
  // A plain file where the folder belongs makes creating it fail even for root, whom permission
  // bits would not stop.
  write_text(dir + "/bank", "not a folder");
  RunResult r = run_program(dir, DUMMY, "r5vk2: audio", 500);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.err, "r5vk2: could not write the sound bank into " + dir + "/bank\n"), 1)
      << r.err;
  EXPECT_NE(read_text(dir + "/state.cfg").find("preset=0\n"), std::string::npos);
}

// SIGHUP (a closed terminal, some firmwares' way out) and SIGQUIT end the run
// as SIGTERM does: a clean quit that writes the state.
TEST_F(Program, HangupAndQuitSignalsEndTheRunLikeTerminate) {
  copy_bank();
  const int signals[] = {SIGTERM, SIGHUP, SIGQUIT};
  for (int signal_number : signals) {
    // Each signal must write the file anew; a leftover from the one before would hide a missing
    // save.
    remove((dir + "/state.cfg").c_str());
    ProgramRun run = instrument_run(dir, DUMMY, "r5vk2: audio", 300);
    run.stop_signal = signal_number;
    RunResult r = run_program(run);
    EXPECT_EQ(r.status, 0) << strsignal(signal_number) << ": " << r.err;
    EXPECT_NE(read_text(dir + "/state.cfg").find("scene=0\n"), std::string::npos)
        << strsignal(signal_number);
  }
}

// `r5vk2 2>&1 | head -1`: standard error is a pipe nobody reads any more. Its
// writes fail and the run goes on; a quit still writes the state.
TEST_F(Program, StandardErrorWithoutAReaderDoesNotEndTheRun) {
  copy_bank();
  const std::string audio = dir + "/out.raw";
  // The ready text is empty because no one can read a line from standard error in this run; the
  // appearance of the disk driver's output file takes its place.
  ProgramRun run = instrument_run(
      dir, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio}, "", 500);
  run.ready_path = audio;  // the device is open: its line is written next
  run.stderr_gone = true;
  RunResult r = run_program(run);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(read_text(dir + "/state.cfg").find("scene=0\n"), std::string::npos);
}

// `--dir` naming a folder that does not exist yet: it is made, with its
// parents, and the first start there makes the bank and saves the state.
TEST_F(Program, MissingDataFolderIsMade) {
  // Two levels are missing, so making only the last folder would not be enough. The config from
  // SetUp stays in the parent and is not in this data folder.
  const std::string data = dir + "/new/r5vk2";
  RunResult r = run_program(data, DUMMY, "r5vk2: audio", 300);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.err, "could not write"), 0) << r.err;
  // umask can only be read by setting it, so it is set to 0 and put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  for (const std::string& folder : {dir + "/new", data}) {
    struct stat info;
    ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << folder;
    // Folders are asked for with 0755 and the process mask takes bits away: a mask of 027 leaves
    // 0750.
    EXPECT_EQ(info.st_mode & 0777, 0755 & ~mask) << folder;
  }
  for (const std::string& name : bank_file_names()) {
    struct stat info;
    EXPECT_EQ(stat((data + "/bank/" + name).c_str(), &info), 0) << name;
    // The exact size also catches a bank file that was begun but not finished.
    EXPECT_EQ(info.st_size, BANK_FILE_BYTES) << name;
  }
  EXPECT_NE(read_text(data + "/state.cfg").find("scene=0\n"), std::string::npos);
}
