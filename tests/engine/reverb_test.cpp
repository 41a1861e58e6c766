/*
 * Checks the reverb at three levels: the coefficients effects_prepare derives from the knobs, the
 * sound of single reverb_frame calls, and the block version reverb_render against those calls. The
 * acoustic tests feed an impulse, a constant, noise or a sine and compare the result with values
 * worked out by hand. The shimmer, an octave-up copy of the reverb, is read from the engine's
 * state, where each frame leaves it for the next frame's input. The last test pins the shimmer's
 * fade curve to the sine squared, bit for bit.
 */
#include "engine/reverb.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/engine/effects_fixture.h"
#include "tests/support/reference_rng.h"

namespace {

// Sets only what shapes the reverb itself; the mix fields (wet, dry, same, cross) stay 0. The
// tests below still expect sound, because reverb_frame returns the reverb before that mix.
EffectsBlock reverb_block(float room, float damp, float diffusion, float shimmer) {
  EffectsBlock b{};
  b.room = room;
  b.damp = damp;
  b.diffusion = diffusion;
  b.shimmer = shimmer;
  return b;
}

TEST(EffectsPrepare, ReverbCoefficientsAndMix) {
  // The first five fields are knob settings, the rest the coefficients expected from them.
  struct Case { float decay, diffuse, shimmer, reverb, width; float room, damp, diffusion, wet, dry, same, cross; };
  // The rows follow room = 0.7 + 0.28 * (DECAY - 0.1) / 0.9, damp = 0.55 - 0.2 * DIFFUSE,
  // diffusion = 0.35 + 0.25 * DIFFUSE, dry = 1 - 0.35 * REVERB, same and cross = 0.5 plus and
  // minus half of WIDTH. The wet level agrees with 2.7 times the larger of REVERB and 0.6 *
  // SHIMMER: the fourth row gives 2.7 * 0.6 = 1.62 with REVERB at 0, while in the last one 0.55
  // beats 0.27 and gives 1.485.
  const Case cases[] = {
      {0.1f, 0.0f, 0.0f, 0.0f, 1.0f, 0.7f, 0.55f, 0.35f, 0.0f, 1.0f, 1.0f, 0.0f},
      {1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.98f, 0.35f, 0.6f, 2.7f, 0.65f, 0.5f, 0.5f},
      {0.05f, 0.5f, 0.0f, 0.5f, 0.5f, 0.7f, 0.45f, 0.475f, 1.35f, 0.825f, 0.75f, 0.25f},  // below 0.1 holds
      {0.55f, 0.74f, 1.0f, 0.0f, 0.85f, 0.84f, 0.402f, 0.535f, 1.62f, 1.0f, 0.925f, 0.075f},  // shimmer lifts the wet level
      {0.68f, 0.74f, 0.45f, 0.55f, 0.85f, 0.7f + 0.28f * 0.58f / 0.9f, 0.402f, 0.535f, 1.485f, 0.8075f, 0.925f, 0.075f},
  };
  for (const Case& c : cases) {
    EngineHolder engine;
    fx_set(*engine, PARAM_DECAY, c.decay);
    fx_set(*engine, PARAM_DIFFUSE, c.diffuse);
    fx_set(*engine, PARAM_SHIMMER, c.shimmer);
    fx_set(*engine, PARAM_REVERB, c.reverb);
    fx_set(*engine, PARAM_WIDTH, c.width);
    const EffectsBlock b = effects_prepare(*engine);
    EXPECT_NEAR(b.room, c.room, 1e-6f) << "DECAY " << c.decay;
    EXPECT_NEAR(b.damp, c.damp, 1e-6f);
    EXPECT_NEAR(b.diffusion, c.diffusion, 1e-6f);
    EXPECT_EQ(b.shimmer, c.shimmer);
    EXPECT_NEAR(b.wet, c.wet, 1e-5f) << "REVERB " << c.reverb << " SHIMMER " << c.shimmer;
    EXPECT_NEAR(b.dry, c.dry, 1e-6f);
    EXPECT_NEAR(b.same, c.same, 1e-6f);
    EXPECT_NEAR(b.cross, c.cross, 1e-6f);
  }
}

TEST(ReverbFrame, ImpulseFirstArrivesThroughTheShortestCombs) {
  EngineHolder engine;
  const EffectsBlock b = reverb_block(0.84f, 0.4f, 0.535f, 0.0f);
  const int frames = 1200;
  std::vector<float> left(frames), right(frames);
  for (int i = 0; i < frames; ++i) reverb_frame(*engine, b, i == 0 ? 0.25f : 0.0f, left[i], right[i]);
  // Exact silence is required up to the shortest comb's length; the right channel's is 23 frames
  // longer than the left's.
  for (int i = 0; i < 1116; ++i) ASSERT_EQ(left[i], 0.0f) << "frame " << i;
  for (int i = 0; i < 1139; ++i) ASSERT_EQ(right[i], 0.0f) << "frame " << i;
  // Each all-pass passes a first arrival with gain -1: +1 after four.
  EXPECT_EQ(left[1116], 0.25f);
  // Exact equality is possible because the first arrival has not yet been round a comb, so neither
  // room nor damp has scaled it.
  EXPECT_EQ(right[1139], 0.25f);
}

TEST(ReverbFrame, ConstantInputSettlesAtInputOverOneMinusRoom) {
  struct Case { float room, damp; };
  const Case cases[] = {{0.7f, 0.55f}, {0.84f, 0.4f}, {0.9f, 0.35f}};
  const float input = 0.01f;
  for (const Case& c : cases) {
    EngineHolder engine;
    // Diffusion 0.5 gives these all-passes a gain of exactly 1 for a constant.
    const EffectsBlock b = reverb_block(c.room, c.damp, 0.5f, 0.0f);
    float left = 0.0f, right = 0.0f;
    // Each trip round a comb leaves a fraction room of the remaining error. At 0.9 it takes 88
    // trips to get below 1e-4, or about 98000 frames in the shortest comb, so the count leaves
    // ample margin.
    for (int i = 0; i < 300000; ++i) reverb_frame(*engine, b, input, left, right);
    // A comb settles where y = input + room * y. With room 0.9 that is 0.01 / 0.1 = 0.1, and the
    // eight combs summed into a channel give 0.8. Damping does not enter, since its low-pass
    // passes a constant unchanged.
    const double per_comb = input / (1.0 - c.room);
    for (int k = 0; k < COMB_COUNT; ++k) {
      const Comb& comb = (*engine).combs[k];
      EXPECT_NEAR(comb.store, per_comb, per_comb * 1e-4) << "room " << c.room << " comb " << k;
      EXPECT_NEAR(comb.buffer[comb.index], per_comb, per_comb * 1e-4) << "room " << c.room << " comb " << k;
    }
    EXPECT_NEAR(left, 8.0 * per_comb, 8.0 * per_comb * 1e-4) << "room " << c.room;
    EXPECT_NEAR(right, 8.0 * per_comb, 8.0 * per_comb * 1e-4) << "room " << c.room;
  }
}

TEST(ReverbFrame, ShimmerZeroKeepsTheLoopSilent) {
  // Both engines get the same noise. The second one shows that this input does produce shimmer, so
  // the zeros of the first are not just a lack of signal.
  EngineHolder quiet, shimmering;
  const EffectsBlock off = reverb_block(0.9f, 0.4f, 0.5f, 0.0f);
  const EffectsBlock on = reverb_block(0.9f, 0.4f, 0.5f, 0.6f);
  uint32_t rng = 0x5EED5u;
  float loudest = 0.0f;
  for (int i = 0; i < 3 * 44100; ++i) {
    const float x = static_cast<float>(xorshift_step(rng)) / 4294967296.0f - 0.5f;
    float l, r;
    reverb_frame(*quiet, off, x, l, r);
    ASSERT_EQ((*quiet).shimmer_out, 0.0f) << "frame " << i;
    reverb_frame(*shimmering, on, x, l, r);
    loudest = fmaxf(loudest, fabsf((*shimmering).shimmer_out));
  }
  EXPECT_GT(loudest, 0.01f);
}

// Correlates the signal with a cosine and a sine at hz, so the result does not depend on the
// tone's phase. It is not divided by the length, so only signals of equal length can be compared.
double power_at(const std::vector<float>& x, double hz) {
  double c = 0.0, s = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double phase = 6.283185307179586 * hz * static_cast<double>(i) / 44100.0;
    c += x[i] * cos(phase);
    s += x[i] * sin(phase);
  }
  return c * c + s * s;
}

TEST(ReverbFrame, ShimmerIsAnOctaveAboveTheReverb) {
  EngineHolder engine;
  const EffectsBlock b = reverb_block(0.7f, 0.4f, 0.5f, 0.5f);
  const int settle = 44100, count = 32768;
  std::vector<float> shimmer(count), reverb_out(count), phase(count);
  for (int i = 0; i < settle + count; ++i) {
    // 441 frames hold exactly 5 cycles of 500 Hz, so wrapping the index keeps the sine continuous
    // and its argument small, where float is precise.
    const float x = 0.05f * sinf(6.2831853f * 500.0f * static_cast<float>(i % 441) / 44100.0f);
    float l, r;
    reverb_frame(*engine, b, x, l, r);
    if (i >= settle) {
      shimmer[i - settle] = (*engine).shimmer_out;
      reverb_out[i - settle] = 0.5f * (l + r);
      phase[i - settle] = (*engine).shimmer_phase;
    }
  }
  EXPECT_GT(power_at(reverb_out, 500.0), 100.0 * power_at(reverb_out, 1000.0));
  EXPECT_GT(power_at(shimmer, 1000.0), 100.0 * power_at(shimmer, 500.0));
  EXPECT_GT(power_at(shimmer, 1000.0), 100.0 * power_at(shimmer, 250.0));  // not an octave down

  // Each tap on its own plays the octave: while one tap carries the sound
  // (phase near 0.5 for the first, near 0 for the second), the output crosses
  // zero at the rate of a 1 kHz tone, 2000 / 44100 crossings a frame.
  struct Window { const char* tap; float centre; };
  const Window windows[] = {{"first tap", 0.5f}, {"second tap", 0.0f}};
  for (const Window& w : windows) {
    int frames = 0, crossings = 0;
    for (int i = 1; i < count; ++i) {
      float distance = fabsf(phase[i] - w.centre);
      // For the second tap a phase of 0.95 is 0.05 away from 0, not 0.95.
      if (distance > 0.5f) distance = 1.0f - distance;  // the phase wraps
      // Within 0.1 of its centre a tap's sine-squared fade is at least 0.90, so the crossings
      // counted are those of that tap.
      if (distance >= 0.1f) continue;
      ++frames;
      if ((shimmer[i - 1] < 0.0f) != (shimmer[i] < 0.0f)) ++crossings;
    }
    const double rate = static_cast<double>(crossings) / frames;
    // The expected rate is about 0.045. A tone left at 500 Hz would give 0.023, far outside the
    // tolerance.
    EXPECT_NEAR(rate, 2000.0 / 44100.0, 0.006) << w.tap;
  }
}

// reverb_render over a block equals a call of reverb_frame per frame, each with
// the send (dry + the shimmer the frame before left) * 0.015: every output bit
// and the state left behind, over random sends, block lengths and coefficients,
// long enough for every comb, all-pass and the shimmer ring to wrap several times.
TEST(ReverbRender, EqualsOneFrameAtATimeBitForBit) {
  EngineHolder block_wise, frame_wise;
  uint32_t rng = 0x2545F491u;
  // Keeps the top 24 bits, which a float holds exactly, so the result lies in [0, 1) and cannot
  // round up to 1.
  auto unit = [&rng] { return static_cast<float>(xorshift_step(rng) >> 8) / 16777216.0f; };
  std::vector<float> dry(4 * BLOCK_FRAMES), left(dry.size()), right(dry.size());
  int frames = 0;
  for (int round = 0; frames < 30000; ++round) {
    // Lengths from a single frame to several blocks; some rounds silent, some loud.
    const int n = 1 + static_cast<int>(xorshift_step(rng) % dry.size());
    const float level = round % 7 == 3 ? 0.0f : (round % 5 == 0 ? 40.0f : 2.0f);
    for (int i = 0; i < n; ++i) dry[i] = level * (unit() - 0.5f);
    // Coefficients change between blocks while the delay lines keep their contents, within the
    // ranges the knobs can produce. The compiler may run the unit() calls in another order, which
    // does not matter because both engines get the same b.
    const EffectsBlock b = reverb_block(0.7f + 0.28f * unit(), 0.35f + 0.2f * unit(),
                                        0.35f + 0.25f * unit(), round % 3 == 0 ? 0.0f : unit());
    reverb_render(*block_wise, b, dry.data(), left.data(), right.data(), n);
    for (int i = 0; i < n; ++i) {
      EngineState& e = *frame_wise;
      float l = 0.0f, r = 0.0f;
      // The argument is evaluated before the call, so shimmer_out is still the previous frame's
      // value.
      reverb_frame(e, b, (dry[i] + e.shimmer_out) * 0.015f, l, r);
      // Comparing bits rather than floats also tells -0 from +0.
      ASSERT_EQ(std::bit_cast<uint32_t>(left[i]), std::bit_cast<uint32_t>(l))
          << "frame " << frames + i << " of a block of " << n;
      ASSERT_EQ(std::bit_cast<uint32_t>(right[i]), std::bit_cast<uint32_t>(r))
          << "frame " << frames + i << " of a block of " << n;
    }
    frames += n;
  }
  // Equal output could still hide state that drifts apart and shows only later, so filter values,
  // phase and positions are compared too.
  const EngineState& x = *block_wise;
  const EngineState& y = *frame_wise;
  EXPECT_EQ(std::bit_cast<uint32_t>(x.shimmer_out), std::bit_cast<uint32_t>(y.shimmer_out));
  EXPECT_EQ(std::bit_cast<uint32_t>(x.shimmer_low), std::bit_cast<uint32_t>(y.shimmer_low));
  EXPECT_EQ(std::bit_cast<uint32_t>(x.shimmer_band), std::bit_cast<uint32_t>(y.shimmer_band));
  EXPECT_EQ(std::bit_cast<uint32_t>(x.shimmer_phase), std::bit_cast<uint32_t>(y.shimmer_phase));
  EXPECT_EQ(x.shimmer_write, y.shimmer_write);
  for (int c = 0; c < COMB_COUNT; ++c) {
    EXPECT_EQ(x.combs[c].index, y.combs[c].index) << "comb " << c;
    EXPECT_EQ(std::bit_cast<uint32_t>(x.combs[c].store), std::bit_cast<uint32_t>(y.combs[c].store))
        << "comb " << c;
  }
  for (int a = 0; a < ALLPASS_COUNT; ++a) EXPECT_EQ(x.allpasses[a].index, y.allpasses[a].index);
}

TEST(ShimmerFade, EveryPhaseOnTheStepGridAndOffItIsTheSineSquared) {
  // The phases the shimmer walks through, made by its own step and wrap.
  float phase = 0.0f;
  for (int step = 0; step < 2 * 2048; ++step) {
    volatile float argument = 3.1415927f * phase;  // keeps the compiler from folding sinf
    const float s = sinf(argument);
    ASSERT_EQ(shimmer_fade(phase), s * s) << "step " << step;
    // The step is 1/2048, which float adds without rounding, so the second lap meets exactly the
    // same phases as the first.
    phase += 0.00048828125f;
    if (phase >= 1.0f) phase -= 1.0f;
  }
  // Phases between grid points, some a hair away from one, plus values the walk above never
  // reaches: 1.0, which it wraps to 0, and phases outside 0 to 1.
  const float off_grid[] = {0.3f, 1e-7f, 0.99999f, 0.5f + 1e-6f, 1.0f, 1.5f, -0.25f, 2047.5f / 2048.0f};
  for (float p : off_grid) {
    volatile float argument = 3.1415927f * p;
    const float s = sinf(argument);
    EXPECT_EQ(shimmer_fade(p), s * s) << p;
  }
}

}  // namespace
