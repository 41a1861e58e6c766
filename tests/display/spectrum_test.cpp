#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <memory>

#include "display/orbit_view.h"
#include "display/spectrum.h"
#include "engine/engine_snapshot.h"
#include "tests/support/reference_rng.h"

namespace {
constexpr double PI = 3.14159265358979323846;

float random_unit(uint32_t& x) { return static_cast<float>(xorshift_step(x) >> 8) / 16777216.0f * 2.0f - 1.0f; }

class SpectrumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spectrum_window_build();
    spectrum_bands_set(0.0f);
    snapshot = std::make_unique<EngineSnapshot>();
  }
  // A sine in the frames the analysis reads, and optionally another one in the
  // older frames it must ignore.
  void fill_sine(int first, int count, double hz, float left_amp, float right_amp) {
    for (int i = first; i < first + count; ++i) {
      const float v = static_cast<float>(std::sin(2.0 * PI * hz * i / 44100.0));
      snapshot->scope_frames[i][0] = left_amp * v;
      snapshot->scope_frames[i][1] = right_amp * v;
    }
  }
  static int loudest_band() {
    const float* bands = spectrum_bands();
    int best = 0;
    for (int j = 1; j < SPECTRUM_BAND_COUNT; ++j)
      if (bands[j] > bands[best]) best = j;
    return best;
  }
  std::unique_ptr<EngineSnapshot> snapshot;
};
}  // namespace

TEST(SpectrumWindow, IsTheHannShapeOverTheWholeBlock) {
  spectrum_window_build();
  const float* w = spectrum_window();
  EXPECT_FLOAT_EQ(w[0], 0.0f);
  EXPECT_NEAR(w[1023], 0.0f, 1e-6f) << "the window closes on the last sample (period 1023)";
  EXPECT_NEAR(w[341], 0.75f, 1e-6f);  // 2*pi*341/1023 = 2*pi/3, cos = -0.5
  double sum = 0.0;
  for (int i = 0; i < SPECTRUM_FFT_SIZE; ++i) sum += w[i];
  EXPECT_NEAR(sum, 511.5, 1e-3);
}

TEST(SpectrumFft, MatchesADirectTransformOfRandomInput) {
  float re[SPECTRUM_FFT_SIZE];
  float im[SPECTRUM_FFT_SIZE];
  double in_re[SPECTRUM_FFT_SIZE];
  double in_im[SPECTRUM_FFT_SIZE];
  uint32_t x = 0x1234567u;
  for (int i = 0; i < SPECTRUM_FFT_SIZE; ++i) {
    re[i] = random_unit(x);
    im[i] = random_unit(x);
    in_re[i] = re[i];
    in_im[i] = im[i];
  }
  spectrum_fft(re, im);
  double worst = 0.0;
  for (int k = 0; k < SPECTRUM_FFT_SIZE; ++k) {
    double sr = 0.0, si = 0.0;
    for (int n = 0; n < SPECTRUM_FFT_SIZE; ++n) {
      const double a = -2.0 * PI * static_cast<double>((k * n) % SPECTRUM_FFT_SIZE) / SPECTRUM_FFT_SIZE;
      sr += in_re[n] * std::cos(a) - in_im[n] * std::sin(a);
      si += in_re[n] * std::sin(a) + in_im[n] * std::cos(a);
    }
    worst = std::fmax(worst, std::fabs(sr - re[k]));
    worst = std::fmax(worst, std::fabs(si - im[k]));
  }
  // Bins are of size ~sqrt(1024 * 2/3) = 26; single precision keeps well inside this.
  EXPECT_LT(worst, 2e-3);
}

// The transform's plain rule: radix 2 in place, the bit reversal index by
// index and each stage's twiddle by the recurrence w <- w * step.
void plain_fft(float* re, float* im) {
  const int n = SPECTRUM_FFT_SIZE;
  for (int i = 0; i < n; ++i) {
    int j = 0;
    for (int b = 0; b < SPECTRUM_FFT_BITS; ++b) j |= ((i >> b) & 1) << (SPECTRUM_FFT_BITS - 1 - b);
    if (j > i) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  for (int len = 2; len <= n; len <<= 1) {
    const float angle = -6.28318530717958647692f / static_cast<float>(len);
    const float step_re = cosf(angle), step_im = sinf(angle);
    for (int start = 0; start < n; start += len) {
      float w_re = 1.0f, w_im = 0.0f;
      for (int k = 0; k < len / 2; ++k) {
        const int a = start + k, b = a + len / 2;
        const float t_re = w_re * re[b] - w_im * im[b];
        const float t_im = w_re * im[b] + w_im * re[b];
        re[b] = re[a] - t_re;
        im[b] = im[a] - t_im;
        re[a] += t_re;
        im[a] += t_im;
        const float next_re = w_re * step_re - w_im * step_im;
        w_im = w_re * step_im + w_im * step_re;
        w_re = next_re;
      }
    }
  }
}

// Bit for bit the plain rule, over inputs of every size, with denormals,
// signed zeros and infinities among them (a NaN only has to stay a NaN).
TEST(SpectrumFft, IsThePlainRuleBitForBit) {
  const float specials[] = {0.0f, -0.0f, 1e-40f, -3e-39f, 1e30f, -1e38f, INFINITY, -INFINITY};
  uint32_t x = 0xBEEF1u;
  int wrong = 0;
  for (int round = 0; round < 24; ++round) {
    float re[SPECTRUM_FFT_SIZE], im[SPECTRUM_FFT_SIZE], pre[SPECTRUM_FFT_SIZE], pim[SPECTRUM_FFT_SIZE];
    const float scale = std::ldexp(1.0f, static_cast<int>(xorshift_step(x) % 200) - 130);
    for (int i = 0; i < SPECTRUM_FFT_SIZE; ++i) {
      re[i] = random_unit(x) * scale;
      im[i] = round % 2 ? 0.0f : random_unit(x) * scale;
      if (round >= 16 && xorshift_step(x) % 64 == 0) re[i] = specials[xorshift_step(x) % 8];
      pre[i] = re[i];
      pim[i] = im[i];
    }
    spectrum_fft(re, im);
    plain_fft(pre, pim);
    for (int i = 0; i < SPECTRUM_FFT_SIZE; ++i) {
      const float got[2] = {re[i], im[i]}, want[2] = {pre[i], pim[i]};
      for (int c = 0; c < 2; ++c) {
        const bool same = std::isnan(want[c]) ? std::isnan(got[c])
                                              : std::memcmp(&got[c], &want[c], sizeof(float)) == 0;
        if (!same && wrong++ < 3)
          ADD_FAILURE() << "round " << round << " bin " << i << (c ? " im " : " re ") << got[c]
                        << ", plain rule " << want[c];
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(SpectrumBandMapping, BinsRunLogarithmicallyFrom40HzTo14kHz) {
  struct Case { int band; float bin; };
  const Case cases[] = {
      {0, 0.95757f},     // 40 * 350^(0.5/96) Hz over the 43.066 Hz bin
      {52, 22.872f},     // about 985 Hz
      {90, 232.39f},     // about 10 kHz
      {95, 315.31f},     // 14 kHz / 350^(0.5/96): the last band still reads bin k + 1 < 1024
  };
  for (const Case& c : cases) EXPECT_NEAR(spectrum_band_bin(c.band), c.bin, 0.01f) << "band " << c.band;
}

TEST(SpectrumLevel, CoversA66DbRange) {
  struct Case { const char* what; float magnitude; float level; };
  const Case cases[] = {
      {"full scale", 256.0f, 1.0f},
      {"above full scale is clamped", 2560.0f, 1.0f},
      {"33 dB down is half", 256.0f * 0.0223872f, 0.5f},
      {"silence is clamped from -74/66", 0.0f, 0.0f},
      {"66 dB down is the floor", 256.0f * 0.000501187f, 0.0f},
      {"infinite is full", INFINITY, 1.0f},
      {"NaN reads as silence", NAN, 0.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(spectrum_level(c.magnitude), c.level, 1e-4f) << c.what;
}

TEST(SpectrumSmoothing, FastAttackSlowLinearRelease) {
  const float rising[] = {0.7f, 0.91f, 0.973f};
  float band = 0.0f;
  for (float expected : rising) {
    band = spectrum_smooth(band, 1.0f);
    EXPECT_NEAR(band, expected, 1e-5f);
  }
  band = 1.0f;
  for (int frame = 1; frame <= 24; ++frame) band = spectrum_smooth(band, 0.0f);
  EXPECT_NEAR(band, 0.04f, 1e-5f) << "still above zero after 24 frames";
  band = spectrum_smooth(band, 0.0f);
  EXPECT_EQ(band, 0.0f) << "down to zero in the 25th frame";
  EXPECT_EQ(spectrum_smooth(band, 0.0f), 0.0f) << "never below zero";
  EXPECT_FLOAT_EQ(spectrum_smooth(0.5f, 0.48f), 0.46f) << "a lower level releases, it does not jump";
}

TEST_F(SpectrumTest, SilenceReleasesEveryBandToZeroIn25Frames) {
  spectrum_bands_set(1.0f);
  for (int frame = 1; frame <= 24; ++frame) spectrum_update(*snapshot);
  for (int j = 0; j < SPECTRUM_BAND_COUNT; ++j) ASSERT_NEAR(spectrum_bands()[j], 0.04f, 1e-5f) << j;
  spectrum_update(*snapshot);
  for (int j = 0; j < SPECTRUM_BAND_COUNT; ++j) ASSERT_EQ(spectrum_bands()[j], 0.0f) << j;
  spectrum_update(*snapshot);
  for (int j = 0; j < SPECTRUM_BAND_COUNT; ++j) ASSERT_EQ(spectrum_bands()[j], 0.0f) << "stays at zero: " << j;
}

TEST_F(SpectrumTest, SinePeaksInTheBandOfItsFrequency) {
  const double frequencies[] = {1000.0, 3000.0, 10000.0};
  for (double hz : frequencies) {
    spectrum_bands_set(0.0f);
    // A loud 300 Hz tone in the older half must not show: only the newest 1024 frames count.
    fill_sine(0, 1024, 300.0, 0.9f, 0.9f);
    fill_sine(1024, 1024, hz, 0.25f, 0.25f);
    spectrum_update(*snapshot);
    // The band whose centre 40 * 350^((j + 0.5)/96) Hz lies nearest on the log scale.
    const int expected = static_cast<int>(std::lround(96.0 * std::log(hz / 40.0) / std::log(350.0) - 0.5));
    EXPECT_EQ(loudest_band(), expected) << hz << " Hz";
  }
}

TEST_F(SpectrumTest, LevelFollowsTheMonoMixOfBothChannels) {
  // A sine of amplitude a centred on a bin reads a * 511.5 / 2 through the window:
  // 0.25 gives 20 log10(63.94 / 256) = -12.05 dB, level 53.95 / 66 = 0.8174.
  struct Case { const char* what; float left; float right; float level; };
  const Case cases[] = {
      {"both channels", 0.25f, 0.25f, 0.8174f},
      {"left only, half the mix", 0.5f, 0.0f, 0.8174f},
      {"opposite channels cancel", 0.25f, -0.25f, 0.0f},
      {"over full scale clamps", 2.0f, 2.0f, 1.0f},
  };
  const double hz = 232.0 * 44100.0 / 1024.0;  // exactly bin 232, read by band 90
  for (const Case& c : cases) {
    spectrum_bands_set(0.0f);
    fill_sine(0, SCOPE_FRAMES, hz, c.left, c.right);
    spectrum_update(*snapshot);
    // Band 90 reads bin 232.39: 0.39 of the way to bin 233, where the window's
    // response is half the peak, so the magnitude is 0.805 of the peak (-1.88 dB).
    const float at_band = c.level > 0.0f && c.level < 1.0f ? c.level - 1.88f / 66.0f : c.level;
    EXPECT_NEAR(spectrum_bands()[90], 0.7f * at_band, 0.01f) << c.what;
  }
}
