// r5vk2-render --midi: a Standard MIDI File played through the note path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "sources/wav_writer.h"
#include "tests/support/file_bytes.h"
#include "tests/support/program_run.h"
#include "tests/support/smf_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

// Converts the windows below from seconds to frame indexes; 0.5 s is frame 22050.
constexpr int RATE = 44100;

// Each test renders a song with a known sound and a plain state, then measures the WAV that comes
// out. SetUp must have written the two inputs before render() names them on the command line;
// song() adds the MIDI file and left() reads the result back. With a pure tone and the effects at
// zero, pitch and level in the output follow from the song's events.
struct RenderMidi : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    ASSERT_TRUE(dir.make("r5vk2_render_midi_"));
    std::vector<float> sine(BANK_FRAMES);
    // Note 60 plays the sound at its own pitch, so 400 Hz is the reference for the pitches
    // expected below.
    for (int i = 0; i < BANK_FRAMES; ++i) sine[i] = 0.4f * sinf(6.2831853f * 400.0f * i / RATE);
    ASSERT_EQ(wav_write_bank_file((dir.path + "/sine.wav").c_str(), sine.data()), 0);
    // The drone off, no random pitch, no effect that adds partials or tails of its own.
    write_text(dir.path + "/state.cfg",
               "latch=0\np.JITTER=0\np.SIZE=200\np.DRIVE=0\np.32-BIT=0\np.FILTER=1\np.RESO=0\n"
               "p.REVERB=0\np.ECHO=0\np.SHIMMER=0\n");
  }
  std::string song(const std::string& name, const SmfBytes& bytes) {
    const std::string path = dir.path + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
  }
  // `more` goes in before the output path, which stays the last argument.
  RunResult render(const std::string& midi, const std::string& out, std::vector<std::string> more = {}) {
    ProgramRun run;
    run.program = program_path("r5vk2-render");
    run.args = {"--state", dir.path + "/state.cfg", "--sound", dir.path + "/sine.wav", "--midi", midi};
    run.args.insert(run.args.end(), more.begin(), more.end());
    run.args.push_back(dir.path + "/" + out);
    run.timeout_s = 120;
    return run_program(run);
  }
  std::vector<double> left(const std::string& out) {
    const std::vector<unsigned char> wav = read_all(dir.path + "/" + out);
    std::vector<double> x;
    // A frame is two 16-bit samples, low byte first, and the left one leads. The cast restores the
    // sign: bytes 00 80 make 0x8000, which is -32768.
    for (size_t at = 44; at + 4 <= wav.size(); at += 4) x.push_back(static_cast<int16_t>(wav[at] | (wav[at + 1] << 8)));
    return x;
  }
};

// Divides by the length of the window, not by the samples found in it, so a window that runs past
// the end reads quieter. The window must span at least one frame.
double rms(const std::vector<double>& x, double from_s, double to_s) {
  double sum = 0.0;
  const size_t a = static_cast<size_t>(from_s * RATE), b = static_cast<size_t>(to_s * RATE);
  for (size_t i = a; i < b && i < x.size(); ++i) sum += x[i] * x[i];
  return sqrt(sum / static_cast<double>(b - a));
}

// Correlates the window with a cosine and a sine at each whole hertz from 300 to 900 and returns
// the strongest. Summing both squares makes the result independent of phase. The window must lie
// inside x, as the indexes are not checked here.
double peak_hz(const std::vector<double>& x, double from_s, double to_s) {
  const size_t a = static_cast<size_t>(from_s * RATE), b = static_cast<size_t>(to_s * RATE);
  // Below any possible power, so 300 Hz is taken first and is also the answer for silence.
  double best = 0.0, best_power = -1.0;
  for (double f = 300.0; f <= 900.0; f += 1.0) {
    double re = 0.0, im = 0.0;
    for (size_t i = a; i < b; ++i) {
      re += x[i] * cos(2.0 * M_PI * f * (i - a) / RATE);
      im += x[i] * sin(2.0 * M_PI * f * (i - a) / RATE);
    }
    if (re * re + im * im > best_power) {
      best_power = re * re + im * im;
      best = f;
    }
  }
  return best;
}

// 120 beats a minute at 480 ticks a beat: 960 ticks a second.
SmfBytes two_notes(int velocity, const std::vector<std::pair<uint32_t, SmfBytes>>& extra = {}) {
  // Times are ticks since the previous event: the first note sounds from 0 to 1.5 s, the second
  // from 2.0 s (1440 + 480 = 1920 ticks) to 3.5 s.
  std::vector<std::pair<uint32_t, SmfBytes>> events = {
      {0, {0x90, 60, uint8_t(velocity)}},   {1440, {0x80, 60, 0}},
      {480, {0x90, 67, uint8_t(velocity)}}, {1440, {0x80, 67, 0}}};
  return smf_join({smf_header(1, 2, 480), smf_track({{0, smf_tempo(500000)}}), smf_track(events), smf_track(extra)});
}

TEST_F(RenderMidi, NotesSoundAtTheirPitchForTheSongsLengthAndTheSameEveryTime) {
  const std::string midi = song("two.mid", two_notes(100));
  const RunResult r = render(midi, "a.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<double> x = left("a.wav");
  // The last event at 3.5 s, then 3 s of tail.
  EXPECT_EQ(x.size(), static_cast<size_t>(6.5 * RATE));
  const double fifth = 400.0 * pow(2.0, 7.0 / 12.0);
  // Both windows lie well inside their note. One percent is far less than a semitone (about 6%),
  // so a neighbouring note would fail.
  EXPECT_NEAR(peak_hz(x, 0.5, 1.0), 400.0, 400.0 * 0.01);
  EXPECT_NEAR(peak_hz(x, 2.5, 3.0), fifth, fifth * 0.01);
  // Released, its grains finish and no new one starts.
  EXPECT_GT(rms(x, 0.5, 1.0), 300.0);
  // From 0.4 s after the release up to the second note's start; one percent is 40 dB down.
  EXPECT_LT(rms(x, 1.9, 2.0), rms(x, 0.5, 1.0) * 0.01);
  EXPECT_LT(rms(x, 4.5, 6.5), rms(x, 2.5, 3.0) * 0.01);

  ASSERT_EQ(render(midi, "b.wav").status, 0);
  EXPECT_TRUE(read_all(dir.path + "/a.wav") == read_all(dir.path + "/b.wav"));
  // An explicit length wins over the song's own, even though it ends where the second note begins.
  ASSERT_EQ(render(midi, "c.wav", {"--seconds", "2"}).status, 0);
  EXPECT_EQ(left("c.wav").size(), static_cast<size_t>(2 * RATE));
}

TEST_F(RenderMidi, VelocityPedalAndKnobControllersFromTheFile) {
  ASSERT_EQ(render(song("loud.mid", two_notes(120)), "loud.wav").status, 0);
  ASSERT_EQ(render(song("soft.mid", two_notes(30)), "soft.wav").status, 0);
  const double loud = rms(left("loud.wav"), 0.5, 1.0), soft = rms(left("soft.wav"), 0.5, 1.0);
  EXPECT_LT(soft, loud * 0.5);
  EXPECT_GT(soft, 0.0);

  // The pedal from 0.1 s to 3.2 s holds the first note past its release at 1.5 s.
  const std::string held = song("held.mid", two_notes(100, {{96, {0xB0, 64, 127}}, {2976, {0xB0, 64, 0}}}));
  ASSERT_EQ(render(held, "held.wav").status, 0);
  const std::vector<double> x = left("held.wav");
  // The key went up at 1.5 s and the next note starts at 2.0 s, so what sounds here is held by the
  // pedal.
  EXPECT_GT(rms(x, 1.7, 2.0), 300.0);
  EXPECT_NEAR(peak_hz(x, 1.7, 2.0), 400.0, 4.0);
  EXPECT_LT(rms(x, 4.5, 6.5), 30.0);

  // PITCH by CC 23 at 76: 76/127 of -24..+24 is +4.7, whole semitones only: +5.
  const std::string bent = song("knob.mid", two_notes(100, {{0, {0xB3, 23, 76}}}));
  ASSERT_EQ(render(bent, "knob.wav").status, 0);
  // 533.9 Hz. Without the rounding, +4.72 semitones would give 525.5 Hz, outside the one percent
  // allowed. The controller comes on another channel than the notes and still has to reach them.
  const double up = 400.0 * pow(2.0, 5.0 / 12.0);
  EXPECT_NEAR(peak_hz(left("knob.wav"), 0.5, 1.0), up, up * 0.01);
}

TEST_F(RenderMidi, AProgramChangeRecallsAPresetOfTheDataFolder) {
  // Preset 2 holds the same sine an octave up; program change 1 at 1.0 s recalls it.
  mkdir((dir.path + "/samples").c_str(), 0755);
  mkdir((dir.path + "/presets").c_str(), 0755);
  ASSERT_EQ(rename((dir.path + "/sine.wav").c_str(), (dir.path + "/samples/sine.wav").c_str()), 0);
  write_text(dir.path + "/presets/2.cfg",
             "scene=0\nlatch=0\nsample=sine\np.PITCH=12\np.JITTER=0\np.SIZE=200\np.DRIVE=0\n"
             "p.32-BIT=0\np.FILTER=1\np.RESO=0\np.REVERB=0\np.ECHO=0\np.SHIMMER=0\n");
  // No tempo event, so the MIDI default of 120 beats a minute applies and 960 ticks are again one
  // second. The note is held from 0 to 3.0 s, across the program change.
  const SmfBytes file = smf_join({smf_header(0, 1, 480),
                                  smf_track({{0, {0x90, 60, 100}}, {960, {0xC0, 1}}, {1920, {0x80, 60, 0}}})});
  ProgramRun run;
  run.program = program_path("r5vk2-render");
  run.args = {"--dir", dir.path, "--state", dir.path + "/state.cfg", "--sound",
              dir.path + "/samples/sine.wav", "--midi", song("program.mid", file), dir.path + "/p.wav"};
  const RunResult r = run_program(run);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<double> x = left("p.wav");
  // The windows keep clear of the change at 1.0 s, so grains begun before it do not blur the
  // second reading.
  EXPECT_NEAR(peak_hz(x, 0.4, 0.9), 400.0, 4.0);
  EXPECT_NEAR(peak_hz(x, 1.6, 2.4), 800.0, 8.0);
}

TEST_F(RenderMidi, AMalformedFileIsOneLineAndNoOutput) {
  SmfBytes cut = two_notes(100);
  cut.resize(cut.size() - 14);  // into the notes' track
  const std::string cases[] = {song("cut.mid", cut), song("text.mid", {'h', 'e', 'l', 'l', 'o'}),
                               dir.path + "/missing.mid", dir.path};
  for (const std::string& midi : cases) {
    const RunResult r = render(midi, "out.wav");
    EXPECT_EQ(r.status, 1) << midi;
    EXPECT_EQ(count_of(r.err, "\n"), 1) << r.err;
    EXPECT_NE(r.err.find(midi), std::string::npos) << r.err;
    EXPECT_NE(access((dir.path + "/out.wav").c_str(), F_OK), 0) << midi;
    // Clears the name for the next case, so one failure is not reported again by those after it.
    remove((dir.path + "/out.wav").c_str());
  }
}

}  // namespace
