/*
 * Tests for saving a ControlState as key=value text and reading it back, run against real files in
 * a temporary folder. The fixture creates a new folder and state for each test, and its helpers
 * write raw text, read the saved bytes or pass text through load_state. The tests pin the exact
 * output, the reader's handling of odd input, and what happens when a file can't be read or
 * written. Tests that load repeatedly or make a round trip reset the state first, so that a value
 * left in memory can't pass for a loaded one.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/control_state.h"
#include "app/state_file.h"
#include "tests/support/non_regular_files.h"
#include "tests/support/temp_dir.h"

namespace {

class StateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.make("r5vk2_state_"));
    dir = folder.path;
    path = dir + "/state.cfg";
    c = control_state_new(dir.c_str(), nullptr);
  }
  // GoogleTest runs this even after a fatal failure in SetUp, in which case c still holds its
  // initial null.
  void TearDown() override { control_state_delete(c); }
  void write(const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before a caller loads it. Existing content is replaced.
    std::ofstream(path) << text;
  }
  std::string read() {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  int files_in_dir() {
    int n = 0;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
  }
  std::string load(const std::string& text) {
    write(text);
    // The buffer starts uninitialised, so returning it as a string relies on load_state
    // terminating it even when the text has no sample line.
    char name[SAMPLE_NAME_CAPACITY];
    load_state(*c, path.c_str(), name, sizeof name);
    return name;
  }

  TempDir folder;
  std::string dir, path;
  ControlState* c = nullptr;
};

int count_of_lines(const std::string& text) {
  int n = 0;
  for (char ch : text) n += ch == '\n';
  return n;
}

// The expected file for a new state, byte for byte, so key order and number formatting count too.
// It has 26 lines: the header, six settings and 19 parameters.
const char* const START_TEXT =
    "# R5-VK2 state, written on exit\n"
    "scene=0\npreset=0\nvis=0\ntab=0\nlatch=1\nhiscore=0\n"
    "p.SIZE=380\np.DENSITY=28\np.SCATTER=0.25\np.PITCH=0\np.SPEED=0.25\np.JITTER=0.28\n"
    "p.DRIFT=0.3\np.PHASE=0\np.DECAY=0.7\np.DIFFUSE=0.74\np.SHIMMER=0.3\np.WIDTH=0.9\n"
    "p.DRIVE=0.2\np.32-BIT=0.15\np.FILTER=0.8\np.RESO=0.15\np.TONE=0\np.REVERB=0.55\np.ECHO=0.3\n";

}  // namespace

TEST_F(StateFile, StartValuesWrittenExactly) {
  save_state(*c, path.c_str());
  EXPECT_EQ(read(), START_TEXT);
  EXPECT_EQ(files_in_dir(), 1) << "no temporary file left behind";
}

TEST_F(StateFile, SampleLineOnlyForUserWav) {
  strcpy(c->current_sample_name, "take");
  save_state(*c, path.c_str());
  EXPECT_EQ(read().find("sample="), std::string::npos);
  c->sample_is_user_wav = 1;
  // Six significant digits turn 433.81977 into 433.82. The expected text also fixes the place of
  // the sample line, between hiscore and the first parameter.
  c->params.values[PARAM_SIZE] = 433.81977f;
  save_state(*c, path.c_str());
  std::string text = read();
  EXPECT_NE(text.find("hiscore=0\nsample=take\np.SIZE=433.82\n"), std::string::npos) << text;
}

TEST_F(StateFile, RoundTripOfStartValues) {
  c->scene = 3;
  c->preset = 9;
  c->vis = 2;
  c->tab = 1;
  c->latch = 0;
  c->hiscore = 1200;
  ParamSet before = c->params;
  save_state(*c, path.c_str());
  // Puts the start values back, so the non-default settings checked below can only come from the
  // file.
  control_state_reset(*c, dir.c_str(), nullptr);
  char name[SAMPLE_NAME_CAPACITY];
  load_state(*c, path.c_str(), name, sizeof name);
  EXPECT_EQ(c->scene, 3);
  EXPECT_EQ(c->preset, 9);
  EXPECT_EQ(c->vis, 2);
  EXPECT_EQ(c->tab, 1);
  EXPECT_EQ(c->latch, 0);
  EXPECT_EQ(c->hiscore, 1200);
  EXPECT_STREQ(name, "");
  for (int i = 0; i < PARAM_COUNT; ++i) EXPECT_EQ(c->params.values[i], before.values[i]) << i;
}

TEST_F(StateFile, ValueRoundedToSixDigitsComesBackAsNearestFloat) {
  c->params.values[PARAM_SIZE] = 433.81977f;
  save_state(*c, path.c_str());
  control_state_reset(*c, dir.c_str(), nullptr);
  char name[SAMPLE_NAME_CAPACITY];
  load_state(*c, path.c_str(), name, sizeof name);
  // The text holds 433.82, so the float nearest to that comes back rather than the 433.81977 that
  // was saved.
  EXPECT_EQ(c->params.values[PARAM_SIZE], 433.82f);
}

TEST_F(StateFile, ReaderRules) {
  struct Case {
    const char* text;
    // A pointer to member lets one table check different integer fields.
    int32_t ControlState::*field;
    int32_t expected;
  };
  // Out-of-range selectors wrap instead of clamping: scene has 6 values, so 8 gives 2 and -1 gives
  // 5, while preset has 14, so 20 gives 6. A nonzero latch becomes 1 and a negative hiscore
  // becomes 0. Keys must match exactly, so "scene " with a trailing space is not recognised, and
  // the last of repeated keys wins.
  const Case cases[] = {
      {"scene=8\n", &ControlState::scene, 2},     {"scene=-1\n", &ControlState::scene, 5},
      {"scene = 3\n", &ControlState::scene, 0},   {"preset=-1\n", &ControlState::preset, 13},
      {"preset=20\n", &ControlState::preset, 6},  {"vis=5\n", &ControlState::vis, 1},
      {"vis=-1\n", &ControlState::vis, 3},        {"tab=6\n", &ControlState::tab, 2},
      {"latch=7\n", &ControlState::latch, 1},     {"latch=0\n", &ControlState::latch, 0},
      {"latch=x\n", &ControlState::latch, 0},     {"hiscore=-50\n", &ControlState::hiscore, 0},
      {"hiscore=  42abc\n", &ControlState::hiscore, 42},
      {"scene=1\nscene=4\n", &ControlState::scene, 4},
      {"#scene=4\n", &ControlState::scene, 0},    {"scene4\n", &ControlState::scene, 0},
      {"scene=2\r\n", &ControlState::scene, 2},
      // Only parameter lines ignore a value without digits; these still read it as 0.
      {"hiscore=7\nhiscore=\n", &ControlState::hiscore, 0},
      {"scene=3\nscene=abc\n", &ControlState::scene, 0},
  };
  for (const Case& k : cases) {
    control_state_reset(*c, dir.c_str(), nullptr);
    load(k.text);
    EXPECT_EQ(c->*k.field, k.expected) << k.text;
  }
}

TEST_F(StateFile, ParameterLines) {
  struct Case {
    const char* text;
    int param;
    float expected;
  };
  // An out-of-range parameter is dropped, not clamped: TONE accepts 1, but 1.0001 leaves the start
  // value 0. The same goes for nan and for a name in the wrong case. Trailing junk after a valid
  // number is tolerated.
  const Case cases[] = {
      {"p.PITCH=3.7\n", PARAM_PITCH, 3.7f},  {"p.TONE=-1\n", PARAM_TONE, -1.0f},
      {"p.TONE=1\n", PARAM_TONE, 1.0f},      {"p.TONE=1.0001\n", PARAM_TONE, 0.0f},
      {"p.SIZE=2000\n", PARAM_SIZE, 380.0f}, {"p.32-BIT=0.5\n", PARAM_BITS, 0.5f},
      {"p.SIZE=nan\n", PARAM_SIZE, 380.0f},  {"p.size=100\n", PARAM_SIZE, 380.0f},
      {"p.ECHO=0.1\np.ECHO=0.9\n", PARAM_ECHO, 0.9f},
      // A line without a number is ignored, so the earlier value stays.
      {"p.TONE=0.5\np.TONE=abc\n", PARAM_TONE, 0.5f},
      {"p.TONE=0.5\np.TONE=\n", PARAM_TONE, 0.5f},
      {"p.TONE=0.5\np.TONE=  \r\n", PARAM_TONE, 0.5f},
      {"p.DRIFT=-x\n", PARAM_DRIFT, 0.3f},
      {"p.TONE=0.5\np.TONE=-0.25junk\n", PARAM_TONE, -0.25f},
  };
  for (const Case& k : cases) {
    control_state_reset(*c, dir.c_str(), nullptr);
    load(k.text);
    EXPECT_EQ(c->params.values[k.param], k.expected) << k.text;
  }
}

TEST_F(StateFile, LoadingSceneDoesNotApplyIt) {
  load("scene=1\n");
  EXPECT_EQ(c->scene, 1);
  // Still the start value of SIZE: loading stores the scene number and leaves the parameters
  // alone.
  EXPECT_EQ(c->params.values[PARAM_SIZE], 380.0f);
}

TEST_F(StateFile, RemembersSampleName) {
  EXPECT_EQ(load("sample=take\n"), "take");
  EXPECT_EQ(load("sample=my take.wav\r\n"), "my take.wav");
  EXPECT_EQ(load("scene=1\n"), "");
  // Filled beforehand to show that a missing file clears the name instead of leaving the caller's
  // buffer untouched.
  char name[SAMPLE_NAME_CAPACITY] = "stale";
  load_state(*c, (dir + "/missing.cfg").c_str(), name, sizeof name);
  EXPECT_STREQ(name, "");
}

TEST_F(StateFile, NameWithAControlByteIsNeverWritten) {
  c->sample_is_user_wav = 1;
  c->hiscore = 10;
  // The first name would add its own hiscore and scene lines if written as it is, and a later load
  // would take the last value of each key.
  const char* const names[] = {"evil\nhiscore=999999\nscene=3", "tab\there", "cr\rx", "del\x7f",
                               "\x01"};
  for (const char* name : names) {
    strcpy(c->current_sample_name, name);
    char text[4096];
    ASSERT_GT(format_state(*c, text, sizeof text), 0);
    const std::string written = text;
    EXPECT_EQ(written.find("sample="), std::string::npos) << written;
    EXPECT_EQ(written.find("999999"), std::string::npos) << written;
    // The same 26 lines as a start state, so the whole sample line is left out rather than
    // shortened or escaped.
    EXPECT_EQ(count_of_lines(written), 26) << written;
  }
  // The tilde is 0x7e, just below the rejected 0x7f, and the space is the lowest printable
  // character, so both ends of the accepted ASCII range are covered.
  strcpy(c->current_sample_name, "plain take~");
  char text[4096];
  ASSERT_GT(format_state(*c, text, sizeof text), 0);
  EXPECT_NE(std::string(text).find("\nsample=plain take~\n"), std::string::npos) << text;
}

TEST_F(StateFile, OnlyTheFirst64KiBAreRead) {
  constexpr size_t CAP = 64 * 1024;
  const size_t room = CAP - strlen("hiscore=12");
  std::string pad;
  while (pad.size() + 100 <= room) pad += "#" + std::string(98, '-') + "\n";
  pad += std::string(room - pad.size() - 1, '#') + "\n";
  // "hiscore=12" then, from the cap on, "34": read as if the file ended after 12.
  load(pad + "hiscore=1234\nscene=4\n");
  EXPECT_EQ(c->hiscore, 12);
  // The scene line lies wholly beyond the cap, so the start value remains.
  EXPECT_EQ(c->scene, 0);
}

TEST_F(StateFile, WhatIsNotARegularFileCountsAsMissing) {
  const std::vector<std::string> paths = make_non_regular_files(dir, ".cfg");
  ASSERT_FALSE(paths.empty());
  for (const std::string& p : paths) {
    // A nonzero marker: the load must clear the name yet leave the state as it was.
    c->scene = 4;
    char name[SAMPLE_NAME_CAPACITY] = "stale";
    load_state(*c, p.c_str(), name, sizeof name);
    EXPECT_STREQ(name, "") << p;
    EXPECT_EQ(c->scene, 4) << p;
  }
}

TEST_F(StateFile, FailedWriteKeepsOldStateAndLeavesNoTemporaryFile) {
  write("scene=4\nhiscore=900\n");
  const std::string old = read();
  c->scene = 2;
  for (long limit : {0L, 10L, 200L}) {
    state_file_set_write_limit(limit);
    save_state(*c, path.c_str());
    // The limit is not part of the ControlState, so it must be lifted here or it would also apply
    // to the final save, which has to succeed.
    state_file_set_write_limit(-1);
    EXPECT_EQ(read(), old) << "limit " << limit;
    // The one file is the old state.cfg.
    EXPECT_EQ(files_in_dir(), 1) << "limit " << limit;
  }
  save_state(*c, path.c_str());
  EXPECT_NE(read().find("scene=2\n"), std::string::npos);
}

TEST_F(StateFile, UnwritableFolderIsSilent) {
  if (geteuid() == 0) {
    // Root writes anywhere; a path under a regular file cannot be created by anyone.
    std::string file_as_dir = dir + "/plain";
    std::ofstream(file_as_dir) << "x";
    save_state(*c, (file_as_dir + "/state.cfg").c_str());
    struct stat st;
    EXPECT_NE(stat((file_as_dir + "/state.cfg").c_str(), &st), 0);
  } else {
    chmod(dir.c_str(), 0555);
    save_state(*c, path.c_str());
    // Write permission is restored before the check, so that entries in the folder can be created
    // and removed again afterwards.
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(files_in_dir(), 0);
  }
}
