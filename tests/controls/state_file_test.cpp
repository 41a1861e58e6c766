/*
 * Exercises saving and loading the control state as a text file, comparing exact bytes, parsed
 * fields and what is left on disk. Each test gets its own folder and a new ControlState; the
 * fixture writes text by hand or calls save_state, then reads back the file or the fields filled
 * by load_state. The first tests fix the text format and the reader's rules, the later ones the
 * file handling: failed writes, links, modes, owners and leftover temporary files. Cases that
 * depend on folder permissions run the save through run_as_user, because root is not stopped by
 * mode bits. Tables drive most of the larger tests, so a new rule usually means a new row.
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

#include "controls/control_state.h"
#include "controls/state_file.h"
#include "tests/support/as_user.h"
#include "tests/support/non_regular_files.h"
#include "tests/support/temp_dir.h"

namespace {

// Holds one folder, one state file path in it and one ControlState per test. GoogleTest builds a
// new fixture object for each test, so neither files nor fields carry over between tests.
class StateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion here skips the test body but TearDown still runs, which is why c is
    // initialised to null in its declaration.
    ASSERT_TRUE(folder.make("r5vk2_state_"));
    dir = folder.path;
    path = dir + "/state.cfg";
    c = control_state_new(dir.c_str(), nullptr);
  }
  void TearDown() override { control_state_delete(c); }
  void write(const std::string& text) {
    std::ofstream(path) << text;
  }
  // Returns the whole file byte for byte, and an empty string when the file is missing, so a
  // comparison with the old text also catches a lost file.
  std::string read() {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Counts names that don't start with a dot, which leaves out the "." and ".." entries. After a
  // good save the answer is 1: state.cfg alone.
  int files_in_dir() {
    int n = 0;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
  }
  // Replaces state.cfg with the text and loads it into *c without resetting first, so fields that
  // the text doesn't set keep what an earlier load left. The result is the sample name; other
  // fields are read from c.
  std::string load(const std::string& text) {
    write(text);
    // Not initialised on purpose of the check: an empty result is only possible when load_state
    // itself writes the terminator.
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

// The exact text of a state with start values: 1 comment line, 6 state lines and 19 parameter
// lines, 26 in all. Changing a start value, a parameter name or the order of the lines means
// changing this text too.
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

// The name and path alone produce no sample line; is_user_wav has to be set as well. The line then
// stands between hiscore and the first parameter, and 433.81977 is written with six significant
// digits as 433.82.
TEST_F(StateFile, SampleLineOnlyForUserWav) {
  strcpy(c->sound.name, "take");
  strcpy(c->sound.path, "take");
  save_state(*c, path.c_str());
  EXPECT_EQ(read().find("sample="), std::string::npos);
  c->sound.is_user_wav = 1;
  c->params.values[PARAM_SIZE] = 433.81977f;
  save_state(*c, path.c_str());
  std::string text = read();
  EXPECT_NE(text.find("hiscore=0\nsample=take\np.SIZE=433.82\n"), std::string::npos) << text;
}

// Every field is set to something other than its start value, and the reset between save and load
// ensures that the values checked come from the file. The parameters stay at start values, which
// are short enough to survive the text form exactly.
TEST_F(StateFile, RoundTripOfStartValues) {
  c->scene = 3;
  c->preset = 9;
  c->vis = 2;
  c->tab = 1;
  c->latch = 0;
  c->game.hiscore = 1200;
  ParamSet before = c->params;
  save_state(*c, path.c_str());
  control_state_reset(*c, dir.c_str(), nullptr);
  char name[SAMPLE_NAME_CAPACITY];
  load_state(*c, path.c_str(), name, sizeof name);
  EXPECT_EQ(c->scene, 3);
  EXPECT_EQ(c->preset, 9);
  EXPECT_EQ(c->vis, 2);
  EXPECT_EQ(c->tab, 1);
  EXPECT_EQ(c->latch, 0);
  EXPECT_EQ(c->game.hiscore, 1200);
  EXPECT_STREQ(name, "");
  for (int i = 0; i < PARAM_COUNT; ++i) EXPECT_EQ(c->params.values[i], before.values[i]) << i;
}

// Precision is lost once, on writing: 433.81977 becomes "433.82", and reading must give the same
// float as the literal 433.82f. The comparison is exact, so a reader that is off by one bit fails.
TEST_F(StateFile, ValueRoundedToSixDigitsComesBackAsNearestFloat) {
  c->params.values[PARAM_SIZE] = 433.81977f;
  save_state(*c, path.c_str());
  control_state_reset(*c, dir.c_str(), nullptr);
  char name[SAMPLE_NAME_CAPACITY];
  load_state(*c, path.c_str(), name, sizeof name);
  EXPECT_EQ(c->params.values[PARAM_SIZE], 433.82f);
}

int32_t hiscore_of(const ControlState& s) { return s.game.hiscore; }
int32_t latch_of(const ControlState& s) { return s.latch; }
int32_t preset_of(const ControlState& s) { return s.preset; }
int32_t scene_of(const ControlState& s) { return s.scene; }
int32_t tab_of(const ControlState& s) { return s.tab; }
int32_t vis_of(const ControlState& s) { return s.vis; }

// Integer lines wrap or clamp instead of being rejected. Scene wraps at 6 (8 gives 2, -1 gives 5),
// preset at 14 (20 gives 6, -1 gives 13) and vis at 4 (5 gives 1, -1 gives 3). Latch becomes 0 or
// 1, and a negative hiscore becomes 0.
TEST_F(StateFile, ReaderRules) {
  struct Case {
    const char* text;
    // Picks the field to compare, so that one table can cover lines for different fields.
    int32_t (*field)(const ControlState&);
    int32_t expected;
  };
  // Keys must match up to the "=", so "scene = 3" leaves the start value 0, while blanks before a
  // number and text after it are accepted. The last of two equal keys wins. "latch=x" shows that a
  // value without digits is read as 0 and not skipped, since latch starts at 1.
  const Case cases[] = {
      {"scene=8\n", scene_of, 2},     {"scene=-1\n", scene_of, 5},
      {"scene = 3\n", scene_of, 0},   {"preset=-1\n", preset_of, 13},
      {"preset=20\n", preset_of, 6},  {"vis=5\n", vis_of, 1},
      {"vis=-1\n", vis_of, 3},
      // tab: 0 .. 4 as written (4 is MIX), anything else its two lowest bits as before MIX
      {"tab=0\n", tab_of, 0},         {"tab=3\n", tab_of, 3},
      {"tab=4\n", tab_of, 4},         {"tab=5\n", tab_of, 1},
      {"tab=6\n", tab_of, 2},         {"tab=8\n", tab_of, 0},
      {"tab=-1\n", tab_of, 3},        {"tab=-4\n", tab_of, 0},
      {"tab=x\n", tab_of, 0},
      {"latch=7\n", latch_of, 1},     {"latch=0\n", latch_of, 0},
      {"latch=x\n", latch_of, 0},     {"hiscore=-50\n", hiscore_of, 0},
      {"hiscore=  42abc\n", hiscore_of, 42},
      {"scene=1\nscene=4\n", scene_of, 4},
      {"#scene=4\n", scene_of, 0},    {"scene4\n", scene_of, 0},
      {"scene=2\r\n", scene_of, 2},
      // Only parameter lines ignore a value without digits; these still read it as 0.
      {"hiscore=7\nhiscore=\n", hiscore_of, 0},
      {"scene=3\nscene=abc\n", scene_of, 0},
  };
  for (const Case& k : cases) {
    // Without this reset, a case that expects an ignored line would see the value of the case
    // before it.
    control_state_reset(*c, dir.c_str(), nullptr);
    load(k.text);
    EXPECT_EQ(k.field(*c), k.expected) << k.text;
  }
}

// Unlike the integer lines, a parameter outside its range is dropped, not wrapped or clamped:
// SIZE=2000 leaves 380, and TONE=1.0001 leaves 0 although 1 itself is accepted.
TEST_F(StateFile, ParameterLines) {
  struct Case {
    const char* text;
    int param;
    float expected;
  };
  // Names are case-sensitive, nan is refused, and a leading number counts even with text behind
  // it: "-0.25junk" gives -0.25. The rows with two lines set 0.5 first, so that an ignored line
  // can be told from one read as 0.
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

// Loading stores the scene number and leaves the parameters alone: with no p. line in the file,
// SIZE keeps its start value.
TEST_F(StateFile, LoadingSceneDoesNotApplyIt) {
  load("scene=1\n");
  EXPECT_EQ(c->scene, 1);
  EXPECT_EQ(c->params.values[PARAM_SIZE], 380.0f);
}

// A trailing CR is dropped while blanks inside the name stay. A file without a sample line gives
// an empty name, not the one from the previous load.
TEST_F(StateFile, RemembersSampleName) {
  EXPECT_EQ(load("sample=take\n"), "take");
  EXPECT_EQ(load("sample=my take.wav\r\n"), "my take.wav");
  EXPECT_EQ(load("scene=1\n"), "");
  // The old content shows that load_state clears the buffer even when there is no file to read.
  char name[SAMPLE_NAME_CAPACITY] = "stale";
  load_state(*c, (dir + "/missing.cfg").c_str(), name, sizeof name);
  EXPECT_STREQ(name, "");
}

// The line keeps the path below samples/ as it is, however long the name, while
// the display name stays cut; a path the restore would refuse is not written.
TEST_F(StateFile, RememberedPathRoundTrip) {
  const std::string seventy(70, 'n');
  const std::string longest = "pack/" + std::string(250, 'x');  // 255 bytes
  struct Case {
    std::string path;
    bool written;
  };
  const Case cases[] = {
      {seventy, true},        {"sub/take", true},   {"Mixed", true},      {longest, true},
      {"pack/sub/" + seventy, true}, {"../x", false}, {"/etc/x", false}, {"sub/../../x", false},
      {"", false},
  };
  c->sound.is_user_wav = 1;
  // The display name is 63 bytes and differs from every path below, so a line built from the name
  // instead of the path would fail the round trip.
  strcpy(c->sound.name, std::string(63, 'n').c_str());
  for (const Case& k : cases) {
    // The longest case needs 256 bytes here with its terminator; a smaller field would cut it and
    // the comparison with k.path below would fail.
    snprintf(c->sound.path, sizeof c->sound.path, "%s", k.path.c_str());
    save_state(*c, path.c_str());
    const std::string text = read();
    EXPECT_EQ(text.find("sample=") != std::string::npos, k.written) << text;
    // A refused path drops just its own line: 26 lines without it, 27 with it.
    EXPECT_EQ(count_of_lines(text), k.written ? 27 : 26) << text;
    char name[SAMPLE_NAME_CAPACITY] = "stale";
    load_state(*c, path.c_str(), name, sizeof name);
    EXPECT_EQ(std::string(name), k.written ? k.path : "") << k.path;
  }
  // Written by hand with CR LF, the longest path still fits its line.
  EXPECT_EQ(load("sample=" + longest + "\r\nscene=2\r\n"), longest);
  // The line before took 7 + 255 + 2 = 264 bytes. Reading scene as 2 shows that the reader found
  // the start of the next line correctly after it.
  EXPECT_EQ(c->scene, 2);
}

// The format has one entry per line and no escaping, so a line break in a path would add entries
// of its own, here a false hiscore. Such a path is left out as a whole, not shortened or altered.
TEST_F(StateFile, NameWithAControlByteIsNeverWritten) {
  c->sound.is_user_wav = 1;
  c->game.hiscore = 10;
  const char* const names[] = {"evil\nhiscore=999999\nscene=3", "tab\there", "cr\rx", "del\x7f",
                               "\x01"};
  for (const char* name : names) {
    strcpy(c->sound.path, name);
    char text[4096];
    ASSERT_GT(format_state(*c, text, sizeof text), 0);
    const std::string written = text;
    EXPECT_EQ(written.find("sample="), std::string::npos) << written;
    EXPECT_EQ(written.find("999999"), std::string::npos) << written;
    EXPECT_EQ(count_of_lines(written), 26) << written;
  }
  // The tilde, 0x7e, is the last printable ASCII character, right below the refused 0x7f, and the
  // blank is the first one above the control range. Both must pass.
  strcpy(c->sound.path, "plain take~");
  char text[4096];
  ASSERT_GT(format_state(*c, text, sizeof text), 0);
  EXPECT_NE(std::string(text).find("\nsample=plain take~\n"), std::string::npos) << text;
}

TEST_F(StateFile, OnlyTheFirst64KiBAreRead) {
  constexpr size_t CAP = 64 * 1024;
  // 65536 - 10 = 65526 bytes of padding put the last byte of "hiscore=12" right at the cap.
  const size_t room = CAP - strlen("hiscore=12");
  std::string pad;
  while (pad.size() + 100 <= room) pad += "#" + std::string(98, '-') + "\n";
  // The loop stops after 655 lines of 100 bytes, at 65500. The last 26 bytes are 25 "#" and a line
  // break, so hiscore starts on a line of its own.
  pad += std::string(room - pad.size() - 1, '#') + "\n";
  // "hiscore=12" then, from the cap on, "34": read as if the file ended after 12.
  load(pad + "hiscore=1234\nscene=4\n");
  EXPECT_EQ(c->game.hiscore, 12);
  EXPECT_EQ(c->scene, 0);
}

TEST_F(StateFile, WhatIsNotARegularFileCountsAsMissing) {
  const std::vector<std::string> paths = make_non_regular_files(dir, ".cfg");
  // With an empty list the loop below would check nothing and the test would pass.
  ASSERT_FALSE(paths.empty());
  for (const std::string& p : paths) {
    // Set to a value other than the start value, so a load that reset the state would show up as
    // well as one that read something.
    c->scene = 4;
    char name[SAMPLE_NAME_CAPACITY] = "stale";
    load_state(*c, p.c_str(), name, sizeof name);
    EXPECT_STREQ(name, "") << p;
    EXPECT_EQ(c->scene, 4) << p;
  }
}

// A save that breaks off must leave the old file byte for byte, which rules out writing straight
// over it while the folder allows a temporary file.
TEST_F(StateFile, FailedWriteKeepsOldStateAndLeavesNoTemporaryFile) {
  write("scene=4\nhiscore=900\n");
  const std::string old = read();
  c->scene = 2;
  // The new text is longer than 200 bytes, so each limit stops the write early: before the first
  // byte, inside the first line, and among the parameters.
  for (long limit : {0L, 10L, 200L}) {
    state_file_set_write_limit(limit);
    save_state(*c, path.c_str());
    // The limit outlives the save it was set for; without lifting it, the save after the loop
    // would fail too.
    state_file_set_write_limit(-1);
    EXPECT_EQ(read(), old) << "limit " << limit;
    EXPECT_EQ(files_in_dir(), 1) << "limit " << limit;
  }
  save_state(*c, path.c_str());
  EXPECT_NE(read().find("scene=2\n"), std::string::npos);
}

// save_state reports nothing to its caller, so the test can only check that it returns and that no
// file appears.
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
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(files_in_dir(), 0);
  }
}

namespace {

// What stands at state.cfg before the write.
enum class Before {
  NOTHING, FILE, LINK_INSIDE, LINK_OUTSIDE, DANGLING_LINK, LINK_LOOP, LINK_TO_FOLDER,
  HARD_LINK_OUTSIDE
};

struct WriteCase {
  const char* name;
  Before before;
  std::string old_text;  // of the file there, or the one the link leads to
  mode_t mode;           // of that file
  bool folder_writable;
  bool as_nobody;
  mode_t mask;           // umask of the writer
  bool becomes_new;      // state.cfg then reads the new text (else the old one)
  bool link_stays;       // a link at state.cfg is still there
  mode_t expected_mode;  // of the file holding the text afterwards; 0: not checked
};

// The defaults describe a name that doesn't exist, which is what facts_of returns when lstat
// fails, also for an empty path.
struct FileFacts {
  bool exists = false;
  bool is_link = false;
  ino_t inode = 0;
  mode_t mode = 0;
  uid_t owner = 0;
};

std::string text_of(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

FileFacts facts_of(const std::string& path) {
  FileFacts f;
  struct stat st;
  // lstat describes a link itself, not its target. Callers that want the target's mode or inode
  // must pass the target's path.
  if (lstat(path.c_str(), &st) != 0) return f;
  f.exists = true;
  f.is_link = S_ISLNK(st.st_mode);
  f.inode = st.st_ino;
  f.mode = st.st_mode & 07777;
  f.owner = st.st_uid;
  return f;
}

// Names in `folder` that start with `prefix` (the temporary files of a write).
int names_starting(const std::string& folder, const std::string& prefix) {
  int n = 0;
  DIR* d = opendir(folder.c_str());
  if (!d) return 0;
  while (dirent* e = readdir(d)) n += strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0;
  closedir(d);
  return n;
}

const std::string SHORT_OLD = "# by hand\nscene=4\nhiscore=900\n";
// Starts with the very text a save writes and adds 303 bytes, so a write in place that doesn't cut
// the file leaves a visible tail.
const std::string LONG_OLD = std::string(START_TEXT) + "# " + std::string(300, 'x') + "\n";
// 6011 bytes, so the cut has to remove far more than the new text's own length.
const std::string PAGES_OLD = "scene=4\n# " + std::string(6000, 'y') + "\n";

}  // namespace

// Each row builds its own folder, puts something at state.cfg, saves once and compares text, mode,
// inode, owner and leftovers. The state itself is never changed, so START_TEXT is the new text in
// every row.
TEST_F(StateFile, WriteCases) {
  // A replaced regular file keeps its mode, while a new file, or one that takes the place of a
  // link, gets 0666 less the umask: 022 gives 0644, 027 gives 0640, 077 gives 0600. A file without
  // write permission stays as it is even where the folder would allow replacing it.
  const WriteCase cases[] = {
      {"file replaced, mode and owner kept", Before::FILE, SHORT_OLD, 0640, true, false, 022,
       true, true, 0640},
      {"read-only file left untouched", Before::FILE, SHORT_OLD, 0444, true, true, 022, false,
       true, 0444},
      {"new file: 0666 less the umask", Before::NOTHING, "", 0, true, false, 027, true, true, 0640},
      {"new file, no umask", Before::NOTHING, "", 0, true, false, 0, true, true, 0666},
      {"link inside: target replaced beside itself, link stays", Before::LINK_INSIDE, SHORT_OLD,
       0600, true, false, 022, true, true, 0600},
      {"link outside replaced, never followed", Before::LINK_OUTSIDE, SHORT_OLD, 0666, true, false,
       022, true, false, 0644},
      {"dangling link replaced", Before::DANGLING_LINK, "", 0, true, false, 077, true, false, 0600},
      {"link loop replaced", Before::LINK_LOOP, "", 0, true, false, 022, true, false, 0644},
      {"link to a folder inside replaced", Before::LINK_TO_FOLDER, "", 0, true, false, 022, true,
       false, 0644},
      {"unwritable folder: written in place over a shorter file", Before::FILE, SHORT_OLD, 0666,
       false, true, 022, true, true, 0666},
      {"unwritable folder: written in place and cut", Before::FILE, LONG_OLD, 0666, false, true,
       022, true, true, 0666},
      {"unwritable folder: cut below a file of pages", Before::FILE, PAGES_OLD, 0666, false, true,
       022, true, true, 0666},
      {"unwritable folder: read-only file left untouched", Before::FILE, SHORT_OLD, 0444, false,
       true, 022, false, true, 0444},
      {"unwritable folder: link inside written in place", Before::LINK_INSIDE, LONG_OLD, 0666,
       false, true, 022, true, true, 0666},
      {"unwritable folder: link outside neither followed nor replaced", Before::LINK_OUTSIDE,
       SHORT_OLD, 0666, false, true, 022, false, true, 0},
      {"hard link from outside: only the name is replaced", Before::HARD_LINK_OUTSIDE, SHORT_OLD,
       0666, true, false, 022, true, true, 0666},
      {"unwritable folder: hard link from outside not written through", Before::HARD_LINK_OUTSIDE,
       SHORT_OLD, 0666, false, true, 022, false, true, 0666},
  };
  chmod(dir.c_str(), 0755);  // the unprivileged writer must reach the case folders
  const bool root = geteuid() == 0;
  int index = 0;
  for (const WriteCase& k : cases) {
    SCOPED_TRACE(k.name);
    // The folder outside shares the data folder's name as a prefix, which must not pass as inside.
    const std::string data = dir + "/case" + std::to_string(index++);
    const std::string saves = data + "/saves";
    const std::string outside = data + "_elsewhere";
    const std::string state = data + "/state.cfg";
    ASSERT_EQ(mkdir(data.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(saves.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(outside.c_str(), 0777), 0);
    for (const std::string& folder : {data, saves, outside}) {
      // mkdir takes the umask off the mode, so the full 0777 has to be set separately for the
      // other user to write here.
      ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    }
    std::string holder;  // the file holding the text before
    switch (k.before) {
      case Before::NOTHING: break;
      case Before::FILE: holder = state; break;
      case Before::LINK_INSIDE:
        holder = saves + "/real.cfg";
        // A relative target is resolved from the folder of the link, so this leads to holder,
        // which is created further down.
        ASSERT_EQ(symlink("saves/real.cfg", state.c_str()), 0);
        break;
      case Before::LINK_OUTSIDE:
        holder = outside + "/state.cfg";
        ASSERT_EQ(symlink(holder.c_str(), state.c_str()), 0);
        break;
      case Before::DANGLING_LINK: ASSERT_EQ(symlink("missing.cfg", state.c_str()), 0); break;
      case Before::LINK_LOOP: ASSERT_EQ(symlink("state.cfg", state.c_str()), 0); break;
      case Before::LINK_TO_FOLDER: ASSERT_EQ(symlink("saves", state.c_str()), 0); break;
      case Before::HARD_LINK_OUTSIDE: holder = outside + "/state.cfg"; break;
    }
    if (!holder.empty()) {
      std::ofstream(holder) << k.old_text;
      ASSERT_EQ(chmod(holder.c_str(), k.mode), 0);
      // Another user's file: root must hand the replacement back to that user.
      if (root) {
        ASSERT_EQ(chown(holder.c_str(), NOBODY_UID, NOBODY_UID), 0);
      }
    }
    if (k.before == Before::HARD_LINK_OUTSIDE) {
      // Both names now share one inode. Writing in place would change the outside file too,
      // whereas replacing the name state.cfg leaves it alone.
      ASSERT_EQ(link(holder.c_str(), state.c_str()), 0);
    }
    // Taken after all modes, owners and links are set. For rows without a holder the path is empty
    // and the facts stay at their defaults.
    const FileFacts holder_before = facts_of(holder);
    const FileFacts state_before = facts_of(state);
    if (!k.folder_writable) {
      chmod(saves.c_str(), 0555);
      chmod(data.c_str(), 0555);
    }

    // The unwritable rows use the other user, since root could still create files in a 0555
    // folder. The umask is set inside the callback, right before the save it applies to.
    const int result = run_as_user(k.as_nobody ? NOBODY_UID : static_cast<int>(geteuid()), [&] {
      umask(k.mask);
      save_state(*c, state.c_str());
      return 0;
    });
    // Opened again before the first assertion, which would leave the test body and the folders
    // locked.
    chmod(data.c_str(), 0777);
    chmod(saves.c_str(), 0777);
    ASSERT_EQ(result, 0);

    const std::string expected = k.becomes_new ? START_TEXT : k.old_text;
    EXPECT_EQ(text_of(state), expected);
    const FileFacts after = facts_of(state);
    // For a plain file link_stays is true but state_before.is_link is false, so no link is
    // expected.
    EXPECT_EQ(after.is_link, state_before.is_link && k.link_stays);
    // The file that holds the text now: a link that stays still leads to it.
    const std::string now_holder = k.before == Before::LINK_INSIDE && k.link_stays ? holder : state;
    const FileFacts held = facts_of(now_holder);
    // The row with 0 leaves a link to the outside in place, and its facts would be the link's own
    // mode bits.
    if (k.expected_mode) {
      EXPECT_EQ(held.mode, k.expected_mode) << std::oct << held.mode;
    }
    if (!k.becomes_new) {
      // Equal text could also come from a new file with the same content; the same inode shows
      // that the file was not replaced.
      EXPECT_EQ(held.inode, (now_holder == holder ? holder_before : state_before).inode)
          << "left untouched";
    }
    // Only root could hand the file to another user above, so only then is there a foreign owner
    // to keep. Rows where the new file replaces a link or a hard link are left out, as now_holder
    // is then not holder.
    if (root && k.becomes_new && now_holder == holder) {
      EXPECT_EQ(held.owner, uid_t(NOBODY_UID)) << "owner kept";
    }
    if (k.before == Before::LINK_OUTSIDE || k.before == Before::HARD_LINK_OUTSIDE) {
      EXPECT_EQ(text_of(holder), k.old_text) << "outside file untouched";
      EXPECT_EQ(facts_of(holder).mode, k.mode);
    }
    // Opening the dangling link for writing would create its target, so this name must not appear.
    EXPECT_FALSE(facts_of(data + "/missing.cfg").exists);
    // The dot at the end of the prefix keeps state.cfg itself out of the count. Temporary files
    // would stand beside the file being replaced, so the link's target folder is searched as well.
    EXPECT_EQ(names_starting(data, "state.cfg."), 0);
    EXPECT_EQ(names_starting(saves, "real.cfg."), 0);
    EXPECT_EQ(names_starting(outside, "state.cfg."), 0);
  }
}

// Writing in place can't be undone, so the order matters: the new text goes over the old one
// first, and the file is shortened only after all of it is written. Cutting first would leave 0,
// 10 or 200 bytes here.
TEST_F(StateFile, InterruptedWriteInPlaceNeverEmptiesTheFile) {
  chmod(dir.c_str(), 0755);
  for (long limit : {0L, 10L, 200L}) {
    SCOPED_TRACE(limit);
    write(LONG_OLD);
    // The other user doesn't own the file and needs this mode to write to it once the folder is
    // closed.
    chmod(path.c_str(), 0666);
    chmod(dir.c_str(), 0555);  // no temporary file can be made: the write goes in place
    const int result = run_as_user(NOBODY_UID, [&] {
      state_file_set_write_limit(limit);
      save_state(*c, path.c_str());
      return 0;
    });
    chmod(dir.c_str(), 0755);
    ASSERT_EQ(result, 0);
    const std::string text = read();
    // Nothing is cut before the whole text is in: the old bytes past the break are still there.
    ASSERT_EQ(text.size(), LONG_OLD.size());
    // With a limit of 10, everything from byte 10 on must be old text. The bytes before it are the
    // same in both texts, as LONG_OLD begins with START_TEXT.
    EXPECT_EQ(text.substr(static_cast<size_t>(limit)), LONG_OLD.substr(static_cast<size_t>(limit)));
  }
}

TEST_F(StateFile, TemporariesOfKilledWritesRemovedAndNothingElse) {
  const std::string saves = dir + "/saves";
  const std::string target = saves + "/target.cfg";
  ASSERT_EQ(mkdir(saves.c_str(), 0755), 0);
  ASSERT_EQ(symlink("saves/real.cfg", path.c_str()), 0);
  const char* const removed[] = {"state.cfg.aZ09xQ", "state.cfg.ABCDEF", "state.cfg.123456",
                                 "saves/real.cfg.Qw3rTy", "state.cfg.Lnk0ut"};
  // Near misses: five or seven characters, a dash, underscore, dot, blank or non-ASCII character,
  // or another name in front. saves/state.cfg.abc123 has the right form but the wrong folder, and
  // state.cfg.Folder has it too but is a directory.
  const char* const kept[] = {
      "state.cfg.abc12",   "state.cfg.abc1234", "state.cfg.ab-123", "state.cfg.ab_123",
      "state.cfg.ab.123",  "state.cfg.ab 123",  "state.cfg.abc12\xc3\xa9", "xstate.cfg.abc123",
      "state.cfgXabc123",  "state.cfg..abc12",  "other.cfg.abc123", "saves/real.cfg",
      "saves/state.cfg.abc123", "state.cfg.Folder/inner"};
  for (const char* name : removed) {
    // This one is made below as a link; a regular file of that name would make symlink fail.
    if (strcmp(name, "state.cfg.Lnk0ut") == 0) continue;
    std::ofstream(dir + "/" + name) << "scene=1\n";
  }
  // A leftover that is a link goes as a link; what it leads to stays.
  std::ofstream(target) << "mine\n";
  ASSERT_EQ(symlink(target.c_str(), (dir + "/state.cfg.Lnk0ut").c_str()), 0);
  // Has to exist before the loop over kept writes the file inside it.
  ASSERT_EQ(mkdir((dir + "/state.cfg.Folder").c_str(), 0755), 0);
  for (const char* name : kept) std::ofstream(dir + "/" + name) << "keep\n";

  state_file_remove_temporaries(path.c_str());

  for (const char* name : removed) {
    struct stat st;
    EXPECT_NE(lstat((dir + "/" + name).c_str(), &st), 0) << name;
  }
  for (const char* name : kept) EXPECT_EQ(text_of(dir + "/" + name), "keep\n") << name;
  EXPECT_EQ(text_of(target), "mine\n");
}
