#include "sources/bank_recipes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "sources/bank.h"
#include "sources/wav_writer.h"
#include "tests/support/reference_rng.h"

namespace {

uint32_t advance(uint32_t x, long steps) {
  for (long i = 0; i < steps; ++i) x = xorshift_value(x);
  return x;
}

float noise_of(uint32_t state_after_step) {
  return static_cast<float>(state_after_step >> 8) / 16777216.0f;
}

float sine_entry(uint32_t phase) {
  return static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * (phase >> 20) / 4096.0));
}

class BankRoutines : public ::testing::Test {
 protected:
  void SetUp() override {
    sine_table_build();
    buffer.assign(BANK_FRAMES, 0.0f);
  }
  std::vector<float> buffer;
};

TEST_F(BankRoutines, SeedAndNoiseFollowTheGenerator) {
  struct Case { int k; uint32_t state; };
  const Case cases[] = {{0, 625341585u}, {1, 625349504u}, {13, 625444532u}};
  for (const Case& c : cases) {
    bank_seed(c.k);
    EXPECT_EQ(bank_rng, c.state) << "k " << c.k;
    const uint32_t next = xorshift_value(c.state);
    EXPECT_EQ(bank_noise(), noise_of(next)) << "k " << c.k;
    EXPECT_EQ(bank_rng, next);
  }
}

TEST_F(BankRoutines, SineTableHoldsOnePeriod) {
  EXPECT_EQ(SineTable[0], 0.0f);
  EXPECT_EQ(SineTable[1024], 1.0f);
  EXPECT_NEAR(SineTable[2048], 0.0f, 1e-7f);
  EXPECT_EQ(SineTable[3072], -1.0f);
  EXPECT_EQ(SineTable[512], 0.70710677f);
  EXPECT_EQ(SineTable[4095], static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * 4095 / 4096)));
}

// The harmonics kept show in the number of draws (one starting phase each,
// then three) and in whether a voice sounding only above the cut adds anything.
TEST_F(BankRoutines, VoiceAdditiveKeepsHarmonicsBelowTheLimit) {
  struct Case { const char* name; int count; double frequency; int loud_harmonic; long draws; bool sounds; };
  const Case cases[] = {
      {"28 of 40 at 700 Hz, 28th sounds", 40, 700.0, 28, 31, true},
      {"28 of 40 at 700 Hz, 29th is cut", 40, 700.0, 29, 31, false},
      {"39 of 40 at 500 Hz, 40th is cut", 40, 500.0, 40, 42, false},
      {"39 of 40 at 500 Hz, 39th sounds", 40, 500.0, 39, 42, true},
      {"count 0 only draws", 0, 440.0, 1, 3, false},
      {"one at exactly the limit", 1, 19845.0, 1, 4, true},
      {"one just above the limit", 1, 19846.0, 1, 3, false},
      {"at most 64", 70, 100.0, 64, 67, true},
      {"65th never sounds", 70, 100.0, 65, 67, false},
  };
  for (const Case& c : cases) {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    float amplitudes[70] = {};
    amplitudes[c.loud_harmonic - 1] = 0.5f;
    bank_seed(5);
    const uint32_t start = bank_rng;
    voice_additive(buffer.data(), amplitudes, c.count, c.frequency, 0.001f, 0.2f, 0.3f);
    EXPECT_EQ(bank_rng, advance(start, c.draws)) << c.name;
    float peak = 0.0f;
    for (float v : buffer) peak = std::max(peak, std::fabs(v));
    if (c.sounds) {
      EXPECT_GT(peak, 0.3f) << c.name;
    } else {
      EXPECT_EQ(peak, 0.0f) << c.name;
    }
  }
}

// Without swell and drift a single harmonic is the table read at its random
// starting phase plus a fixed increment, added to what is there.
TEST_F(BankRoutines, VoiceAdditiveSteadyToneReadsTheTable) {
  std::fill(buffer.begin(), buffer.end(), 1.0f);
  const float amplitude = 0.5f;
  bank_seed(9);
  const uint32_t after_first = xorshift_value(bank_rng);
  const uint32_t phase0 =
      static_cast<uint32_t>(static_cast<double>(noise_of(after_first)) * 4294967295.0);
  const uint32_t inc = static_cast<uint32_t>(1000.0 * 4294967296.0 / 44100.0);
  ASSERT_EQ(inc, 97391548u);
  voice_additive(buffer.data(), &amplitude, 1, 1000.0, 0.0f, 0.3f, 0.0f);
  int wrong = 0;
  for (int i = 0; i < BANK_FRAMES; ++i) {
    const uint32_t phase = phase0 + static_cast<uint32_t>(i) * inc;
    if (buffer[i] != 1.0f + 0.5f * sine_entry(phase)) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

// The swell is one gain per 32-sample block: 1 - depth/2 * (sin(rate t + phase) + 1).
TEST_F(BankRoutines, VoiceAdditiveSwellIsConstantWithinABlock) {
  const float amplitude = 1.0f;
  const float depth = 0.8f;
  bank_seed(2);
  uint32_t x = bank_rng;
  x = xorshift_value(x);
  const uint32_t phase0 = static_cast<uint32_t>(static_cast<double>(noise_of(x)) * 4294967295.0);
  x = xorshift_value(x);  // drift phase
  x = xorshift_value(x);
  const float swell_phase = noise_of(x) * 6.283f;
  x = xorshift_value(x);
  const float swell_rate = (0.05f + 0.15f * noise_of(x)) * 6.2832f;
  const uint32_t inc = static_cast<uint32_t>(441.0 * 4294967296.0 / 44100.0);
  voice_additive(buffer.data(), &amplitude, 1, 441.0, 0.0f, 0.2f, depth);

  float lowest = 1.0f;
  for (int block = 0; block < 13782; block += 97) {
    const int s = block * 32;
    const float t = static_cast<float>(s) / 44100.0f;
    const float gain = 1.0f - depth / 2.0f * (sinf(swell_rate * t + swell_phase) + 1.0f);
    lowest = std::min(lowest, gain);
    for (int j = 0; j < 32 && s + j < BANK_FRAMES; ++j) {
      const uint32_t phase = phase0 + static_cast<uint32_t>(s + j) * inc;
      ASSERT_NEAR(buffer[s + j], gain * sine_entry(phase), 1e-6f) << "sample " << s + j;
    }
  }
  // Ten seconds cover at least half a swell cycle, so the gain goes deep.
  EXPECT_LT(lowest, 0.5f);
}

// Note 104 (3 322 Hz) keeps one harmonic (6 000 / f0 = 1.8) and note 115
// (6 272 Hz) none. One harmonic's amplitude is 0.12 x (G0 / (1 + d0^2) + 0.02
// + ...): 0.0024 with all gains 0, 0.1224 with G0 = 1 and a width so wide that
// the peak covers it. Each voice draws its detune, then its vibrato rate.
TEST_F(BankRoutines, VoiceFormantDetunesThreeVoicesPerNote) {
  struct Case { const char* name; float gains[3]; float widths[3]; float amplitude; };
  const Case cases[] = {
      {"only the floor", {0.0f, 0.0f, 0.0f}, {80.0f, 90.0f, 120.0f}, 0.0024f},
      {"first formant wide open", {1.0f, 0.0f, 0.0f}, {1e9f, 90.0f, 120.0f}, 0.1224f},
  };
  const int notes[4] = {104, 115, 115, 115};
  const float centres[3] = {800.0f, 1150.0f, 2900.0f};
  for (const Case& c : cases) {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    bank_seed(3);
    const uint32_t s0 = bank_rng;
    voice_formant(buffer.data(), notes, centres, c.widths, c.gains);
    EXPECT_EQ(bank_rng, advance(s0, 3 * 6 + 9 * 5)) << c.name;

    std::vector<float> expected(BANK_FRAMES, 0.0f);
    bank_rng = s0;
    const double f0 = 440.0 * std::pow(2.0, 35.0 / 12.0);
    for (int v = 0; v < 3; ++v) {
      const float r = bank_noise();
      const double f = f0 * std::pow(2.0, static_cast<double>(((v - 1) * 6 + 2.0f * (2.0f * r - 1.0f)) / 1200.0f));
      const float rate = 4.8f + 0.8f * bank_noise();
      voice_additive(expected.data(), &c.amplitude, 1, f, 0.006f, rate, 0.25f);
    }
    int differ = 0;
    for (int i = 0; i < BANK_FRAMES; ++i) differ += buffer[i] != expected[i];
    EXPECT_EQ(differ, 0) << c.name;
  }
}

TEST_F(BankRoutines, StruckPartialAtTheEndWritesOnlyToTheLastSample) {
  std::vector<float> guarded(BANK_FRAMES + 1, 1.0f);
  struck_partial(guarded.data(), 440990, 5000.0, 0.5f, 1.0f);
  int changed_before = 0;
  for (int i = 0; i <= 440990; ++i) changed_before += guarded[i] != 1.0f;
  EXPECT_EQ(changed_before, 0);  // the first sample of the ramp adds 0
  for (int i = 440991; i <= 440999; ++i) EXPECT_NE(guarded[i], 1.0f) << i;
  EXPECT_EQ(guarded[BANK_FRAMES], 1.0f);
}

TEST_F(BankRoutines, StruckPartialThatCannotSoundAddsNothing) {
  struct Case { const char* name; int start; double frequency; float amplitude; };
  const Case cases[] = {
      {"starts after the end", 441000, 1000.0, 0.5f},
      {"at the harmonic limit", 0, 19845.0, 0.5f},
      {"amplitude at the floor", 0, 1000.0, 0.0001f},
      {"starts before the buffer", -10, 1000.0, 0.5f},
  };
  for (const Case& c : cases) {
    std::vector<float> guarded(BANK_FRAMES + 1, 0.0f);
    struck_partial(guarded.data(), c.start, c.frequency, c.amplitude, 1.0f);
    int changed = 0;
    for (float v : guarded) changed += v != 0.0f;
    EXPECT_EQ(changed, 0) << c.name;
  }
}

// Linear rise over 88 samples, then e = A c^i with c = exp(-1 / (decay 44100)).
TEST_F(BankRoutines, StruckPartialRisesThenDecays) {
  const int start = 1000;
  const float amplitude = 0.5f;
  const float decay = 0.1f;
  const double c = std::exp(-1.0 / (0.1 * 44100.0));
  const uint32_t inc = 42949672u;  // 441 Hz
  struck_partial(buffer.data(), start, 441.0, amplitude, decay);
  for (int i = 0; i < start; ++i) ASSERT_EQ(buffer[i], 0.0f);
  const int points[] = {0, 1, 10, 44, 87, 88, 100, 2000, 4410};
  for (int i : points) {
    const double e = amplitude * std::pow(c, i);
    const double w = i <= 87 ? e * i / 88.0 : e;
    const double expected = w * sine_entry(static_cast<uint32_t>(i) * inc);
    EXPECT_NEAR(buffer[start + i], expected, 1e-5 * amplitude) << "i " << i;
  }
}

// The decay stops once e falls to 0.0001: with A = 1 and 0.01 s that is after
// 441 ln(10 000) = 4 061.8 samples.
TEST_F(BankRoutines, StruckPartialStopsBelowTheFloor) {
  struck_partial(buffer.data(), 0, 441.0, 1.0f, 0.01f);
  float tail = 0.0f;
  for (int i = 4000; i < 4060; ++i) tail = std::max(tail, std::fabs(buffer[i]));
  EXPECT_GT(tail, 0.00005f);
  int after = 0;
  for (int i = 4064; i < BANK_FRAMES; ++i) after += buffer[i] != 0.0f;
  EXPECT_EQ(after, 0);
}

// Two samples of the filter worked by hand with f = 0.5, Q = 1:
// low = 0, 0.25 n0; band = 0.5 n0, 0.125 n0 + 0.5 n1; gain 2. One draw per sample.
TEST_F(BankRoutines, NoiseSvfTapsAndDrawsOncePerSample) {
  struct Case { SvfTap tap; float first; float second_n0; float second_n1; };
  const Case cases[] = {
      {SVF_LOW, 0.0f, 2.0f * 0.25f, 0.0f},
      {SVF_BAND, 2.0f * 0.5f, 2.0f * 0.125f, 2.0f * 0.5f},
  };
  for (const Case& c : cases) {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    bank_seed(4);
    const uint32_t s0 = bank_rng;
    const float n0 = 2.0f * noise_of(xorshift_value(s0)) - 1.0f;
    const float n1 = 2.0f * noise_of(xorshift_value(xorshift_value(s0))) - 1.0f;
    noise_svf(buffer.data(), 0.5f, 1.0f, c.tap, 2.0f);
    EXPECT_NEAR(buffer[0], c.first * n0, 1e-6f) << c.tap;
    EXPECT_NEAR(buffer[1], c.second_n0 * n0 + c.second_n1 * n1, 1e-6f) << c.tap;
    EXPECT_EQ(bank_rng, advance(s0, BANK_FRAMES)) << c.tap;
  }
}

// An impulse of 2 passes the DC blocker unchanged and becomes the 0.89 peak.
TEST_F(BankRoutines, FinishNormalisesThePeakTo089) {
  buffer[200000] = 2.0f;
  bank_finish(buffer.data());
  EXPECT_NEAR(buffer[200000], 0.89f, 1e-6f);
  EXPECT_NEAR(buffer[200001], 0.89f * (-1.0f + 0.9972f), 1e-6f);  // (-2 + 0.9972 x 2) / 2 x 0.89
  float peak = 0.0f;
  for (float v : buffer) peak = std::max(peak, std::fabs(v));
  EXPECT_NEAR(peak, 0.89f, 1e-6f);
  EXPECT_EQ(buffer[199999], 0.0f);
}

// Input 1, -0.9972, 1, -0.9972 ... leaves the DC blocker as +-1, so what
// comes out is 0.89 times the envelope.
TEST_F(BankRoutines, FinishFadesInOverQuarterSecondAndOutOverPointFour) {
  for (int i = 0; i < BANK_FRAMES; ++i) buffer[i] = (i % 2 == 0) ? 1.0f : -0.9972f;
  bank_finish(buffer.data());
  struct Case { int i; double envelope; };
  const Case cases[] = {
      {0, 0.0},
      {1, 1.0 / 11025},
      {5512, 5512.0 / 11025},
      {11024, 11024.0 / 11025},
      {11025, 1.0},
      {220000, 1.0},
      {423360, 1.0},
      {423361, 17639.0 / 17640},
      {432180, 0.5},
      {440999, 1.0 / 17640},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(std::fabs(buffer[c.i]), 0.89 * c.envelope, 1e-4) << "sample " << c.i;
  }
}

TEST_F(BankRoutines, FinishLeavesNearSilenceSilent) {
  struct Case { const char* name; float even; float odd; };
  const Case cases[] = {
      {"silence", 0.0f, 0.0f},
      {"constant 1e-7", 1e-7f, 1e-7f},
      {"alternating 4e-7", 4e-7f, -4e-7f},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < BANK_FRAMES; ++i) buffer[i] = (i % 2 == 0) ? c.even : c.odd;
    bank_finish(buffer.data());
    int loud = 0;
    for (float v : buffer) loud += v != 0.0f;
    EXPECT_EQ(loud, 0) << c.name;
  }
}

// Draws of the recipes whose count does not depend on the drawn values:
// per voice its kept harmonics + 3, plus one for the pads' drift rate and
// the formant voices' detune and vibrato rate; noise passes one per sample.
// Each sound starts from the seed of its table row.
TEST_F(BankRoutines, RecipesDrawInTheWrittenAmounts) {
  struct Case { int index; int seed; long draws; };
  const Case cases[] = {
      {0, 0, 435},  // the two top voices of ORBIT keep 38 and 37 harmonics
      {1, 1, 440},
      {2, 2, 440},
      {3, 3, 440},
      {5, 2, 372},  // 3 x (40 + 27 + 20 + 17) + 12 x 5
      {6, 3, 474},  // 3 x (54 + 36 + 27 + 21) + 12 x 5
      {7, 4, 6 * 19 + 441000},
      {9, 7, 36 * 4},
      {10, 9, 2 * 441000},
      {11, 10, 12 * 4},
      {12, 12, 441000},
  };
  for (const Case& c : cases) {
    bank_render_sound(c.index, buffer.data());
    const uint32_t seeded = static_cast<uint32_t>(c.seed) * 7919u + 625341585u;
    EXPECT_EQ(bank_rng, advance(seeded, c.draws)) << "index " << c.index;
  }
}

TEST_F(BankRoutines, GlassBellStrikesFirstAtSample2205) {
  bank_seed(1);
  bank_recipe_run(4, buffer.data());
  int early = 0;
  for (int i = 0; i <= 2205; ++i) early += buffer[i] != 0.0f;
  EXPECT_EQ(early, 0);  // the ramp's first sample adds 0
  EXPECT_NE(buffer[2206], 0.0f);
}

// Each note begins from a zero attack on its own 55 125-sample boundary.
TEST_F(BankRoutines, BreathFluteChangesNoteEvery55125Samples) {
  bank_seed(12);
  bank_recipe_run(12, buffer.data());
  for (int k = 0; k < 8; ++k) {
    const int boundary = 55125 * k;
    EXPECT_EQ(buffer[boundary], 0.0f) << "note " << k;
    EXPECT_NE(buffer[boundary + 1], 0.0f) << "note " << k;
    if (k > 0) {
      EXPECT_NE(buffer[boundary - 1], 0.0f) << "note " << k;
    }
  }
}

}  // namespace
