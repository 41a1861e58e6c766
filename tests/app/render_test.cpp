// The offline renderer: its command line in process, the rest as the built
// program run the way a user runs it.
#include "app/render.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/control_state.h"
#include "engine/audio_device.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "sources/sample_library.h"
#include "sources/wav_reader.h"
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

int parse(const Words& words, Parsed& parsed, std::string& error) {
  parsed.words = {"r5vk2-render"};
  parsed.words.insert(parsed.words.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& w : parsed.words) argv.push_back(w.data());
  argv.push_back(nullptr);
  char text[RENDER_ERROR_CAPACITY];
  const int status = render_parse_args(static_cast<int>(parsed.words.size()), argv.data(),
                                       parsed.args, text, sizeof text);
  error = text;
  return status;
}

struct ParseError {
  Words words;
  const char* message;
};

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
      {{}, usage.c_str()},
      {{"--dir", "data"}, usage.c_str()},
  };
  for (const ParseError& c : cases) {
    Parsed parsed;
    std::string error;
    EXPECT_EQ(parse(c.words, parsed, error), RENDER_BAD_USAGE) << c.message;
    EXPECT_EQ(error, c.message);
  }
}

TEST(RenderArgs, DefaultsAndEveryOption) {
  Parsed parsed;
  const RenderArgs& args = parsed.args;
  std::string error;
  ASSERT_EQ(parse({"out.wav"}, parsed, error), RENDER_OK) << error;
  EXPECT_EQ(args.data_dir, nullptr);
  EXPECT_EQ(args.state_path, nullptr);
  EXPECT_EQ(args.scene, -1);
  EXPECT_EQ(args.bank_sound, -1);
  EXPECT_EQ(args.sound_path, nullptr);
  EXPECT_EQ(args.set_count, 0);
  EXPECT_EQ(args.seconds, 10.0);
  EXPECT_EQ(args.bits, 16);
  EXPECT_STREQ(args.out_path, "out.wav");
  EXPECT_EQ(args.help, 0);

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
  EXPECT_EQ(args.sets[0].param, 13);
  EXPECT_EQ(args.sets[0].value, 0.5f);
  EXPECT_EQ(args.sets[1].param, 3);
  EXPECT_EQ(args.sets[1].value, -12.0f);
  EXPECT_EQ(args.seconds, 2.5);
  EXPECT_EQ(args.bits, 24);

  struct SceneCase { const char* text; int scene; };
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
  EXPECT_EQ(args.sets[0].value, 5.0f);
  EXPECT_EQ(args.sets[1].value, 1000.0f);
  EXPECT_EQ(args.sets[2].value, -1.0f);
  EXPECT_EQ(args.seconds, 3600.0);

  ASSERT_EQ(parse({"--help"}, parsed, error), RENDER_OK);
  EXPECT_EQ(args.help, 1);
}

// ---- the built program ----

constexpr int RATE = 44100;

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
    left.push_back(static_cast<int16_t>(wav[at] | (wav[at + 1] << 8)));
  }
  return left;
}

// The share of a signal's energy in its frame-to-frame differences: larger
// the more high frequencies it holds.
double brightness(const std::vector<int>& x) {
  double energy = 0.0, change = 0.0;
  for (size_t i = 1; i < x.size(); ++i) {
    energy += static_cast<double>(x[i]) * x[i];
    const double d = x[i] - x[i - 1];
    change += d * d;
  }
  return energy > 0.0 ? change / energy : 0.0;
}

class RenderProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(out.make("r5vk2_render_"));
    data = bank_data_dir();
  }
  // Renders `args` into OUT (the last argument) and returns its bytes.
  std::vector<unsigned char> bytes_of(Words args, const std::string& name) {
    const std::string path = out.path + "/" + name;
    args.push_back(path);
    const RunResult r = render(args);
    EXPECT_EQ(r.status, 0) << r.err;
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
  ASSERT_EQ(first.size(), 44u + 3u * RATE * 4u);
  EXPECT_TRUE(first == second);
  int loudest = 0;
  for (int s : left_samples(first)) loudest = std::max(loudest, std::abs(s));
  EXPECT_GT(loudest, 1000);
  // Only OUT is written: no temporary file stays, nothing else appears.
  EXPECT_EQ(names_in(out.path), (std::vector<std::string>{"a.wav", "b.wav"}));
}

// What the live program does after start-up when START is pressed and
// nothing else: the engine driven by hand through the device callback.
TEST_F(RenderProgram, IsTheLiveEngineFromTheStartPress) {
  const std::vector<unsigned char> rendered =
      bytes_of({"--dir", data, "--sound", "12", "--seconds", "1"}, "r.wav");
  ASSERT_EQ(rendered.size(), 44u + RATE * 4u);

  EngineState* engine = engine_create();
  ControlState* controls = control_state_new(data.c_str(), engine);
  ASSERT_EQ(audio_callback_prepare(engine, 1024), 0);
  // The bank sound as the instrument restores it at start-up, at its gain.
  sample_library_restore(*controls, "", 11);
  ASSERT_NE(engine->current_sample, nullptr);
  controls->started = 1;
  engine_exchange(*controls);
  std::vector<int16_t> live(2 * RATE);
  for (int done = 0; done < RATE; done += 1024) {
    const int n = RATE - done < 1024 ? RATE - done : 1024;
    audio_callback(nullptr, reinterpret_cast<uint8_t*>(live.data() + 2 * done), 4 * n);
  }
  audio_device_free_scratch();
  control_state_delete(controls);
  engine_destroy(engine);

  for (size_t i = 0; i < live.size(); ++i) {
    const int16_t s = static_cast<int16_t>(rendered[44 + 2 * i] | (rendered[45 + 2 * i] << 8));
    ASSERT_EQ(s, live[i]) << "sample " << i;
  }
}

TEST_F(RenderProgram, EveryErrorIsOneLineWithItsStatusAndLeavesNoFile) {
  TempDir other;
  ASSERT_TRUE(other.make("r5vk2_render_in_"));
  const std::string text = other.path + "/notes.wav";
  write_text(text, "these are not sounds\n");
  ASSERT_EQ(mkfifo((other.path + "/pipe.wav").c_str(), 0644), 0);  // read, it would never end
  mkdir((out.path + "/taken").c_str(), 0755);
  const std::string o = out.path + "/x.wav";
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
    EXPECT_TRUE(names_in(out.path + "/taken").empty());
  }
}

TEST_F(RenderProgram, UnwritableFolderIsAFailureWithNothingLeft) {
  TempDir locked;
  ASSERT_TRUE(locked.make("r5vk2_render_locked_"));
  ASSERT_EQ(chmod(locked.path.c_str(), 0555), 0);
  ProgramRun run;
  run.program = program_path("r5vk2-render");
  run.args = {"--dir", locked.path, "--seconds", "1", locked.path + "/x.wav"};
  run.uid = NOBODY_UID;  // root would write there all the same
  run.timeout_s = 60;
  const RunResult r = run_program(run);
  chmod(locked.path.c_str(), 0755);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "r5vk2-render: cannot write " + locked.path + "/x.wav: Permission denied\n");
  EXPECT_TRUE(names_in(locked.path).empty());
}

TEST_F(RenderProgram, StoppedBySignalItLeavesNoFile) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    ProgramRun run;
    run.program = program_path("r5vk2-render");
    run.args = {"--dir", data, "--seconds", "3600", out.path + "/long.wav"};
    run.run_ms = 300;  // well inside the hour, which takes several seconds to render
    run.stop_signal = signal_number;
    const RunResult r = run_program(run);
    EXPECT_EQ(r.status, -1) << "it was stopped, not finished: " << r.err;
    EXPECT_TRUE(names_in(out.path).empty()) << signal_number;
  }
}

TEST_F(RenderProgram, SetReachesItsParameterAfterTheScene) {
  const Words base = {"--dir", data, "--seconds", "2"};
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
  EXPECT_FALSE(dust == set_after);
  EXPECT_TRUE(set_after == set_before);
  // FILTER at its lowest (a 220 Hz low-pass instead of 5.2 kHz) takes the highs out.
  const std::vector<unsigned char> dark = bytes_of(with({"--set", "FILTER=0.05"}), "dark.wav");
  const double bright_plain = brightness(left_samples(plain));
  const double bright_dark = brightness(left_samples(dark));
  EXPECT_GT(bright_plain, 0.0);
  EXPECT_LT(bright_dark, 0.3 * bright_plain) << bright_dark << " vs " << bright_plain;
}

TEST_F(RenderProgram, RendersAUserWavAndNoCueSound) {
  TempDir sounds;
  ASSERT_TRUE(sounds.make("r5vk2_render_wav_"));
  std::vector<float> samples(BANK_FRAMES, 0.0f);
  const std::string silent = sounds.path + "/silent.wav";
  ASSERT_EQ(wav_write_bank_file(silent.c_str(), samples.data()), 0);
  for (int i = 0; i < BANK_FRAMES; ++i) samples[i] = 0.5f * ((i / 50) % 2 ? 1.0f : -1.0f);
  const std::string square = sounds.path + "/square.wav";
  ASSERT_EQ(wav_write_bank_file(square.c_str(), samples.data()), 0);

  // Grains of silence through the effects are exact silence; any cue would show.
  const std::vector<unsigned char> quiet = bytes_of({"--sound", silent, "--seconds", "2"}, "q.wav");
  ASSERT_EQ(quiet.size(), 44u + 2u * RATE * 4u);
  for (int s : left_samples(quiet)) ASSERT_EQ(s, 0);
  for (size_t at = 44; at < quiet.size(); ++at) ASSERT_EQ(quiet[at], 0) << at;

  const std::vector<unsigned char> loud = bytes_of({"--sound", square, "--seconds", "2"}, "l.wav");
  int loudest = 0;
  for (int s : left_samples(loud)) loudest = std::max(loudest, std::abs(s));
  EXPECT_GT(loudest, 1000);
  EXPECT_FALSE(loud == bytes_of({"--dir", data, "--seconds", "2"}, "bank.wav"));
}

double rms_db(const std::vector<int>& x) {
  double energy = 0.0;
  for (int v : x) energy += static_cast<double>(v) * v;
  return 10.0 * log10(energy / x.size() / (32768.0 * 32768.0));
}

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
    levels[f] = rms_db(std::vector<int>(left.begin() + RATE, left.end()));
  }
  EXPECT_GT(levels[0], -30.0);
  EXPECT_NEAR(levels[1], levels[0], 0.5);
}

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

TEST_F(RenderProgram, TwentyFourBitsHoldTheSameSoundFinerAndLoad) {
  const Words args = {"--dir", data, "--scene", "BLOOM", "--seconds", "1.5"};
  Words args24 = args;
  args24.insert(args24.end(), {"--bits", "24"});
  const std::vector<unsigned char> w16 = bytes_of(args, "16.wav");
  const std::vector<unsigned char> w24 = bytes_of(args24, "24.wav");
  const uint32_t frames = 66150;  // 1.5 s
  ASSERT_EQ(w16.size(), 44u + frames * 4u);
  ASSERT_EQ(w24.size(), 44u + frames * 6u);
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(w24[at] | (w24[at + 1] << 8)); };
  auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
  EXPECT_EQ(u32(4), 36u + frames * 6u);
  EXPECT_EQ(u16(20), 1u);   // integer PCM
  EXPECT_EQ(u16(22), 2u);   // stereo
  EXPECT_EQ(u32(24), 44100u);
  EXPECT_EQ(u32(28), 44100u * 6u);
  EXPECT_EQ(u16(32), 6u);
  EXPECT_EQ(u16(34), 24u);
  EXPECT_EQ(u32(40), frames * 6u);

  // Each 24-bit sample is the 16-bit one with eight more bits: the same value within a 16-bit step.
  int finer = 0;
  for (uint32_t i = 0; i < 2 * frames; ++i) {
    const int16_t s16 = static_cast<int16_t>(w16[44 + 2 * i] | (w16[45 + 2 * i] << 8));
    const uint32_t raw = static_cast<uint32_t>(w24[44 + 3 * i] << 8) | (w24[45 + 3 * i] << 16) |
                         (static_cast<uint32_t>(w24[46 + 3 * i]) << 24);
    const int32_t s24 = static_cast<int32_t>(raw) >> 8;
    ASSERT_NEAR(s24 / 8388607.0, s16 / 32767.0, 1.01 / 32767.0) << "sample " << i;
    if (s24 % 256 != 0) ++finer;
  }
  EXPECT_GT(finer, static_cast<int>(frames));

  // The project's own reader takes it.
  EngineState* engine = engine_create();
  ControlState* controls = control_state_new(".", engine);
  ASSERT_EQ(wav_load(*controls, (out.path + "/24.wav").c_str(), "24"), 0) << controls->status.text;
  ASSERT_NE(engine->current_sample, nullptr);
  EXPECT_EQ(engine->current_sample->frame_count, frames);
  EXPECT_EQ(engine->current_sample->channels, 2);
  EXPECT_EQ(engine->current_sample->sample_rate, 44100);
  control_state_delete(controls);
  engine_destroy(engine);
}

}  // namespace
