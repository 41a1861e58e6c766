// The offline renderer: its command line in process, the rest as the built
// program run the way a user runs it.
#include "app/render.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "controls/control_state.h"
#include "app/version.h"
#include "engine/audio_device.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "controls/sample_library.h"
#include "controls/sound_load.h"
#include "sources/bank_table.h"
#include "sources/wav_writer.h"
#include "tests/support/file_bytes.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

using Words = std::vector<std::string>;

// The arguments point into the words, so both live together.
struct Parsed {
  std::vector<std::string> words;
  RenderArgs args;
};

// Gives the parser what main would get: the program's name first and a null pointer last. `args`
// keeps pointers into `parsed.words`, so parsing again into the same Parsed leaves nothing of the
// earlier strings to read.
int parse(const Words& words, Parsed& parsed, std::string& error) {
  parsed.words = {"r5vk2-render"};
  parsed.words.insert(parsed.words.end(), words.begin(), words.end());
  std::vector<char*> argv;
  // Pointers are taken once the list is complete: growing it could move the strings, and short
  // ones keep their characters inside the string object.
  for (std::string& w : parsed.words) argv.push_back(w.data());
  argv.push_back(nullptr);
  char text[RENDER_ERROR_CAPACITY];
  const int status = render_parse_args(static_cast<int>(parsed.words.size()), argv.data(),
                                       parsed.args, text, sizeof text);
  // Copied after success as well, so the parser must leave a terminated text whatever it returns.
  error = text;
  return status;
}

// A command line without the program's name, and the exact message it must give. `message` is not
// owned; two entries point into the `usage` string, which therefore has to outlive the table.
struct ParseError {
  Words words;
  const char* message;
};

// Messages are compared whole, so wording, quoted input and printed ranges are all fixed here.
// Several cases sit just outside a limit, such as 4.9 for a range from 5 and 3600.5 for one up to
// 3600.
TEST(RenderArgs, CommandLineErrorsSayWhatIsWrong) {
  const std::string usage = std::string("r5vk2-render: no output file; ") + RENDER_USAGE;
  const ParseError cases[] = {
      {{"--bogus", "o.wav"}, "r5vk2-render: unknown option --bogus"},
      {{"-x", "o.wav"}, "r5vk2-render: unknown option -x"},
      {{"--scene", "SWAMP", "o.wav"},
       "r5vk2-render: unknown scene SWAMP (CLOUD, DUST, TAPE, BLOOM, PULSE, DRIFT or 1 to 6)"},
      {{"--scene", "0", "o.wav"},
       "r5vk2-render: unknown scene 0 (CLOUD, DUST, TAPE, BLOOM, PULSE, DRIFT or 1 to 6)"},
      {{"--scene", "7", "o.wav"},
       "r5vk2-render: unknown scene 7 (CLOUD, DUST, TAPE, BLOOM, PULSE, DRIFT or 1 to 6)"},
      {{"--set", "WOBBLE=1", "o.wav"}, "r5vk2-render: unknown parameter WOBBLE"},
      {{"--set", "=1", "o.wav"}, "r5vk2-render: --set takes NAME=VALUE, not =1"},
      {{"--set", "SIZE", "o.wav"}, "r5vk2-render: --set takes NAME=VALUE, not SIZE"},
      {{"--set", "SIZE=big", "o.wav"}, "r5vk2-render: SIZE needs a number, not big"},
      {{"--set", "SIZE=", "o.wav"}, "r5vk2-render: SIZE needs a number, not "},
      {{"--set", "SIZE=2000", "o.wav"}, "r5vk2-render: SIZE=2000 is out of range (5 to 1000)"},
      {{"--set", "SIZE=4.9", "o.wav"}, "r5vk2-render: SIZE=4.9 is out of range (5 to 1000)"},
      {{"--set", "TONE=1.0001", "o.wav"}, "r5vk2-render: TONE=1.0001 is out of range (-1 to 1)"},
      {{"--set", "filter=0", "o.wav"}, "r5vk2-render: FILTER=0 is out of range (0.05 to 1)"},
      {{"--set", "ECHO=nan", "o.wav"}, "r5vk2-render: ECHO needs a number, not nan"},
      {{"--sound", "15", "o.wav"}, "r5vk2-render: bank sound 15 is out of range (1 to 14)"},
      {{"--sound", "0", "o.wav"}, "r5vk2-render: bank sound 0 is out of range (1 to 14)"},
      {{"--seconds", "0", "o.wav"},
       "r5vk2-render: --seconds 0 is out of range (above 0, at most 3600)"},
      {{"--seconds", "-2", "o.wav"},
       "r5vk2-render: --seconds -2 is out of range (above 0, at most 3600)"},
      {{"--seconds", "3600.5", "o.wav"},
       "r5vk2-render: --seconds 3600.5 is out of range (above 0, at most 3600)"},
      {{"--seconds", "1e-9", "o.wav"},
       "r5vk2-render: --seconds 1e-9 is out of range (above 0, at most 3600)"},
      {{"--seconds", "ten", "o.wav"},
       "r5vk2-render: --seconds ten is out of range (above 0, at most 3600)"},
      {{"--bits", "8", "o.wav"}, "r5vk2-render: --bits 8: 16 or 24 only"},
      {{"o.wav", "--scene"}, "r5vk2-render: --scene needs a value"},
      {{"a.wav", "b.wav"}, "r5vk2-render: one output file only, not a.wav and b.wav"},
      {{"renders/"}, "r5vk2-render: renders/ does not name a file to write"},
      {{""}, "r5vk2-render: the output file has no name"},
      {{"--seconds", "1", ""}, "r5vk2-render: the output file has no name"},
      // Decimal numbers only: what strtod would also take is not a number here.
      {{"--seconds", "0x1", "o.wav"},
       "r5vk2-render: --seconds 0x1 is out of range (above 0, at most 3600)"},
      {{"--seconds", " 5", "o.wav"},
       "r5vk2-render: --seconds  5 is out of range (above 0, at most 3600)"},
      {{"--seconds", "inf", "o.wav"},
       "r5vk2-render: --seconds inf is out of range (above 0, at most 3600)"},
      {{"--seconds", "1e999", "o.wav"},
       "r5vk2-render: --seconds 1e999 is out of range (above 0, at most 3600)"},
      {{"--seconds", "5e", "o.wav"},
       "r5vk2-render: --seconds 5e is out of range (above 0, at most 3600)"},
      {{"--seconds", ".", "o.wav"},
       "r5vk2-render: --seconds . is out of range (above 0, at most 3600)"},
      {{"--set", "SIZE=0x10", "o.wav"}, "r5vk2-render: SIZE needs a number, not 0x10"},
      {{"--set", "SIZE=0X1p4", "o.wav"}, "r5vk2-render: SIZE needs a number, not 0X1p4"},
      {{"--set", "SIZE= 50", "o.wav"}, "r5vk2-render: SIZE needs a number, not  50"},
      {{"--set", "SIZE=50 ", "o.wav"}, "r5vk2-render: SIZE needs a number, not 50 "},
      {{"--set", "SIZE=infinity", "o.wav"}, "r5vk2-render: SIZE needs a number, not infinity"},
      {{"--scene", "+3", "o.wav"},
       "r5vk2-render: unknown scene +3 (CLOUD, DUST, TAPE, BLOOM, PULSE, DRIFT or 1 to 6)"},
      {{"--bits", "0x10", "o.wav"}, "r5vk2-render: --bits 0x10: 16 or 24 only"},
      // A word that holds a line break or another control byte still gives one line.
      {{"--bogus\nr5vk2-render: fine", "o.wav"},
       "r5vk2-render: unknown option --bogus?r5vk2-render: fine"},
      {{"--set", "SIZE=1\r", "o.wav"}, "r5vk2-render: SIZE needs a number, not 1?"},
      {{}, usage.c_str()},
      {{"--dir", "data"}, usage.c_str()},
  };
  for (const ParseError& c : cases) {
    // A fresh Parsed for each case, so no option carries over from the one before.
    Parsed parsed;
    std::string error;
    EXPECT_EQ(parse(c.words, parsed, error), RENDER_BAD_USAGE) << c.message;
    EXPECT_EQ(error, c.message);
  }
}

// One Parsed serves every parse in this test, and `args` refers to it throughout. Each call must
// therefore start again from the defaults: the --set values are expected from index 0 again, and
// help must be back at 0 after a line that asked for it.
TEST(RenderArgs, DefaultsAndEveryOption) {
  Parsed parsed;
  const RenderArgs& args = parsed.args;
  std::string error;
  ASSERT_EQ(parse({"out.wav"}, parsed, error), RENDER_OK) << error;
  EXPECT_EQ(args.data_dir, nullptr);
  EXPECT_EQ(args.state_path, nullptr);
  // -1 means not given, because 0 is already the first scene and the first bank sound.
  EXPECT_EQ(args.scene, -1);
  EXPECT_EQ(args.bank_sound, -1);
  EXPECT_EQ(args.sound_path, nullptr);
  EXPECT_EQ(args.set_count, 0);
  EXPECT_EQ(args.seconds, 10.0);
  EXPECT_EQ(args.bits, 16);
  EXPECT_STREQ(args.out_path, "out.wav");
  EXPECT_EQ(args.help, 0);

  // Names match in any case, and numbers typed from 1 are stored from 0: sound "07" becomes 6,
  // with the leading zero read as decimal.
  ASSERT_EQ(parse({"--dir", "D", "--state", "S.cfg", "--scene", "drift", "--sound", "07", "--set",
                   "32-bit=0.5", "--set", "PITCH=-12", "--seconds", "2.5", "--bits", "24", "o.wav"},
                  parsed, error),
            RENDER_OK)
      << error;
  EXPECT_STREQ(args.data_dir, "D");
  EXPECT_STREQ(args.state_path, "S.cfg");
  EXPECT_EQ(args.scene, 5);
  EXPECT_EQ(args.bank_sound, 6);
  ASSERT_EQ(args.set_count, 2);
  // A setting is kept as the parameter's index and a value. "32-bit=0.5" also shows that a name
  // may begin with digits and hold a dash, and is still split at the equals sign.
  EXPECT_EQ(args.sets[0].param, 13);
  EXPECT_EQ(args.sets[0].value, 0.5f);
  EXPECT_EQ(args.sets[1].param, 3);
  EXPECT_EQ(args.sets[1].value, -12.0f);
  EXPECT_EQ(args.seconds, 2.5);
  EXPECT_EQ(args.bits, 24);

  struct SceneCase { const char* text; int scene; };
  // Names and numbers reach the same index: "BLOOM" gives 3, and "5" gives 4.
  const SceneCase scenes[] = {{"CLOUD", 0}, {"Dust", 1}, {"3", 2}, {"BLOOM", 3}, {"5", 4}, {"6", 5}};
  for (const SceneCase& c : scenes) {
    ASSERT_EQ(parse({"--scene", c.text, "o.wav"}, parsed, error), RENDER_OK) << c.text;
    EXPECT_EQ(args.scene, c.scene) << c.text;
  }

  // A sound that is not a number is a file; the later --sound wins.
  ASSERT_EQ(parse({"--sound", "3", "--sound", "takes/14.wav", "o.wav"}, parsed, error), RENDER_OK);
  EXPECT_EQ(args.bank_sound, -1);
  EXPECT_STREQ(args.sound_path, "takes/14.wav");
  ASSERT_EQ(parse({"--sound", "take.wav", "--sound", "14", "o.wav"}, parsed, error), RENDER_OK);
  EXPECT_EQ(args.bank_sound, 13);
  EXPECT_EQ(args.sound_path, nullptr);

  // The ends of each range belong to it.
  ASSERT_EQ(parse({"--set", "SIZE=5", "--set", "SIZE=1e3", "--set", "TONE=-1", "--seconds",
                   "3600", "o.wav"},
                  parsed, error),
            RENDER_OK)
      << error;
  // Settings stay in the order written, and a repeated name is not merged: SIZE=5 and SIZE=1e3
  // take entries 0 and 1, so TONE is entry 2.
  EXPECT_EQ(args.sets[0].value, 5.0f);
  EXPECT_EQ(args.sets[1].value, 1000.0f);
  EXPECT_EQ(args.sets[2].value, -1.0f);
  EXPECT_EQ(args.seconds, 3600.0);

  // Decimal numbers as people write them.
  struct NumberCase { const char* text; double seconds; };
  // A sign, a bare point at either end and an exponent in either case are accepted. 25E-1 is 2.5,
  // and leading zeros do not make a number octal.
  const NumberCase numbers[] = {{"2", 2.0}, {"+2", 2.0}, {"0.5", 0.5}, {".5", 0.5}, {"5.", 5.0},
                                {"1e1", 10.0}, {"25E-1", 2.5}, {"1.5e+2", 150.0}, {"0003", 3.0}};
  for (const NumberCase& c : numbers) {
    ASSERT_EQ(parse({"--seconds", c.text, "o.wav"}, parsed, error), RENDER_OK) << c.text << error;
    EXPECT_EQ(args.seconds, c.seconds) << c.text;
  }

  struct AskCase { Words words; int help; int version; };
  // Asking for the version ends the parse, so the unknown option after it is not reported. In the
  // last case --dir has already taken --help as its value, and nothing is asked.
  const AskCase asks[] = {{{"--help"}, 1, 0},           {{"-h"}, 1, 0},
                          {{"--version"}, 0, 1},        {{"o.wav", "--version", "--bogus"}, 0, 1},
                          {{"--dir", "--help", "o.wav"}, 0, 0}};  // a folder named --help
  for (const AskCase& c : asks) {
    ASSERT_EQ(parse(c.words, parsed, error), RENDER_OK) << c.words[0];
    EXPECT_EQ(args.help, c.help) << c.words[0];
    EXPECT_EQ(args.version, c.version) << c.words[0];
  }
}

// ---- the built program ----

constexpr int RATE = 44100;

// The folder to give as --dir is the parent of the bank folder. This relies on the shared bank's
// path ending in exactly those five characters, without a slash after them.
std::string bank_data_dir() {
  const std::string bank = shared_bank();
  return bank.substr(0, bank.size() - 5);  // without "/bank"
}

RunResult render(const Words& args) {
  ProgramRun run;
  run.program = program_path("r5vk2-render");
  run.args = args;
  run.timeout_s = 60;
  return run_program(run);
}

// Sorted, because readdir promises no order and the tests compare whole lists. Hidden names are
// included, which is how a temporary file that begins with a dot is noticed. A folder that cannot
// be opened gives an empty list.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Left-channel samples of a 16-bit stereo render, after its 44-byte header.
std::vector<int> left_samples(const std::vector<unsigned char>& wav) {
  std::vector<int> left;
  for (size_t at = 44; at + 4 <= wav.size(); at += 4) {
    // The low byte comes first and the cast brings the sign back: bytes FF FF become -1, not
    // 65535.
    left.push_back(static_cast<int16_t>(wav[at] | (wav[at + 1] << 8)));
  }
  return left;
}

// The share of a signal's energy in its frame-to-frame differences: larger
// the more high frequencies it holds.
double brightness(const std::vector<int>& x) {
  // The level cancels out: a steady signal gives 0 at any loudness, and one that flips between a
  // and -a at every frame gives 4, which is (2a)² over a². The loop starts at the second sample,
  // the first that has one before it. Silence gives 0 instead of a division by zero.
  double energy = 0.0, change = 0.0;
  for (size_t i = 1; i < x.size(); ++i) {
    energy += static_cast<double>(x[i]) * x[i];
    const double d = x[i] - x[i - 1];
    change += d * d;
  }
  return energy > 0.0 ? change / energy : 0.0;
}

// Every test gets an output folder of its own, empty at the start, so a listing of it can be
// compared whole and anything a render leaves behind shows. `data` is the folder of the shared
// bank, which the tests pass as --dir.
class RenderProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(out.make("r5vk2_render_"));
    data = bank_data_dir();
  }
  // Renders `args` into OUT (the last argument) and returns its bytes.
  std::vector<unsigned char> bytes_of(Words args, const std::string& name) {
    // `args` is a copy, so the caller's list can be used again for the next render with another
    // name.
    const std::string path = out.path + "/" + name;
    args.push_back(path);
    const RunResult r = render(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // A good render is silent on standard error, so a mere warning fails the test too.
    EXPECT_EQ(r.err, "");
    return read_all(path);
  }
  TempDir out;
  std::string data;
};

TEST_F(RenderProgram, SameArgumentsGiveTheSameBytes) {
  const Words args = {"--dir", data, "--scene", "PULSE", "--sound", "9", "--seconds", "3"};
  const std::vector<unsigned char> first = bytes_of(args, "a.wav");
  const std::vector<unsigned char> second = bytes_of(args, "b.wav");
  // 3 s of stereo 16-bit sound: 132300 frames of 4 bytes after the header, 529244 bytes in all.
  ASSERT_EQ(first.size(), 44u + 3u * RATE * 4u);
  EXPECT_TRUE(first == second);
  int loudest = 0;
  for (int s : left_samples(first)) loudest = std::max(loudest, std::abs(s));
  // Two silent files would be equal as well; this shows that there was sound to compare.
  EXPECT_GT(loudest, 1000);
  // Only OUT is written: no temporary file stays, nothing else appears.
  EXPECT_EQ(names_in(out.path), (std::vector<std::string>{"a.wav", "b.wav"}));
}

// What the live program does after start-up when START is pressed and
// nothing else: the engine driven by hand through the device callback.
TEST_F(RenderProgram, IsTheLiveEngineFromTheStartPress) {
  // 3.5 s: the file goes out in batches of many calls, so this spans
  // several whole ones and a part.
  constexpr int FRAMES = RATE * 7 / 2;
  const std::vector<unsigned char> rendered =
      bytes_of({"--dir", data, "--sound", "12", "--seconds", "3.5"}, "r.wav");
  ASSERT_EQ(rendered.size(), 44u + FRAMES * 4u);

  // The order matters. The controls are built on the engine, the callback's buffers are sized for
  // the largest block used below, and the sound is in place before the start is set.
  EngineState* engine = engine_create();
  ControlState* controls = control_state_new(data.c_str(), engine);
  ASSERT_EQ(audio_callback_prepare(engine, 1024), 0);
  // The bank sound as the instrument restores it at start-up, at its gain.
  sample_library_restore(*controls, "", 11);
  ASSERT_NE(engine->current_sample, nullptr);
  // The start is set in the controls and passed on by engine_exchange before the first block, so
  // both runs begin sounding at frame 0.
  controls->started = 1;
  engine_exchange(*controls);
  std::vector<int16_t> live(2 * FRAMES);
  // Blocks of 1024 frames with a short one at the end: 154350 frames are 150 full blocks and 750
  // more. The callback takes its length in bytes, 4 a frame, while the buffer is indexed in
  // samples, 2 a frame.
  for (int done = 0; done < FRAMES; done += 1024) {
    const int n = FRAMES - done < 1024 ? FRAMES - done : 1024;
    audio_callback(nullptr, reinterpret_cast<uint8_t*>(live.data() + 2 * done), 4 * n);
  }
  audio_device_free_scratch();
  // The controls go before the engine they were built on.
  control_state_delete(controls);
  engine_destroy(engine);

  for (size_t i = 0; i < live.size(); ++i) {
    const int16_t s = static_cast<int16_t>(rendered[44 + 2 * i] | (rendered[45 + 2 * i] << 8));
    // Stops at the first difference, whose index tells where the two part, instead of reporting
    // every sample after it.
    ASSERT_EQ(s, live[i]) << "sample " << i;
  }
}

// Status 2 means the command line was wrong, status 1 that a well-formed request could not be
// carried out. Bad inputs stand in a folder of their own, so the output folder holds one known
// name, `taken`, and any other name there was left by a failed render.
TEST_F(RenderProgram, EveryErrorIsOneLineWithItsStatusAndLeavesNoFile) {
  TempDir other;
  ASSERT_TRUE(other.make("r5vk2_render_in_"));
  const std::string text = other.path + "/notes.wav";
  write_text(text, "these are not sounds\n");
  ASSERT_EQ(mkfifo((other.path + "/pipe.wav").c_str(), 0644), 0);  // read, it would never end
  mkdir((out.path + "/taken").c_str(), 0755);
  const std::string o = out.path + "/x.wav";
  // `message` is the text without the program's name and the line end, which the loop adds;
  // comparing the whole of standard error then proves it is a single line.
  struct ErrorCase {
    Words args;
    int status;
    std::string message;
  };
  const ErrorCase cases[] = {
      {{"--frobnicate", o}, 2, "unknown option --frobnicate"},
      {{"--scene", "SWAMP", o}, 2,
       "unknown scene SWAMP (CLOUD, DUST, TAPE, BLOOM, PULSE, DRIFT or 1 to 6)"},
      {{"--set", "WOBBLE=1", o}, 2, "unknown parameter WOBBLE"},
      {{"--set", "DENSITY=101", o}, 2, "DENSITY=101 is out of range (1 to 100)"},
      {{"--seconds", "0", o}, 2, "--seconds 0 is out of range (above 0, at most 3600)"},
      {{"--sound", "99", o}, 2, "bank sound 99 is out of range (1 to 14)"},
      {{"--dir", data, "--sound", text, o}, 1, "cannot load " + text + ": NOT A WAV FILE"},
      {{"--dir", data, "--sound", other.path + "/gone.wav", o}, 1,
       "cannot load " + other.path + "/gone.wav: CANNOT OPEN FILE"},
      {{"--dir", data, "--sound", other.path, o}, 1, "cannot load " + other.path + ": CANNOT OPEN FILE"},
      {{"--dir", data, "--sound", other.path + "/pipe.wav", o}, 1,
       "cannot load " + other.path + "/pipe.wav: CANNOT OPEN FILE"},
      {{"--dir", data, "--state", other.path + "/gone.cfg", o}, 1,
       "cannot read the state file " + other.path + "/gone.cfg"},
      {{"--dir", data, "--seconds", "1", out.path + "/no/such/folder.wav"}, 1,
       "cannot write " + out.path + "/no/such/folder.wav: No such file or directory"},
      // The whole render is made, then cannot take the name of a folder.
      {{"--dir", data, "--seconds", "1", out.path + "/taken"}, 1,
       "cannot write " + out.path + "/taken: Is a directory"},
  };
  for (const ErrorCase& c : cases) {
    const RunResult r = render(c.args);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_EQ(r.err, "r5vk2-render: " + c.message + "\n");
    EXPECT_EQ(names_in(out.path), (std::vector<std::string>{"taken"})) << c.message;
    // Moving a file onto a folder's name could also have put it inside that folder.
    EXPECT_TRUE(names_in(out.path + "/taken").empty());
  }
}

TEST_F(RenderProgram, UnwritableFolderIsAFailureWithNothingLeft) {
  TempDir locked;
  ASSERT_TRUE(locked.make("r5vk2_render_locked_"));
  // Reading and entering stay allowed, so creating the file is what gets refused.
  ASSERT_EQ(chmod(locked.path.c_str(), 0555), 0);
  ProgramRun run;
  run.program = program_path("r5vk2-render");
  run.args = {"--dir", locked.path, "--seconds", "1", locked.path + "/x.wav"};
  run.uid = NOBODY_UID;  // root would write there all the same
  run.timeout_s = 60;
  const RunResult r = run_program(run);
  // Write permission comes back before the checks, so the folder can be emptied and removed
  // however they turn out.
  chmod(locked.path.c_str(), 0755);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "r5vk2-render: cannot write " + locked.path + "/x.wav: Permission denied\n");
  EXPECT_TRUE(names_in(locked.path).empty());
}

// Waits (up to 60 s) until `dir` holds a name: the render's temporary file once it writes.
bool wait_for_a_name(const std::string& dir) {
  // Up to 6000 looks, 10 ms apart. Any name counts, so the folder must be empty when the render
  // starts.
  for (int i = 0; i < 6000; ++i) {
    if (!names_in(dir).empty()) return true;
    usleep(10000);
  }
  return false;
}

// An hour's render into `out`, stopped by `stop` once its temporary file is there.
RunResult stopped_render(const std::vector<std::string>& first, const std::string& out,
                         const std::string& dir, int signal_number, bool& was_writing) {
  ProgramRun run;
  run.program = program_path("r5vk2-render");
  run.args = first;
  // An hour of sound, so the render is still at work when the signal reaches it.
  run.args.insert(run.args.end(), {"--seconds", "3600", out});
  run.run_ms = 0;
  run.stop = [&](pid_t pid) {
    // The wait comes before the signal: a program stopped before its temporary file exists would
    // leave an empty folder without having cleaned up anything. The signal is sent even when the
    // wait gives up, and `was_writing` then tells the caller.
    was_writing = wait_for_a_name(dir);
    kill(pid, signal_number);
  };
  run.timeout_s = 90;
  return run_program(run);
}

TEST_F(RenderProgram, StoppedBySignalItLeavesNoFile) {
  // Every signal that ends a process by default and that it can catch (not SIGKILL).
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGUSR1, SIGUSR2,
                              SIGPIPE, SIGALRM, SIGXCPU, SIGXFSZ,   SIGPROF, SIGVTALRM,
                              SIGIO,   SIGPWR,  SIGSYS,  SIGABRT,   SIGRTMIN};
  // qemu-user keeps the last real-time signal for itself: a program under it never gets one.
  if (std::string(R5VK2_EMULATOR).empty()) signals.push_back(SIGRTMAX);
  for (int signal_number : signals) {
    bool was_writing = false;
    const RunResult r = stopped_render({"--dir", data}, out.path + "/long.wav", out.path,
                                       signal_number, was_writing);
    // Makes the empty folder below mean something: there was a file, and it went.
    EXPECT_TRUE(was_writing) << strsignal(signal_number);
    // The program must still end by the signal after cleaning up, not turn it into an ordinary
    // exit status.
    EXPECT_EQ(r.status, -1) << strsignal(signal_number) << ": stopped, not finished: " << r.err;
    EXPECT_TRUE(names_in(out.path).empty()) << strsignal(signal_number);
  }

  // A file size limit stops it from its own write, with SIGXFSZ.
  rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // The limit is set on the test process because the program it starts inherits it. Only the soft
  // limit goes down, so it can be raised again without privilege.
  rlimit small = before;
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // 60 s would need about 10.6 million bytes, ten times the limit of 1048576, so a write runs into
  // it partway.
  const RunResult r = render({"--dir", data, "--seconds", "60", out.path + "/big.wav"});
  // Put back before anything is checked, so no later write by the tests is cut short.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  EXPECT_EQ(r.status, -1) << r.err;
  EXPECT_TRUE(names_in(out.path).empty());
}

TEST_F(RenderProgram, LeftoversOfAKilledRenderGoAtTheNextAndNothingElse) {
  bool was_writing = false;
  const std::string x = out.path + "/x.wav";
  // SIGKILL cannot be caught, so the program has no chance to remove its temporary file and one is
  // left for the next render to find.
  stopped_render({"--dir", data}, x, out.path, SIGKILL, was_writing);
  ASSERT_TRUE(was_writing);
  const std::vector<std::string> left = names_in(out.path);
  ASSERT_EQ(left.size(), 1u);
  // The pattern to clean up: a dot, the output's name, another dot and six letters or digits.
  EXPECT_TRUE(std::regex_match(left[0], std::regex("\\.x\\.wav\\.[A-Za-z0-9]{6}"))) << left[0];

  // Names that only look like one, and the temporary file of a render running now (it holds
  // the file locked while it writes), stay.
  const char* const others[] = {".x.wav.abc12",  ".x.wav.abc1234", ".x.wav.ab-123",
                                "x.wav.abc123",  ".y.wav.abc123",  "..x.wav.abc12",
                                ".x.wavXabc123", ".x.wav.abc1\xc3\xa9"};
  // Each name misses the pattern in one way: a suffix of five or seven, a dash in it, no leading
  // dot, another output's name, a doubled dot, an X for the second dot. The last ends in a
  // two-byte character: six bytes, but not six ASCII letters or digits.
  for (const char* name : others) write_text(out.path + "/" + name, "keep\n");
  // This name fits the pattern completely, so the lock alone must keep it.
  const std::string running = out.path + "/.x.wav.Run123";
  write_text(running, "keep\n");
  // The lock belongs to this open descriptor and lasts until it is closed, so it stays open over
  // the render and the checks. O_CLOEXEC keeps the program from inheriting it.
  const int lock = open(running.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  // Beside the file a link leads to, where that render writes.
  TempDir elsewhere;
  ASSERT_TRUE(elsewhere.make("r5vk2_render_target_"));
  write_text(elsewhere.path + "/real.wav", "old\n");
  // Named after the file the link leads to, not after the link: cleaning up by the link's own name
  // would miss it.
  write_text(elsewhere.path + "/.real.wav.Qw3rTy", "stale\n");
  ASSERT_EQ(symlink((elsewhere.path + "/real.wav").c_str(), (out.path + "/link.wav").c_str()), 0);

  const RunResult r = render({"--dir", data, "--seconds", "0.2", x});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st;
  // lstat looks at the name itself, so success would mean something still stands there.
  EXPECT_NE(lstat((out.path + "/" + left[0]).c_str(), &st), 0) << "the leftover is gone";
  EXPECT_EQ(lstat(x.c_str(), &st), 0);
  for (const char* name : others) EXPECT_EQ(read_text(out.path + "/" + name), "keep\n") << name;
  EXPECT_EQ(read_text(running), "keep\n");
  close(lock);

  EXPECT_EQ(render({"--dir", data, "--seconds", "0.2", out.path + "/link.wav"}).status, 0);
  // The stale file is gone and the render's own temporary file has become real.wav.
  EXPECT_EQ(names_in(elsewhere.path), (std::vector<std::string>{"real.wav"}));
}

// What is asked for goes to standard output with status 0 and nothing on standard error, so it can
// be piped. The last case shows that help wins over options and an output name that would
// otherwise start a render.
TEST(RenderAsked, VersionAndHelpOnStandardOutput) {
  struct AskCase { Words args; std::string out; };
  const AskCase cases[] = {
      {{"--version"}, std::string("r5vk2-render ") + R5VK2_VERSION + "\n"},
      {{"--help"}, RENDER_HELP},
      {{"-h"}, RENDER_HELP},
      {{"--seconds", "2", "--help", "o.wav"}, RENDER_HELP},
  };
  for (const AskCase& c : cases) {
    const RunResult r = render(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
  }
  const std::string help = RENDER_HELP;
  // A backward search from position 0 can match only at the very start, so this tests the
  // beginning of the text.
  EXPECT_EQ(help.rfind("usage: r5vk2-render [--dir DATA]", 0), 0u) << help;
  EXPECT_NE(help.find("r5vk2-render --help | --version\n"), std::string::npos) << help;
  // One help case names o.wav, and asking for help must not write it.
  EXPECT_EQ(access("o.wav", F_OK), -1);

  const RunResult empty = render({""});
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.err, "r5vk2-render: the output file has no name\n");
}

// ---- what stands at OUT, as root in a mount namespace with a /dev of its own ----

constexpr const char* OUTER_NAMESPACE = "R5VK2_RENDER_OUTER_MOUNT_NAMESPACE";

// The link's text identifies the mount namespace: processes in the same one read the same text. It
// is empty if the link cannot be read, and callers must take that as not knowing. readlink adds no
// terminator, hence the explicit length.
std::string mount_namespace() {
  char link[128] = "";
  const ssize_t n = readlink("/proc/self/ns/mnt", link, sizeof link - 1);
  return n > 0 ? std::string(link, static_cast<size_t>(n)) : "";
}

// Outside, starts this test again under `unshare -m` and reports how it went there (or skips
// it), then false; inside, mounts a tmpfs of its own on /dev with a null device in it, then
// true. The machine's own /dev is never written.
bool inside_private_dev() {
  // The variable marks the inner run and carries the outer namespace's identity for comparison.
  const char* outer = getenv(OUTER_NAMESPACE);
  if (outer) {
    const std::string own = mount_namespace();
    // Checked before anything is mounted: in the outer namespace the mount would cover the
    // machine's /dev. An identity that cannot be read counts as the same one.
    if (own.empty() || own == outer) {
      ADD_FAILURE() << "not in a mount namespace of its own: /dev is left as it is";
      return false;
    }
    // The tmpfs starts empty, so the null device has to be made by hand as character device 1, 3.
    // MS_NODEV is not among the flags, because that node must work.
    if (mount("r5vk2-dev", "/dev", "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=0755") != 0 ||
        mknod("/dev/null", S_IFCHR | 0666, makedev(1, 3)) != 0) {
      ADD_FAILURE() << "no private /dev: " << strerror(errno);
      return false;
    }
    return true;
  }
  if (geteuid() != 0) {
    // GTEST_SKIP returns from the function it stands in, which must be void, so it sits in a small
    // lambda. The skip is still recorded for the running test, and the false after it makes the
    // caller leave.
    [] { GTEST_SKIP() << "only root can make a device node in a private /dev"; }();
    return false;
  }
  // Tried with a harmless command first, so a system that forbids it skips the test instead of
  // failing it.
  if (system("unshare -m true >/dev/null 2>&1") != 0) {
    [] { GTEST_SKIP() << "unshare -m is unavailable here"; }();
    return false;
  }
  TempDir logs;
  if (!logs.make("r5vk2_render_ns_")) {
    ADD_FAILURE() << "no folder for the log";
    return false;
  }
  // The running test's own name becomes the filter, so the inner run holds this one test.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string emulator = R5VK2_EMULATOR;
  // The single quotes keep spaces in the paths from splitting them in the shell. Under an emulator
  // the test program is started through it.
  const std::string command = "unshare -m " + (emulator.empty() ? "" : "'" + emulator + "' ") +
                              "'" + program_path("r5vk2_tests") + "' --gtest_filter=" +
                              test->test_suite_name() + "." + test->name() + " >'" + logs.path +
                              "/log' 2>&1";
  // Set just for the child. It is removed right after, or the next test to call this here would
  // take itself for the inner run.
  setenv(OUTER_NAMESPACE, mount_namespace().c_str(), 1);
  const int status = system(command.c_str());
  unsetenv(OUTER_NAMESPACE);
  const std::string log = read_text(logs.path + "/log");
  EXPECT_EQ(status, 0) << log;
  // A zero status is not enough: a run whose test was skipped also exits with 0, but it does not
  // report one test passed.
  EXPECT_NE(log.find("[  PASSED  ] 1 test."), std::string::npos) << log;
  // The body has already run inside, so the outer caller must not run it again on the real /dev.
  return false;
}

// Checks the node itself without following links, so a regular file or a link put in its place
// fails. Device 1, 3 is the Linux null device.
bool is_null_device(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
}

// The kind of thing that stands at the path, a link counting as a link; 0 if nothing is there.
mode_t type_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// The target exactly as stored, relative or absolute; empty if the path is not a link.
std::string link_of(const std::string& path) {
  char text[1024];
  const ssize_t n = readlink(path.c_str(), text, sizeof text);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : "";
}

// A renderer that renamed its finished file onto such a path would replace the device, pipe,
// socket or link with a plain file. Every case therefore checks that the kind is unchanged and no
// name was added, beside the message itself.
TEST_F(RenderProgram, OutputThatIsNotARegularFileIsRefusedAndLeftAsItIs) {
  if (!inside_private_dev()) return;
  const std::string folder = out.path + "/folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((out.path + "/pipe.wav").c_str(), 0644), 0);
  const std::string socket_path = out.path + "/socket.wav";
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A socket's path has to fit a small fixed array with its terminator, so a long temporary folder
  // is caught before the copy.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Closing the socket leaves its name in the folder, and the name is what the case needs.
  close(sock);
  ASSERT_EQ(symlink("/dev/null", (out.path + "/null.wav").c_str()), 0);
  ASSERT_EQ(symlink("folder", (out.path + "/folder.wav").c_str()), 0);
  const std::vector<std::string> before = names_in(out.path);

  // `type` is the kind found without following links, so the two links expect S_IFLNK although
  // their messages speak of what they lead to.
  struct RefusedCase {
    std::string out;
    mode_t type;  // what stays there
    const char* why;
  };
  const RefusedCase cases[] = {
      {"/dev/null", S_IFCHR, "not a regular file"},
      {out.path + "/null.wav", S_IFLNK, "not a regular file"},
      {out.path + "/pipe.wav", S_IFIFO, "not a regular file"},
      {out.path + "/socket.wav", S_IFSOCK, "not a regular file"},
      {folder, S_IFDIR, "Is a directory"},
      {out.path + "/folder.wav", S_IFLNK, "Is a directory"},
  };
  for (const RefusedCase& c : cases) {
    const RunResult r = render({"--dir", data, "--seconds", "0.2", c.out});
    EXPECT_EQ(r.status, 1) << c.out;
    EXPECT_EQ(r.err, "r5vk2-render: cannot write " + c.out + ": " + c.why + "\n");
    EXPECT_EQ(type_of(c.out), c.type) << c.out;
    EXPECT_TRUE(is_null_device("/dev/null")) << c.out;
    // A temporary file made beside the null device would show up here.
    EXPECT_EQ(names_in("/dev"), (std::vector<std::string>{"null"})) << c.out;
    EXPECT_EQ(names_in(out.path), before) << c.out;
    EXPECT_TRUE(names_in(folder).empty()) << c.out;
  }
  // The kind alone would not reveal a link that had been remade to lead elsewhere.
  EXPECT_EQ(link_of(out.path + "/null.wav"), "/dev/null");
  EXPECT_EQ(link_of(out.path + "/folder.wav"), "folder");
}

TEST_F(RenderProgram, LinkToAFileKeepsTheLinkAndReplacesTheFile) {
  if (!inside_private_dev()) return;
  TempDir elsewhere;
  ASSERT_TRUE(elsewhere.make("r5vk2_render_target_"));
  const std::string far = elsewhere.path + "/far.wav";
  write_text(out.path + "/near.wav", "old\n");
  write_text(far, "old\n");
  // One relative link and one absolute: "near.wav" has to be resolved from the link's folder, not
  // from the folder the program runs in.
  ASSERT_EQ(symlink("near.wav", (out.path + "/to_near.wav").c_str()), 0);
  ASSERT_EQ(symlink(far.c_str(), (out.path + "/to_far.wav").c_str()), 0);
  struct LinkCase {
    std::string link;
    std::string leads_to;
    std::string file;
  };
  const LinkCase cases[] = {
      {out.path + "/to_near.wav", "near.wav", out.path + "/near.wav"},
      {out.path + "/to_far.wav", far, far},
  };
  // 22050 frames of 4 bytes after the header, 88244 bytes; the old content is 4 bytes, so the size
  // shows the file was replaced.
  const size_t half_second = 44 + 22050 * 4;
  for (const LinkCase& c : cases) {
    const RunResult r = render({"--dir", data, "--seconds", "0.5", c.link});
    EXPECT_EQ(r.status, 0) << r.err;
    // A rename onto the link's own path would have left a regular file here.
    EXPECT_EQ(type_of(c.link), static_cast<mode_t>(S_IFLNK)) << c.link;
    EXPECT_EQ(link_of(c.link), c.leads_to);
    EXPECT_EQ(type_of(c.file), static_cast<mode_t>(S_IFREG)) << c.file;
    EXPECT_EQ(read_all(c.file).size(), half_second) << c.file;
  }
  EXPECT_EQ(names_in(out.path),
            (std::vector<std::string>{"near.wav", "to_far.wav", "to_near.wav"}));
  EXPECT_EQ(names_in(elsewhere.path), (std::vector<std::string>{"far.wav"}));
  // The temporary file is made beside the file, not beside the link: a user who may write
  // only the file's folder renders through a link in a folder of someone else's.
  TempDir locked;
  ASSERT_TRUE(locked.make("r5vk2_render_locked_"));
  const std::string theirs = elsewhere.path + "/theirs";
  ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
  write_text(theirs + "/take.wav", "old\n");
  // The folder has to belong to that user as well as the file, because the temporary file is
  // created in it and renamed there.
  ASSERT_EQ(chown(theirs.c_str(), NOBODY_UID, NOBODY_UID), 0);
  ASSERT_EQ(chown((theirs + "/take.wav").c_str(), NOBODY_UID, NOBODY_UID), 0);
  // The user must be able to pass through the outer folder to reach the one inside.
  ASSERT_EQ(chmod(elsewhere.path.c_str(), 0755), 0);
  ASSERT_EQ(symlink((theirs + "/take.wav").c_str(), (locked.path + "/take.wav").c_str()), 0);
  // The link can still be read and followed, but nothing can be created next to it.
  ASSERT_EQ(chmod(locked.path.c_str(), 0555), 0);
  ProgramRun run;
  run.program = program_path("r5vk2-render");
  run.args = {"--dir", theirs, "--seconds", "0.5", locked.path + "/take.wav"};
  run.uid = NOBODY_UID;
  run.timeout_s = 60;
  const RunResult as_user = run_program(run);
  ASSERT_EQ(chmod(locked.path.c_str(), 0755), 0);
  EXPECT_EQ(as_user.status, 0) << as_user.err;
  EXPECT_EQ(link_of(locked.path + "/take.wav"), theirs + "/take.wav");
  EXPECT_EQ(read_all(theirs + "/take.wav").size(), half_second);
  EXPECT_EQ(names_in(theirs), (std::vector<std::string>{"take.wav"}));

  // A link that leads nowhere has no file to keep: the render takes its place.
  const std::string nowhere = out.path + "/nowhere.wav";
  // The target does not exist, so there is nothing to write through to; afterwards the name itself
  // is a regular file of full length.
  ASSERT_EQ(symlink((elsewhere.path + "/gone.wav").c_str(), nowhere.c_str()), 0);
  EXPECT_EQ(render({"--dir", data, "--seconds", "0.5", nowhere}).status, 0);
  EXPECT_EQ(type_of(nowhere), static_cast<mode_t>(S_IFREG));
  EXPECT_EQ(read_all(nowhere).size(), half_second);
  EXPECT_TRUE(is_null_device("/dev/null"));
}

// Writing over an input would destroy it, so the two are compared before rendering and a match
// counts as a wrong command line, status 2. The match must be by file, not by the text of the
// path: each input is also reached through a symbolic link, and the sound through a hard link.
TEST_F(RenderProgram, OutputThatIsTheSoundOrTheStateFileIsAUsageError) {
  if (!inside_private_dev()) return;
  std::vector<float> samples(BANK_FRAMES, 0.25f);
  const std::string sound = out.path + "/sound.wav";
  ASSERT_EQ(wav_write_bank_file(sound.c_str(), samples.data()), 0);
  const std::string state = out.path + "/state.cfg";
  write_text(state, "scene=2\n");
  ASSERT_EQ(symlink("sound.wav", (out.path + "/sound_link.wav").c_str()), 0);
  // A hard link has no target to resolve. It is a second name for the same file, so comparing
  // resolved paths would miss it.
  ASSERT_EQ(link(sound.c_str(), (out.path + "/sound_hard.wav").c_str()), 0);
  ASSERT_EQ(symlink(state.c_str(), (out.path + "/state_link.cfg").c_str()), 0);
  const std::vector<unsigned char> sound_bytes = read_all(sound);
  const std::vector<std::string> before = names_in(out.path);
  struct SameCase {
    Words args;
    std::string message;
  };
  const SameCase cases[] = {
      {{"--sound", sound, sound}, "the output " + sound + " is the sound " + sound},
      {{"--sound", sound, out.path + "/sound_link.wav"},
       "the output " + out.path + "/sound_link.wav is the sound " + sound},
      {{"--sound", out.path + "/sound_link.wav", sound},
       "the output " + sound + " is the sound " + out.path + "/sound_link.wav"},
      {{"--sound", sound, out.path + "/sound_hard.wav"},
       "the output " + out.path + "/sound_hard.wav is the sound " + sound},
      {{"--state", state, state}, "the output " + state + " is the state file " + state},
      {{"--state", state, "--sound", "3", out.path + "/state_link.cfg"},
       "the output " + out.path + "/state_link.cfg is the state file " + state},
  };
  for (const SameCase& c : cases) {
    // The fixed options come first and the case's own follow, since the output must be the last
    // word.
    Words args = {"--dir", data, "--seconds", "0.2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = render(args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.err, "r5vk2-render: " + c.message + "\n");
    // The bytes are compared with those read before the first case, so even a partial overwrite
    // would show.
    EXPECT_TRUE(read_all(sound) == sound_bytes) << c.message;
    EXPECT_EQ(read_text(state), "scene=2\n") << c.message;
    EXPECT_EQ(names_in(out.path), before) << c.message;
  }
}

TEST_F(RenderProgram, SetReachesItsParameterAfterTheScene) {
  const Words base = {"--dir", data, "--seconds", "2"};
  // Returns a copy of the base with the extra words added, leaving the base as it was for the next
  // call.
  auto with = [&](Words extra) {
    Words all = base;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  const std::vector<unsigned char> plain = bytes_of(base, "plain.wav");
  // SIZE starts at 380: setting it there changes nothing, to the bit.
  EXPECT_TRUE(plain == bytes_of(with({"--set", "SIZE=380"}), "same.wav"));
  // A scene sets SIZE too (DUST: 18); the --set comes after it wherever it is written.
  const std::vector<unsigned char> dust = bytes_of(with({"--scene", "DUST"}), "dust.wav");
  const std::vector<unsigned char> set_after =
      bytes_of(with({"--scene", "DUST", "--set", "SIZE=380"}), "after.wav");
  const std::vector<unsigned char> set_before =
      bytes_of(with({"--set", "SIZE=380", "--scene", "DUST"}), "before.wav");
  // Shows that SIZE can be heard in this scene; without it the equality below could hold for a
  // setting that does nothing.
  EXPECT_FALSE(dust == set_after);
  EXPECT_TRUE(set_after == set_before);
  // FILTER at its lowest (a 220 Hz low-pass instead of 5.2 kHz) takes the highs out.
  const std::vector<unsigned char> dark = bytes_of(with({"--set", "FILTER=0.05"}), "dark.wav");
  const double bright_plain = brightness(left_samples(plain));
  const double bright_dark = brightness(left_samples(dark));
  EXPECT_GT(bright_plain, 0.0);
  // The measure does not depend on loudness, so a filter that merely made the sound quieter would
  // not pass.
  EXPECT_LT(bright_dark, 0.3 * bright_plain) << bright_dark << " vs " << bright_plain;
}

TEST_F(RenderProgram, RendersAUserWavAndNoCueSound) {
  TempDir sounds;
  ASSERT_TRUE(sounds.make("r5vk2_render_wav_"));
  std::vector<float> samples(BANK_FRAMES, 0.0f);
  const std::string silent = sounds.path + "/silent.wav";
  ASSERT_EQ(wav_write_bank_file(silent.c_str(), samples.data()), 0);
  // A square wave that changes sign every 50 frames: a period of 100, which is 441 Hz.
  for (int i = 0; i < BANK_FRAMES; ++i) samples[i] = 0.5f * ((i / 50) % 2 ? 1.0f : -1.0f);
  const std::string square = sounds.path + "/square.wav";
  ASSERT_EQ(wav_write_bank_file(square.c_str(), samples.data()), 0);

  // Grains of silence through the effects are exact silence; any cue would show.
  const std::vector<unsigned char> quiet = bytes_of({"--sound", silent, "--seconds", "2"}, "q.wav");
  ASSERT_EQ(quiet.size(), 44u + 2u * RATE * 4u);
  for (int s : left_samples(quiet)) ASSERT_EQ(s, 0);
  // Goes over the raw bytes as well, which covers the right channel that the line above does not
  // see.
  for (size_t at = 44; at < quiet.size(); ++at) ASSERT_EQ(quiet[at], 0) << at;

  const std::vector<unsigned char> loud = bytes_of({"--sound", square, "--seconds", "2"}, "l.wav");
  int loudest = 0;
  for (int s : left_samples(loud)) loudest = std::max(loudest, std::abs(s));
  EXPECT_GT(loudest, 1000);
  // The same length from the default sound: equal bytes would mean the given file had been
  // ignored.
  EXPECT_FALSE(loud == bytes_of({"--dir", data, "--seconds", "2"}, "bank.wav"));
}

// Level against a full scale of 32768: a steady 16384 gives about -6 dB. The list must not be
// empty, and pure silence comes out as minus infinity.
double rms_db(const std::vector<int>& x) {
  double energy = 0.0;
  for (int v : x) energy += static_cast<double>(v) * v;
  return 10.0 * log10(energy / x.size() / (32768.0 * 32768.0));
}

// Two squares alike in everything but amplitude are rendered the same way. If loading brings
// sounds to a common level, their outputs match although the files are far apart.
TEST_F(RenderProgram, AUserWavIsLevelledAsItLoads) {
  TempDir sounds;
  ASSERT_TRUE(sounds.make("r5vk2_render_level_"));
  std::vector<float> samples(BANK_FRAMES, 0.0f);
  double levels[2] = {0.0, 0.0};
  const float amplitudes[2] = {0.5f, 0.02f};  // 28 dB apart
  for (int f = 0; f < 2; ++f) {
    for (int i = 0; i < BANK_FRAMES; ++i) samples[i] = amplitudes[f] * ((i / 50) % 2 ? 1.0f : -1.0f);
    const std::string path = sounds.path + "/square" + std::to_string(f) + ".wav";
    ASSERT_EQ(wav_write_bank_file(path.c_str(), samples.data()), 0);
    const std::vector<int> left =
        left_samples(bytes_of({"--sound", path, "--seconds", "3"}, std::to_string(f) + ".wav"));
    // The first second is left out, so the way the sound builds up does not count; two seconds
    // remain.
    levels[f] = rms_db(std::vector<int>(left.begin() + RATE, left.end()));
  }
  // Rules out that the two agree because both are nearly silent.
  EXPECT_GT(levels[0], -30.0);
  EXPECT_NEAR(levels[1], levels[0], 0.5);
}

// The same sound is rendered from the shared bank and from an empty data folder. Equal bytes show
// that the sound made in memory is the one in the file, and the empty listing that it was not
// saved on the way.
TEST_F(RenderProgram, MissingBankSoundIsMadeInMemoryAndNothingIsWritten) {
  TempDir empty;
  ASSERT_TRUE(empty.make("r5vk2_render_empty_"));
  const Words sound = {"--sound", "5", "--seconds", "2"};
  Words from_bank = {"--dir", data};
  Words from_nothing = {"--dir", empty.path};
  from_bank.insert(from_bank.end(), sound.begin(), sound.end());
  from_nothing.insert(from_nothing.end(), sound.begin(), sound.end());
  const std::vector<unsigned char> made = bytes_of(from_nothing, "made.wav");
  EXPECT_TRUE(made == bytes_of(from_bank, "read.wav"));
  EXPECT_TRUE(names_in(empty.path).empty());
  // The state's bank sound (preset 4 is sound 5) is found the same way.
  const std::string state = out.path + "/state.cfg";
  write_text(state, "preset=4\n");
  EXPECT_TRUE(made == bytes_of({"--dir", empty.path, "--state", state, "--seconds", "2"}, "st.wav"));
  EXPECT_TRUE(names_in(empty.path).empty());
}

TEST_F(RenderProgram, WithoutDirItPlaysTheBankBesideItself) {
  // A copy of the renderer in a folder whose bank sound 1 is silence: it plays
  // that, where a bank found anywhere else (or made in memory) would sound.
  TempDir beside;
  ASSERT_TRUE(beside.make("r5vk2_render_beside_"));
  ASSERT_EQ(mkdir((beside.path + "/bank").c_str(), 0755), 0);
  std::vector<float> samples(BANK_FRAMES, 0.0f);
  char path[1024];
  // Bank sounds are counted from 0 here, so this is the file of sound 1.
  bank_file_path(path, sizeof path, beside.path.c_str(), 0);
  ASSERT_EQ(wav_write_bank_file(path, samples.data()), 0);
  const std::string copy = beside.path + "/r5vk2-render";
  // cp carries the execute permission over to the copy.
  ASSERT_EQ(system(("cp '" + program_path("r5vk2-render") + "' '" + copy + "'").c_str()), 0);
  ProgramRun run;
  run.program = copy;
  // No --dir, so the program has to find the bank from its own location.
  run.args = {"--sound", "1", "--seconds", "1", out.path + "/beside.wav"};
  run.timeout_s = 60;
  const RunResult r = run_program(run);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<unsigned char> wav = read_all(out.path + "/beside.wav");
  ASSERT_EQ(wav.size(), 44u + 1u * RATE * 4u);
  for (int v : left_samples(wav)) ASSERT_EQ(v, 0);
  // And the bank it played is the folder's own: sound 1 elsewhere is not silent.
  int loudest = 0;
  for (int v : left_samples(bytes_of({"--dir", data, "--sound", "1", "--seconds", "1"}, "b.wav")))
    loudest = std::max(loudest, std::abs(v));
  EXPECT_GT(loudest, 1000);
}

// The same passage at both widths: first the 24-bit header field by field, then each sample
// against its 16-bit twin, and last the file through the loader.
TEST_F(RenderProgram, TwentyFourBitsHoldTheSameSoundFinerAndLoad) {
  const Words args = {"--dir", data, "--scene", "BLOOM", "--seconds", "1.5"};
  Words args24 = args;
  args24.insert(args24.end(), {"--bits", "24"});
  const std::vector<unsigned char> w16 = bytes_of(args, "16.wav");
  const std::vector<unsigned char> w24 = bytes_of(args24, "24.wav");
  const uint32_t frames = 66150;  // 1.5 s
  ASSERT_EQ(w16.size(), 44u + frames * 4u);
  ASSERT_EQ(w24.size(), 44u + frames * 6u);
  // Header numbers are stored low byte first, and a 32-bit one is built from two halves: bytes 44
  // AC 00 00 read as 0xAC44, which is 44100.
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(w24[at] | (w24[at + 1] << 8)); };
  auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
  // The RIFF size leaves out its own first 8 bytes: 36 of header and 396900 of sound, 396936.
  EXPECT_EQ(u32(4), 36u + frames * 6u);
  EXPECT_EQ(u16(20), 1u);   // integer PCM
  EXPECT_EQ(u16(22), 2u);   // stereo
  EXPECT_EQ(u32(24), 44100u);
  // Bytes a second: a frame is now two samples of 3 bytes.
  EXPECT_EQ(u32(28), 44100u * 6u);
  EXPECT_EQ(u16(32), 6u);
  EXPECT_EQ(u16(34), 24u);
  EXPECT_EQ(u32(40), frames * 6u);

  // Each 24-bit sample is the 16-bit one with eight more bits: the same value within a 16-bit step.
  int finer = 0;
  // Counts samples, not frames, so both channels are compared.
  for (uint32_t i = 0; i < 2 * frames; ++i) {
    const int16_t s16 = static_cast<int16_t>(w16[44 + 2 * i] | (w16[45 + 2 * i] << 8));
    // The three bytes go into the top of a 32-bit word, so the shift back by 8 carries the sign
    // down: FF FF FF becomes 0xFFFFFF00 and then -1.
    const uint32_t raw = static_cast<uint32_t>(w24[44 + 3 * i] << 8) | (w24[45 + 3 * i] << 16) |
                         (static_cast<uint32_t>(w24[46 + 3 * i]) << 24);
    const int32_t s24 = static_cast<int32_t>(raw) >> 8;
    // Each value is divided by its own full scale first. The limit is a hair over one 16-bit step,
    // which leaves room for rounding.
    ASSERT_NEAR(s24 / 8388607.0, s16 / 32767.0, 1.01 / 32767.0) << "sample " << i;
    // A 16-bit value merely padded with a zero byte is a multiple of 256, so the others carry
    // detail that 16 bits cannot hold.
    if (s24 % 256 != 0) ++finer;
  }
  // More than half of the 132300 samples must have such detail.
  EXPECT_GT(finer, static_cast<int>(frames));

  // The project's own reader takes it.
  EngineState* engine = engine_create();
  ControlState* controls = control_state_new(".", engine);
  // On failure the loader's own status text tells why.
  ASSERT_EQ(wav_load(*controls, (out.path + "/24.wav").c_str(), "24"), 0) << controls->status.text;
  ASSERT_NE(engine->current_sample, nullptr);
  EXPECT_EQ(engine->current_sample->frame_count, frames);
  EXPECT_EQ(engine->current_sample->channels, 2);
  EXPECT_EQ(engine->current_sample->sample_rate, 44100);
  control_state_delete(controls);
  engine_destroy(engine);
}

}  // namespace
