/*
 * Tests the command line and the choice of data folder, first through direct calls with tables of
 * cases, then by starting the built program and looking at its exit status, its output and the
 * files it leaves. The ProgramStart fixture gives each such test a temporary folder, fills data
 * folders with a ready bank and sets up runs that stop shortly after the audio line.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/data_dir.h"
#include "app/version.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

// The pointers still refer to the caller's strings, and no closing null pointer is added as a real
// argv has, so the code under test has to go by argc.
CommandLineAction action(std::vector<const char*> args) {
  std::vector<char*> argv;
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  return command_line_action(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, FirstArgumentDecides) {
  struct Case { std::vector<const char*> args; CommandLineAction expected; };
  // Help and version count only as the first argument: after a complete --midi pair, --help is
  // unknown. The word after --dir or --midi is taken as its value even when it looks like an
  // option, and a repeated option is unknown too.
  const Case cases[] = {
      {{"r5vk2"}, COMMAND_RUN},
      {{"r5vk2", "--dir", "/data"}, COMMAND_RUN},
      {{"r5vk2", "--dir"}, COMMAND_RUN},  // described: the program's folder is used
      {{"r5vk2", "--help"}, COMMAND_HELP},
      {{"r5vk2", "-h"}, COMMAND_HELP},
      {{"r5vk2", "--version"}, COMMAND_VERSION},
      {{"r5vk2", "--version", "--help"}, COMMAND_VERSION},
      {{"r5vk2", "--dir", "--help"}, COMMAND_RUN},  // a folder named --help
      {{"r5vk2", "--Help"}, COMMAND_RUN_UNKNOWN},
      {{"r5vk2", "x", "--dir", "/data"}, COMMAND_RUN_UNKNOWN},
      {{"r5vk2", ""}, COMMAND_RUN_UNKNOWN},
      {{"r5vk2", "--midi", "/dev/snd/midiC1D0"}, COMMAND_RUN},
      {{"r5vk2", "--dir", "/data", "--midi", "/tmp/fifo"}, COMMAND_RUN},
      {{"r5vk2", "--midi", "/tmp/fifo", "--dir", "/data"}, COMMAND_RUN},
      {{"r5vk2", "--dir", "/data", "--midi"}, COMMAND_RUN},
      {{"r5vk2", "--dir", "/data", "--dir", "/other"}, COMMAND_RUN_UNKNOWN},
      {{"r5vk2", "--dir", "/data", "x"}, COMMAND_RUN_UNKNOWN},
      {{"r5vk2", "--midi", "/tmp/fifo", "--help"}, COMMAND_RUN_UNKNOWN},
  };
  for (const Case& c : cases) {
    std::string shown;
    // The whole command line goes into the failure message, as the loop alone would not tell which
    // case failed.
    for (const char* a : c.args) shown += std::string(a) + " ";
    EXPECT_EQ(action(c.args), c.expected) << shown;
  }
  EXPECT_EQ(std::string(COMMAND_LINE_VERSION), std::string("r5vk2 ") + R5VK2_VERSION + "\n");
}

TEST(CommandLine, OptionValuesInEitherOrder) {
  struct Case {
    std::vector<const char*> args;
    const char* dir;
    const char* midi;
    // Index of the first argument not understood. 0 can stand for none because argv[0] is the
    // program's name. In "--dir /d --bogus 1" it is 3.
    int unknown;
  };
  // Values are taken only up to the first unknown argument: after "x", --dir is not seen at all.
  // Of two --midi options the first keeps its value and the second is the unknown one.
  const Case cases[] = {
      {{"r5vk2"}, nullptr, nullptr, 0},
      {{"r5vk2", "--dir", "/d"}, "/d", nullptr, 0},
      {{"r5vk2", "--midi", "/m"}, nullptr, "/m", 0},
      {{"r5vk2", "--dir", "/d", "--midi", "/m"}, "/d", "/m", 0},
      {{"r5vk2", "--midi", "/m", "--dir", "/d"}, "/d", "/m", 0},
      {{"r5vk2", "--midi", "--dir"}, nullptr, "--dir", 0},  // a FIFO named --dir
      {{"r5vk2", "x", "--dir", "/d"}, nullptr, nullptr, 1},
      {{"r5vk2", "--dir", "/d", "--bogus", "1"}, "/d", nullptr, 3},
      {{"r5vk2", "--midi", "/m", "--midi", "/n"}, nullptr, "/m", 3},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    const int argc = static_cast<int>(argv.size());
    const char* dir = command_line_value(argc, argv.data(), "--dir");
    const char* midi = command_line_value(argc, argv.data(), "--midi");
    // EXPECT_STREQ takes null as equal only to null, so a missing option is told apart from an
    // empty value.
    EXPECT_STREQ(dir, c.dir) << c.args.size();
    EXPECT_STREQ(midi, c.midi) << c.args.size();
    EXPECT_EQ(command_line_unknown(argc, argv.data()), c.unknown) << c.args.size();
  }
  EXPECT_NE(std::string(COMMAND_LINE_USAGE).find("--midi PATH"), std::string::npos);
}

TEST(DesktopDataDir, FromXdgOrHome) {
  struct Case { const char* xdg; const char* home; bool ok; const char* expected; };
  // XDG_DATA_HOME counts only when it is an absolute path that can be a folder; otherwise HOME is
  // used, which must be absolute as well. With neither, the call fails and leaves an empty string.
  const Case cases[] = {
      {"/x/share", "/home/p", true, "/x/share/r5vk2"},
      {nullptr, "/home/p", true, "/home/p/.local/share/r5vk2"},
      {"", "/home/p", true, "/home/p/.local/share/r5vk2"},
      {"relative/share", "/home/p", true, "/home/p/.local/share/r5vk2"},
      {"/dev/null", "/home/p", true, "/home/p/.local/share/r5vk2"},  // not a folder
      {nullptr, nullptr, false, ""},
      {nullptr, "relative", false, ""},
  };
  for (const Case& c : cases) {
    char out[64];
    EXPECT_EQ(desktop_data_dir(out, sizeof out, c.xdg, c.home), c.ok) << c.expected;
    EXPECT_STREQ(out, c.expected);
  }
  char small[16];
  // The full path, /a/long/data/home/r5vk2, needs 24 bytes with its terminator. In 16 the call
  // must fail and leave "", not a shortened path that names some other folder.
  EXPECT_FALSE(desktop_data_dir(small, sizeof small, "/a/long/data/home", nullptr));
  EXPECT_STREQ(small, "");
}

TEST(DesktopDataDir, MakesMissingParents) {
  TempDir tmp;
  ASSERT_TRUE(tmp.make("r5vk2_folders_"));
  // Three levels are missing here: a, b and r5vk2.
  const std::string deep = tmp.path + "/a/b/r5vk2";
  EXPECT_TRUE(make_folder_path(deep.c_str()));
  struct stat st;
  ASSERT_EQ(stat(deep.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_TRUE(make_folder_path(deep.c_str())) << "an existing folder is fine";
  const std::string file = tmp.path + "/plain";
  // A plain file is tried both as a parent and as the target itself; neither may pass for a
  // folder.
  write_text(file, "x");
  EXPECT_FALSE(make_folder_path((file + "/r5vk2").c_str())) << "a file in the way";
  EXPECT_FALSE(make_folder_path(file.c_str()));
}

// SDL's dummy drivers let the program run without a screen or a sound device.
const std::vector<std::string> DUMMY = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};

TEST(ProgramArguments, HelpAndVersionPrintAndExit) {
  struct Case { const char* arg; std::string part; };
  const Case cases[] = {{"--help", "usage: r5vk2"}, {"-h", "usage: r5vk2"},
                        {"--version", std::string("r5vk2 ") + R5VK2_VERSION + "\n"}};
  for (const Case& c : cases) {
    // No ready text is set, unlike in briefly: the program is expected to print and end by itself.
    ProgramRun run;
    run.args = {c.arg};
    run.env = DUMMY;
    run.timeout_s = 60;
    RunResult r = run_program(run);
    EXPECT_EQ(r.status, 0) << c.arg << r.err;
    EXPECT_NE(r.out.find(c.part), std::string::npos) << c.arg << r.out;
    EXPECT_EQ(r.err, "") << c.arg;
  }
}

class ProgramStart : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.make("r5vk2_start_"));
    // Open to everyone, because one test runs the program as another user, who has to reach this
    // folder and what lies in it.
    ASSERT_EQ(chmod(tmp.path.c_str(), 0777), 0);
  }
  // A data folder with the bank already in place, so the start is quick.
  void data_folder(const std::string& dir) {
    ASSERT_TRUE(make_folder_path(dir.c_str()));
    // The chmod covers the whole temporary folder, so the parents made on the way to dir can be
    // passed by another user too. The capital X adds the execute bit to folders and to files that
    // already have it, not to plain data files.
    const std::string cmd = "cp -r '" + shared_bank() + "' '" + dir + "/bank' && chmod -R a+rwX '" +
                            tmp.path + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    write_text(dir + "/r5vk2.cfg", "fullscreen = 0\n");
  }
  // Started with extra environment, stopped a moment after its audio line.
  static ProgramRun briefly(std::vector<std::string> args, std::vector<std::string> env) {
    ProgramRun run;
    run.args = std::move(args);
    run.env = std::move(env);
    // The stop is timed from this output rather than from the launch, so a slow start does not cut
    // the run short.
    run.ready = "r5vk2: audio";
    run.run_ms = 300;
    return run;
  }
  TempDir tmp;
};

TEST_F(ProgramStart, UnknownArgumentIsNamedAndPlayGoesOn) {
  // A copy of the program in its own data folder: without --dir, that is where it plays.
  const std::string dir = tmp.path + "/data";
  data_folder(dir);
  ASSERT_EQ(system(("cp '" + program_path("r5vk2") + "' '" + dir + "/r5vk2'").c_str()), 0);
  ProgramRun run = briefly({"--bogus"}, DUMMY);
  // Runs the copy instead of the built program, which makes the copy's folder the program's
  // folder.
  run.program = dir + "/r5vk2";
  RunResult r = run_program(run);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.err, "r5vk2: unknown argument --bogus (see r5vk2 --help)\n"), 1) << r.err;
  EXPECT_EQ(count_of(r.err, "r5vk2: audio "), 1) << r.err;
  // The state file shows that this folder was the one used.
  EXPECT_EQ(access((dir + "/state.cfg").c_str(), F_OK), 0);
}

TEST_F(ProgramStart, UnwritableProgramFolderUsesTheUserDataFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  // The build folder belongs to root: for nobody it is an installed program's folder.
  const std::string xdg = tmp.path + "/xdg";
  data_folder(xdg + "/r5vk2");
  struct Case { const char* what; std::vector<std::string> env; std::string data; };
  // HOME=/nonexistent in the first case leaves XDG_DATA_HOME as the only usable source. In the
  // last one XDG_DATA_HOME names a plain file, so the choice has to fall to HOME.
  const Case cases[] = {
      {"XDG_DATA_HOME", {"XDG_DATA_HOME=" + xdg, "HOME=/nonexistent"}, xdg + "/r5vk2"},
      {"HOME", {"XDG_DATA_HOME", "HOME=" + tmp.path + "/home"}, tmp.path + "/home/.local/share/r5vk2"},
      {"XDG_DATA_HOME a file", {"XDG_DATA_HOME=" + tmp.path + "/a-file", "HOME=" + tmp.path + "/home"},
       tmp.path + "/home/.local/share/r5vk2"},
  };
  // The table holds only the path; the file itself must exist before the loop reaches the last
  // case.
  write_text(tmp.path + "/a-file", "not a folder\n");
  for (const Case& c : cases) {
    // The first case uses the folder filled above, and the last shares this one's folder, so the
    // order of the cases matters: the last relies on the bank copied here.
    if (std::string(c.what) == "HOME") data_folder(c.data);
    // Two cases share a folder, and a state file left by the earlier run would let the check below
    // pass without a new write.
    remove((c.data + "/state.cfg").c_str());
    ProgramRun run = briefly({}, DUMMY);
    run.env.insert(run.env.end(), c.env.begin(), c.env.end());
    run.uid = NOBODY_UID;
    RunResult r = run_program(run);
    EXPECT_EQ(r.status, 0) << c.what << r.err;
    EXPECT_EQ(count_of(r.err, "r5vk2: data in " + c.data + "\n"), 1) << c.what << r.err;
    EXPECT_EQ(access((c.data + "/state.cfg").c_str(), F_OK), 0) << c.what;
  }
  // With --dir the folder given is used as it is, unwritable or not.
  ProgramRun run = briefly({"--dir", xdg + "/r5vk2"}, DUMMY);
  run.uid = NOBODY_UID;
  RunResult r = run_program(run);
  EXPECT_EQ(r.status, 0) << r.err;
  // The "data in" line belongs to the fallback, so a folder given by hand must not produce it.
  EXPECT_EQ(count_of(r.err, "r5vk2: data in"), 0) << r.err;
}

TEST_F(ProgramStart, OffscreenFallbackIsNamed) {
  data_folder(tmp.path + "/data");
  // SDL's offscreen driver loads EGL, whose libraries keep allocations past
  // exit where Mesa is installed: not the program's leak, so not looked for there.
  const std::string no_leak_check = "ASAN_OPTIONS=detect_leaks=0";
  // messages is how often the "no display" line must appear: once when the program falls back by
  // itself, not at all when a driver was asked for.
  struct Case { const char* what; std::vector<std::string> env; int messages; };
  const Case cases[] = {
      {"no display at all", {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY", no_leak_check}, 1},
      {"offscreen asked for", {"SDL_VIDEODRIVER=offscreen", no_leak_check}, 0},
      {"dummy asked for", {"SDL_VIDEODRIVER=dummy"}, 0},
  };
  for (const Case& c : cases) {
    ProgramRun run = briefly({"--dir", tmp.path + "/data"}, c.env);
    // DUMMY is not used here because it would fix the video driver, the very thing each case
    // varies; only the sound half is added.
    run.env.push_back("SDL_AUDIODRIVER=dummy");
    RunResult r = run_program(run);
    EXPECT_EQ(r.status, 0) << c.what << r.err;
    EXPECT_EQ(count_of(r.err, "r5vk2: no display found: nothing is shown\n"), c.messages)
        << c.what << r.err;
  }
}

}  // namespace
