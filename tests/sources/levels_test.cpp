// Levelling on load: each bank sound times its fixed gain with its file left
// as it is, and a user's sound brought towards the bank's loudness within the
// peak ceiling.
#include "sources/levels.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "controls/control_state.h"
#include "engine/engine.h"
#include "controls/sample_library.h"
#include "tests/support/bank_folder_fixture.h"
#include "tests/support/data_folder_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/program_run.h"

namespace {

// At this rate 100 ms is 4410 samples, which hold exactly 20 periods of the 200 Hz test sine.
constexpr int RATE = 44100;

// Joins the two little-endian bytes of sample k behind the 44-byte header. The cast to int16_t
// restores the sign: bytes 00 80 give 0x8000, then -32768, then -1.0.
float decoded_16(const std::vector<unsigned char>& wav, size_t k) {
  const int16_t s = static_cast<int16_t>(wav[44 + 2 * k] | (wav[45 + 2 * k] << 8));
  return static_cast<float>(s) / 32768.0f;
}

TEST(BankLevels, EachSoundLoadsTimesItsGainAndItsFileStaysAsItWas) {
  const std::string bank = shared_bank();
  const std::string data = bank.substr(0, bank.size() - 5);  // without "/bank"
  for (int i = 0; i < BANK_SOUND_COUNT; ++i) {
    SCOPED_TRACE(BANK_FILE_NAMES[i]);
    const std::string path = bank + "/" + BANK_FILE_NAMES[i];
    const std::vector<unsigned char> before = read_all(path);
    ASSERT_EQ(before.size(), static_cast<size_t>(BANK_FILE_BYTES));
    // Both ways the instrument loads a bank sound: the browser and the start-up restore.
    for (int by_browser = 0; by_browser < 2; ++by_browser) {
      // Each pass gets its own engine and state, so a sound left by the browser load cannot stand
      // in for the restored one.
      EngineState* engine = engine_create();
      ControlState* controls = control_state_new(data.c_str(), engine);
      if (by_browser) {
        controls->browser.cursor = i;
        ASSERT_EQ(sample_library_load_selected(*controls), 0);
      } else {
        // An empty name means no user sound is remembered, so the restore goes straight to bank
        // index i.
        sample_library_restore(*controls, "", i);
      }
      const SampleBuffer* sound = engine->current_sample;
      ASSERT_NE(sound, nullptr);
      ASSERT_EQ(sound->frame_count, static_cast<uint32_t>(BANK_FRAMES));
      for (uint32_t k = 0; k < sound->frame_count; ++k) {
        // Compared without a tolerance: dividing by 32768 loses nothing, so only the gain
        // multiplication can round.
        ASSERT_EQ(sound->left[k], decoded_16(before, k) * BANK_SOUND_GAINS[i]) << "sample " << k;
      }
      // The names are released while the state still exists, and the engine goes last because the
      // state was created with a pointer to it.
      sample_library_free_names(*controls);
      control_state_delete(controls);
      engine_destroy(engine);
    }
    EXPECT_TRUE(read_all(path) == before);
  }
}

// 32-bit float samples, so what the file holds is exactly what the test wrote.
void write_float_wav(const std::string& path, const std::vector<float>& left,
                     const std::vector<float>& right) {
  // An empty right channel selects mono. Otherwise it must be at least as long as the left one,
  // whose length drives the loop below.
  const uint32_t channels = right.empty() ? 1 : 2;
  const uint32_t frames = static_cast<uint32_t>(left.size());
  const uint32_t data = frames * channels * 4;
  // Two of the words pack a pair of 16-bit fields, low half first. In stereo a frame takes 8
  // bytes, so the byte rate is 44100 * 8 = 352800.
  const uint32_t header[11] = {0x46464952u, 36 + data, 0x45564157u, 0x20746D66u, 16,
                               (channels << 16) | 3u, RATE, RATE * channels * 4,
                               ((8u * 4u) << 16) | (channels * 4), 0x61746164u, data};
  FILE* f = fopen(path.c_str(), "wb");
  // A failed assertion returns from this helper only, not from the test that called it.
  ASSERT_NE(f, nullptr) << path;
  fwrite(header, 4, 11, f);  // little-endian host, as the targets are
  for (uint32_t k = 0; k < frames; ++k) {
    fwrite(&left[k], 4, 1, f);
    if (channels == 2) fwrite(&right[k], 4, 1, f);
  }
  fclose(f);
}

// `seconds` of a 200 Hz sine (a whole number of periods in every 100 ms) at `amplitude`.
std::vector<float> sine(double amplitude, double seconds) {
  std::vector<float> x(static_cast<size_t>(seconds * RATE));
  for (size_t k = 0; k < x.size(); ++k) {
    x[k] = static_cast<float>(amplitude * sin(2.0 * M_PI * 200.0 * k / RATE));
  }
  return x;
}

// Replaces the middle sample, so the click alone sets the peak. The vector must not be empty.
std::vector<float> with_click(std::vector<float> x, float click) {
  x[x.size() / 2] = click;
  return x;
}

std::vector<float> then_silence(std::vector<float> x, double seconds) {
  x.resize(x.size() + static_cast<size_t>(seconds * RATE), 0.0f);
  return x;
}

// A sine's RMS level is its amplitude times this: 0.01 gives about 0.00707.
const double SQRT_HALF = sqrt(0.5);

struct UserLevelCase {
  const char* what;
  std::vector<float> left;
  std::vector<float> right;  // empty: mono
  double gain;               // by the rule
};

class UserLevels : public DataFolderFixture {
 protected:
  UserLevels() : DataFolderFixture("r5vk2_levels_") {}
  // Empties the name list while the controls are still at hand, before the base fixture tears
  // down.
  void TearDown() override {
    sample_library_free_names(*controls);
    DataFolderFixture::TearDown();
  }
};

TEST_F(UserLevels, AUserWavIsBroughtTowardsTheBankWithinThePeakCeiling) {
  const double bank = BANK_LOUDNESS;
  // In the stereo case each sine has a mean square of half its squared amplitude, and averaging
  // two channels halves it again, hence the 4: sqrt(0.0005 / 4) is about 0.0112. In the pause
  // case, averaging over all ten seconds would ask for about 3.2 times the expected gain.
  const UserLevelCase cases[] = {
      {"a quiet sine is raised to the bank's loudness", sine(0.01, 1), {}, bank / (0.01 * SQRT_HALF)},
      {"a loud sine is cut to it", sine(0.9, 1), {}, bank / (0.9 * SQRT_HALF)},
      {"a click in a quiet sine stops the raise at -1 dBFS", with_click(sine(0.01, 1), -0.5f), {},
       LEVEL_PEAK_CEILING / 0.5},
      {"a full-scale click keeps a quiet sine as it is", with_click(sine(0.01, 1), 1.0f), {}, 1.0},
      {"a pause after a phrase does not count", then_silence(sine(0.02, 1), 9), {},
       bank / (0.02 * SQRT_HALF)},
      {"a whisper at -63 dBFS is raised by 30 dB only", sine(0.001, 1), {}, LEVEL_MAX_BOOST},
      {"a hiss floor under -70 dBFS stays as it is", sine(0.0001, 1), {}, 1.0},
      {"silence stays silence", std::vector<float>(RATE, 0.0f), {}, 1.0},
      {"stereo: one gain for both channels", sine(0.01, 1), sine(0.02, 1),
       bank / sqrt((0.01 * 0.01 + 0.02 * 0.02) / 4)},
  };
  mkdir((dir + "/samples").c_str(), 0755);
  for (const UserLevelCase& c : cases) {
    SCOPED_TRACE(c.what);
    sample_library_free_names(*controls);
    fresh_engine();
    // Every case overwrites the same file, so the scan finds one user sound, and its entry follows
    // directly after the bank's.
    write_float_wav(dir + "/samples/take.wav", c.left, c.right);
    sample_library_scan(*controls);
    controls->browser.cursor = BANK_SOUND_COUNT;
    ASSERT_EQ(sample_library_load_selected(*controls), 0) << controls->status.text;
    const SampleBuffer* sound = engine->current_sample;
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(sound->frame_count, c.left.size());
    double worst = 0.0;
    float peak = 0.0f;
    for (uint32_t k = 0; k < sound->frame_count; ++k) {
      worst = fmax(worst, fabs(sound->left[k] - c.gain * c.left[k]));
      peak = fmaxf(peak, fabsf(sound->left[k]));
      if (!c.right.empty()) {
        worst = fmax(worst, fabs(sound->right[k] - c.gain * c.right[k]));
        peak = fmaxf(peak, fabsf(sound->right[k]));
      }
    }
    double file_peak = 0.0;
    for (float v : c.left) file_peak = fmax(file_peak, fabs(v));
    for (float v : c.right) file_peak = fmax(file_peak, fabs(v));
    // The tolerance scales with the expected peak. For silence it is zero, so there the output
    // must match exactly.
    EXPECT_LE(worst, 1e-4 * c.gain * file_peak) << "gain " << c.gain;
    // Raised, it is never above the ceiling; a peak above it already is not cut.
    if (c.gain > 1.0) {
      EXPECT_LE(peak, LEVEL_PEAK_CEILING);
    }
    if (file_peak == 0.0) {
      EXPECT_EQ(peak, 0.0f);
    }
  }
}

}  // namespace
