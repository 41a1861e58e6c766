#include "engine/effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/cues.h"
#include "engine/engine.h"
#include "tests/engine/effects_fixture.h"
#include "tests/engine/effects_reference.h"
#include "tests/support/reference_rng.h"

namespace {

constexpr double TWO_PI = 6.283185307179586;

// Everything that colours the sound switched out: open filter, no drive, full
// depth, no echo or reverb, flat tone.
void set_neutral(EngineState& engine) {
  fx_set(engine, PARAM_FILTER, 1.0f);
  fx_set(engine, PARAM_RESO, 0.0f);
  fx_set(engine, PARAM_DRIVE, 0.0f);
  fx_set(engine, PARAM_BITS, 0.0f);
  fx_set(engine, PARAM_ECHO, 0.0f);
  fx_set(engine, PARAM_REVERB, 0.0f);
  fx_set(engine, PARAM_SHIMMER, 0.0f);
  fx_set(engine, PARAM_TONE, 0.0f);
}

// Runs the chain the way the callback does, in blocks of 64 frames.
void run_chain(EngineState& engine, const float* left, const float* right, float* out,
               int frames) {
  for (int done = 0; done < frames; done += BLOCK_FRAMES) {
    const int n = frames - done < BLOCK_FRAMES ? frames - done : BLOCK_FRAMES;
    effects_update_tape(engine);
    const EffectsBlock block = effects_prepare(engine);
    effects_render(engine, block, left + done, right + done, out + 2 * done, n);
    effects_flush(engine);
  }
}

// Amplitude of the component at `hz` in x[start .. start + count).
double amplitude_at(const std::vector<float>& x, double hz, int start, int count, int stride = 1,
                    int offset = 0) {
  double c = 0.0, s = 0.0;
  for (int i = start; i < start + count; ++i) {
    const double phase = TWO_PI * hz * i / 44100.0;
    c += x[static_cast<size_t>(i) * stride + offset] * cos(phase);
    s += x[static_cast<size_t>(i) * stride + offset] * sin(phase);
  }
  return 2.0 * sqrt(c * c + s * s) / count;
}

std::vector<float> sine(double hz, double amplitude, int frames) {
  std::vector<float> x(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) x[i] = static_cast<float>(amplitude * sin(TWO_PI * hz * i / 44100.0));
  return x;
}

// Steady-state gain of one state-variable filter stage (low or high output)
// for a sine at `hz`.
double svf_gain(float a1, float a2, float a3, float k, bool high, double hz) {
  const int settle = 44100, count = 4 * 44100;
  const std::vector<float> x = sine(hz, 1.0, settle + count);
  std::vector<float> y(x.size());
  float state[2] = {0.0f, 0.0f};
  for (size_t i = 0; i < x.size(); ++i) {
    float band;
    const float low = svf_frame(x[i], state, a1, a2, a3, band);
    y[i] = high ? x[i] - k * band - low : low;
  }
  return amplitude_at(y, hz, settle, count);
}

float noise(uint32_t& state, float amplitude) {
  return amplitude * (static_cast<float>(xorshift_step(state)) / 2147483648.0f - 1.0f);
}

TEST(Softclip, FixedPointsAndShape) {
  struct Case { float x; float expected; };
  const Case cases[] = {
      {0.0f, 0.0f},
      {3.0f, 1.0f},        // the ends of the curve
      {-3.0f, -1.0f},
      {7.5f, 1.0f},        // limited to -3..3 first
      {-100.0f, -1.0f},
      {1.0f, 28.0f / 36.0f},
      {0.5f, 0.5f * 27.25f / 29.25f},
      {-0.5f, -0.5f * 27.25f / 29.25f},
      {0.01f, 0.01f * 27.0001f / 27.0009f},  // small signals pass almost unchanged
  };
  for (const Case& c : cases) EXPECT_NEAR(softclip(c.x), c.expected, 1e-6f) << "x = " << c.x;
  // Smooth at the clip point: just inside it the curve is already flat.
  EXPECT_GT(softclip(2.9f), 0.9999f);
  EXPECT_LT(softclip(2.9f), 1.0f);
}

TEST(EffectsPrepare, FilterCutoffAndDamping) {
  // A trapezoidal low-pass has gain 1/k exactly at its cutoff, so the sine at
  // the cutoff checks cutoff and damping together.
  struct Case { float filter, reso, cutoff_hz, k; };
  const Case cases[] = {
      {1.0f, 0.0f, 8000.0f, 1.0f / 0.707f},
      {0.05f, 0.0f, 219.5f, 1.0f / 0.707f},
      {1.0f, 1.0f, 8000.0f, 1.0f / 8.707f},
      {0.5f, 0.25f, 2150.0f, 1.0f / 2.707f},
  };
  for (const Case& c : cases) {
    EngineHolder engine;
    fx_set(*engine, PARAM_FILTER, c.filter);
    fx_set(*engine, PARAM_RESO, c.reso);
    const EffectsBlock b = effects_prepare(*engine);
    EXPECT_NEAR(b.filter_k, c.k, 1e-5f);
    EXPECT_NEAR(svf_gain(b.filter_a1, b.filter_a2, b.filter_a3, b.filter_k, false, c.cutoff_hz),
                1.0 / c.k, 2e-3)
        << "FILTER " << c.filter << " RESO " << c.reso;
    // Two octaves above the cutoff a second-order low-pass is down by about 15.
    const double above = c.cutoff_hz * 4.0 < 20000.0 ? c.cutoff_hz * 4.0 : 20000.0;
    EXPECT_LT(svf_gain(b.filter_a1, b.filter_a2, b.filter_a3, b.filter_k, false, above), 1.0 / 12.0);
  }
}

TEST(EffectsPrepare, DriveAndMakeupInAndOutOfTape) {
  struct Case { int scene; float tape_amount, drive_knob, drift, drive; };
  const Case cases[] = {
      {SCENE_CLOUD, 0.0f, 0.0f, 0.4f, 1.0f},
      {SCENE_CLOUD, 0.0f, 1.0f, 0.4f, 8.0f},
      {SCENE_CLOUD, 0.0f, 0.5f, 0.9f, 2.75f},
      {SCENE_TAPE, 1.0f, 0.0f, 0.4f, 2.3f},     // tape adds 0.5 + 2 * DRIFT
      {SCENE_TAPE, 1.0f, 0.5f, 1.0f, 5.25f},
      {SCENE_TAPE, 0.5f, 0.0f, 0.0f, 1.25f},
  };
  for (const Case& c : cases) {
    EngineHolder engine;
    (*engine).scene_index = c.scene;
    (*engine).tape_amount = c.tape_amount;
    fx_set(*engine, PARAM_DRIVE, c.drive_knob);
    fx_set(*engine, PARAM_DRIFT, c.drift);
    const EffectsBlock b = effects_prepare(*engine);
    EXPECT_NEAR(b.drive, c.drive, 1e-5f);
    EXPECT_NEAR(b.makeup, 1.0 / sqrt(c.drive), 1e-6);
  }
}

TEST(EffectsPrepare, TapeAmountFollowsTheSceneByATenthPerBlock) {
  EngineHolder engine;
  (*engine).scene_index = SCENE_TAPE;
  struct Step { int blocks; double expected; };
  const Step rise[] = {{1, 0.1}, {1, 0.19}, {8, 1.0 - pow(0.9, 10)}};
  for (const Step& s : rise) {
    for (int b = 0; b < s.blocks; ++b) effects_update_tape(*engine);
    EXPECT_NEAR((*engine).tape_amount, s.expected, 1e-5);
  }
  const float top = (*engine).tape_amount;
  (*engine).scene_index = SCENE_PULSE;
  for (int b = 0; b < 5; ++b) effects_update_tape(*engine);
  EXPECT_NEAR((*engine).tape_amount, top * pow(0.9, 5), 1e-5);
}

TEST(EffectsPrepare, SmoothingMovesAFifthOfTheWayPerBlockAndArrives) {
  EngineHolder engine;
  (*engine).param_values[PARAM_ECHO] = 1.0f;   // smoothed starts at 0.3
  (*engine).param_values[PARAM_SIZE] = 500.0f;  // smoothed starts at 380
  effects_prepare(*engine);
  EXPECT_NEAR((*engine).smoothed[PARAM_ECHO], 0.3 + 0.7 * 0.2, 1e-6);
  EXPECT_NEAR((*engine).smoothed[PARAM_SIZE], 380.0 + 120.0 * 0.2, 1e-4);
  effects_prepare(*engine);
  EXPECT_NEAR((*engine).smoothed[PARAM_ECHO], 1.0 - 0.7 * 0.64, 1e-6);
  for (int b = 0; b < 300; ++b) effects_prepare(*engine);
  EXPECT_EQ((*engine).smoothed[PARAM_ECHO], 1.0f);
  EXPECT_EQ((*engine).smoothed[PARAM_SIZE], 500.0f);
}

// Settled blocks reuse the last coefficients; any input that moves afterwards
// must still reach the next block, and two engines must not see each other's.
TEST(EffectsPrepare, SettledBlocksFollowEveryLaterChange) {
  struct Case {
    const char* name;
    void (*setup)(EngineState&);
    void (*change)(EngineState&);
    float (*field)(const EffectsBlock&);
    float before, after;
  };
  const Case cases[] = {
      {"echo time", [](EngineState& e) { e.echo_ms = 280.0f; },
       [](EngineState& e) { e.echo_ms = 100.0f; },
       [](const EffectsBlock& b) { return b.echo_target; }, 12348.0f, 4410.0f},
      {"tape amount",
       [](EngineState& e) {
         fx_set(e, PARAM_DRIVE, 0.0f);
         fx_set(e, PARAM_DRIFT, 0.4f);
       },
       [](EngineState& e) { e.tape_amount = 1.0f; },
       [](const EffectsBlock& b) { return b.drive; }, 1.0f, 2.3f},
      {"a knob", [](EngineState& e) { fx_set(e, PARAM_DECAY, 0.1f); },
       [](EngineState& e) { fx_set(e, PARAM_DECAY, 1.0f); },
       [](const EffectsBlock& b) { return b.room; }, 0.7f, 0.98f},
  };
  for (const Case& c : cases) {
    EngineHolder engine;
    c.setup(*engine);
    for (int block = 0; block < 3; ++block) {
      EXPECT_NEAR(c.field(effects_prepare(*engine)), c.before, 1e-4f) << c.name << " " << block;
    }
    c.change(*engine);
    EXPECT_NEAR(c.field(effects_prepare(*engine)), c.after, 1e-4f) << c.name;
  }

  EngineHolder first, second;
  (*first).echo_ms = 280.0f;
  (*second).echo_ms = 100.0f;
  for (int round = 0; round < 3; ++round) {
    EXPECT_NEAR(effects_prepare(*first).echo_target, 12348.0f, 1e-3f) << round;
    EXPECT_NEAR(effects_prepare(*second).echo_target, 4410.0f, 1e-3f) << round;
  }
}

TEST(EffectsPrepare, ReducerDepthAndHold) {
  struct Case { float bits_knob; float levels; int hold; int on; };
  const Case cases[] = {
      {0.35f, 0.0f, 0, 0},      // the default: 25 bits, no hold, nothing happens
      {0.0f, 0.0f, 0, 0},
      {0.45f, 4194304.0f, 0, 1},  // 23 bits
      {0.6f, 524288.0f, 1, 1},    // 20 bits, trunc(1.08) = 1
      {1.0f, 2048.0f, 3, 1},      // 12 bits, every value held 4 frames
  };
  for (const Case& c : cases) {
    EngineHolder engine;
    fx_set(*engine, PARAM_BITS, c.bits_knob);
    const EffectsBlock b = effects_prepare(*engine);
    EXPECT_NEAR(b.levels, c.levels, c.levels * 1e-5f) << "32-BIT " << c.bits_knob;
    EXPECT_EQ(b.hold, c.hold) << "32-BIT " << c.bits_knob;
    EXPECT_EQ(b.reducer_on, c.on) << "32-BIT " << c.bits_knob;
  }
}

TEST(EffectsPrepare, ReducerReachesItsEndAfterAKnobTurn) {
  // The knob goes from its default to 1; the smoothed value must arrive at 1
  // exactly, or the hold would stop at 2 extra frames.
  EngineHolder engine;
  (*engine).param_values[PARAM_BITS] = 1.0f;
  EffectsBlock b{};
  for (int blocks = 0; blocks < 400; ++blocks) b = effects_prepare(*engine);
  EXPECT_EQ(b.hold, 3);
  EXPECT_EQ(b.levels, 2048.0f);
}

TEST(ReduceSample, RoundsToTheNearestLevelWithHalvesAwayFromZero) {
  struct Case { float y, levels, expected; };
  const Case cases[] = {
      {0.125f, 4.0f, 0.25f},       // 0.5 steps: away from zero
      {-0.125f, 4.0f, -0.25f},
      {-0.375f, 4.0f, -0.5f},      // -1.5 steps
      {0.3f, 4.0f, 0.25f},
      {0.49999997f / 2048.0f, 2048.0f, 0.0f},  // just under half a step
      {0.5f / 2048.0f, 2048.0f, 1.0f / 2048.0f},
      {0.3f, 2048.0f, 614.0f / 2048.0f},
      {-0.7f, 2048.0f, -1434.0f / 2048.0f},  // -1433.6 steps
      {1.0f, 2048.0f, 1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reduce_sample(c.y, c.levels), c.expected) << c.y << " at " << c.levels;
  }
}

TEST(EffectsRender, ReducerAtItsDefaultChangesNothing) {
  const int frames = 4096;
  std::vector<float> left(frames), right(frames);
  uint32_t rng = 0x1234567u;
  for (int i = 0; i < frames; ++i) {
    left[i] = noise(rng, 0.6f);
    right[i] = noise(rng, 0.6f);
  }
  std::vector<float> full(2 * frames), at_default(2 * frames);
  EngineHolder a, b;
  fx_set(*a, PARAM_BITS, 0.0f);
  fx_set(*b, PARAM_BITS, 0.35f);
  run_chain(*a, left.data(), right.data(), full.data(), frames);
  run_chain(*b, left.data(), right.data(), at_default.data(), frames);
  for (int i = 0; i < 2 * frames; ++i) ASSERT_EQ(full[i], at_default[i]) << "sample " << i;
}

TEST(EffectsRender, FullReductionHoldsEach12BitValueFourFrames) {
  EngineHolder engine;
  set_neutral(*engine);
  fx_set(*engine, PARAM_BITS, 1.0f);
  const EffectsBlock block = effects_prepare(*engine);
  float held_left[64], held_right[64];
  float out[2];
  for (int i = 0; i < 64; ++i) {
    const float x = 0.003f * static_cast<float>(i) - 0.09f;  // a rising ramp
    const float x_right = 0.5f - 0.002f * static_cast<float>(i);
    effects_render(*engine, block, &x, &x_right, out, 1);
    held_left[i] = (*engine).hold_values[0];
    held_right[i] = (*engine).hold_values[1];
  }
  for (int i = 0; i < 64; ++i) {
    const float* channels[2] = {held_left, held_right};
    for (const float* held : channels) {
      const float steps = held[i] * 2048.0f;
      EXPECT_EQ(steps, std::round(steps)) << "frame " << i;
      if (i % 4 != 0) {
        EXPECT_EQ(held[i], held[i - 1]) << "frame " << i;
      } else if (i > 0) {
        EXPECT_NE(held[i], held[i - 1]) << "frame " << i;
      }
    }
  }
}

TEST(EffectsPrepare, ToneFiltersPinTheirCutoffs) {
  // Each tone filter has gain 1/k at its own cutoff; the cutoffs run 16 kHz
  // down to 300 Hz and 20 Hz up to 3 kHz, and k sharpens towards the ends.
  struct Case { float tone; bool high; double cutoff_hz; double k; };
  const Case cases[] = {
      {0.0f, false, 16000.0, 1.0 / 0.707},
      {0.0f, true, 20.0, 1.0 / 0.707},
      {-1.0f, false, 300.0, 1.0 / 1.807},
      {1.0f, true, 3000.0, 1.0 / 1.807},
      {-0.5f, false, 16000.0 * sqrt(0.01875), 1.0 / (0.707 + 1.1 * pow(0.5, 1.5))},
      {0.5f, true, 20.0 * sqrt(150.0), 1.0 / (0.707 + 1.1 * pow(0.5, 1.5))},
  };
  for (const Case& c : cases) {
    EngineHolder engine;
    fx_set(*engine, PARAM_TONE, c.tone);
    const EffectsBlock b = effects_prepare(*engine);
    EXPECT_NEAR(b.tone_k, c.k, 1e-5);
    const double gain =
        c.high ? svf_gain(b.tone_high_a1, b.tone_high_a2, b.tone_high_a3, b.tone_k, true, c.cutoff_hz)
               : svf_gain(b.tone_low_a1, b.tone_low_a2, b.tone_low_a3, b.tone_k, false, c.cutoff_hz);
    EXPECT_NEAR(gain, 1.0 / c.k, 3e-3) << "TONE " << c.tone << (c.high ? " high" : " low");
  }
}

TEST(EffectsPrepare, ToneZeroIsNearlyFlat) {
  EngineHolder engine;
  const EffectsBlock b = effects_prepare(*engine);  // TONE defaults to 0
  for (double hz : {50.0, 1000.0, 10000.0}) {
    const int settle = 44100, count = 4 * 44100;
    const std::vector<float> x = sine(hz, 1.0, settle + count);
    std::vector<float> y(x.size());
    float low_state[2] = {0.0f, 0.0f}, high_state[2] = {0.0f, 0.0f};
    for (size_t i = 0; i < x.size(); ++i) {
      float band;
      const float low = svf_frame(x[i], low_state, b.tone_low_a1, b.tone_low_a2, b.tone_low_a3, band);
      const float high_low =
          svf_frame(low, high_state, b.tone_high_a1, b.tone_high_a2, b.tone_high_a3, band);
      y[i] = low - b.tone_k * band - high_low;
    }
    const double gain = amplitude_at(y, hz, settle, count);
    EXPECT_GT(gain, 0.98) << hz << " Hz";
    EXPECT_LT(gain, 1.002) << hz << " Hz";
  }
}

TEST(EffectsRender, ToneStageInTheChain) {
  // With everything else switched out, TONE 0 leaves only the stage's 0.85
  // between 300 Hz and 3 kHz; at either end the sharpened filter lifts its
  // cutoff by 1 / k = 1.807 and cuts a decade away by about 100.
  struct Case { float tone; double hz, low, high; };
  const Case cases[] = {
      {0.0f, 300.0, 0.97, 1.01},  {0.0f, 1000.0, 0.97, 1.01}, {0.0f, 3000.0, 0.97, 1.01},
      {-1.0f, 300.0, 1.75, 1.85}, {-1.0f, 3000.0, 0.0, 0.02},
      {1.0f, 3000.0, 1.75, 1.87}, {1.0f, 300.0, 0.0, 0.02},
  };
  for (const Case& c : cases) {
    EngineHolder engine;
    set_neutral(*engine);
    fx_set(*engine, PARAM_TONE, c.tone);
    const int frames = 3 * 44100;
    const std::vector<float> x = sine(c.hz, 0.05, frames);
    std::vector<float> out(2 * frames);
    run_chain(*engine, x.data(), x.data(), out.data(), frames);
    for (int channel = 0; channel < 2; ++channel) {
      const double gain = amplitude_at(out, c.hz, 44100, 2 * 44100, 2, channel) / (0.05 * 0.85);
      EXPECT_GT(gain, c.low) << "TONE " << c.tone << " at " << c.hz << " Hz";
      EXPECT_LT(gain, c.high) << "TONE " << c.tone << " at " << c.hz << " Hz";
    }
  }
}

// Frame of the first output sample above `level` in one channel, from `from` on.
int onset(const std::vector<float>& out, int channel, int from, float level) {
  for (size_t i = static_cast<size_t>(from); 2 * i < out.size(); ++i) {
    if (fabsf(out[2 * i + channel]) > level) return static_cast<int>(i);
  }
  return -1;
}

TEST(EffectsRender, EchoRepeatsAlternateLeftRightLeftAtTheSetTime) {
  // A delay of 16537.5 frames reads half of each repeat one frame early, so
  // the repeats begin every 16537 frames.
  struct Case { float echo_ms; float delay; int onsets[4]; };
  const Case cases[] = {
      {290.0f, 12789.0f, {12789, 25578, 38367, 51156}},
      {375.0f, 16537.5f, {16537, 33074, 49611, 66148}},
  };
  for (const Case& c : cases) {
    EngineHolder engine;
    set_neutral(*engine);
    fx_set(*engine, PARAM_ECHO, 0.5f);
    (*engine).echo_ms = c.echo_ms;
    (*engine).echo_delay = c.delay;  // the glide has arrived
    const int frames = c.onsets[3] + 400;
    std::vector<float> left(frames, 0.0f), right(frames, 0.0f), out(2 * frames);
    left[0] = 0.5f;  // an impulse on the left only
    run_chain(*engine, left.data(), right.data(), out.data(), frames);

    // Each search starts once the sound before it (and the 20 Hz tone
    // high-pass's tail) has died away.
    const float level = 1e-6f;
    EXPECT_EQ(onset(out, 0, 8000, level), c.onsets[0]) << c.echo_ms << " ms";
    EXPECT_EQ(onset(out, 1, 8000, level), c.onsets[1]) << c.echo_ms << " ms";
    EXPECT_EQ(onset(out, 0, c.onsets[0] + 8000, level), c.onsets[2]) << c.echo_ms << " ms";
    EXPECT_EQ(onset(out, 1, c.onsets[1] + 8000, level), c.onsets[3]) << c.echo_ms << " ms";
    // Each repeat is quieter than the one before.
    auto peak = [&](int channel, int at) {
      float p = 0.0f;
      for (int i = at; i < at + 200; ++i) p = fmaxf(p, fabsf(out[2 * i + channel]));
      return p;
    };
    EXPECT_LT(peak(1, c.onsets[1]), peak(0, c.onsets[0]));
    EXPECT_LT(peak(0, c.onsets[2]), peak(1, c.onsets[1]));
    EXPECT_LT(peak(1, c.onsets[3]), peak(0, c.onsets[2]));
  }
}

TEST(EffectsRender, WidthSetsHowMuchTheReverbSidesCross) {
  // A mono input without echo is mono up to the reverb; WIDTH 0 mixes both
  // reverb sides equally into each channel, WIDTH 1 keeps them apart.
  struct Case { float width; bool mono; };
  const Case cases[] = {{0.0f, true}, {1.0f, false}, {0.5f, false}};
  for (const Case& c : cases) {
    EngineHolder engine;
    set_neutral(*engine);
    fx_set(*engine, PARAM_REVERB, 1.0f);
    fx_set(*engine, PARAM_WIDTH, c.width);
    const int frames = 44100;
    std::vector<float> x(frames), out(2 * frames);
    uint32_t rng = 0xF00Du;
    for (int i = 0; i < frames; ++i) x[i] = noise(rng, 0.3f);
    run_chain(*engine, x.data(), x.data(), out.data(), frames);
    float apart = 0.0f;
    for (int i = 0; i < frames; ++i) apart = fmaxf(apart, fabsf(out[2 * i] - out[2 * i + 1]));
    if (c.mono) {
      EXPECT_EQ(apart, 0.0f) << "WIDTH " << c.width;
    } else {
      EXPECT_GT(apart, 0.01f) << "WIDTH " << c.width;
    }
  }
}

TEST(EffectsRender, EchoDelayGlidesTowardsANewTime) {
  EngineHolder engine;
  set_neutral(*engine);
  (*engine).echo_ms = 600.0f;  // 26460 frames, from 12348
  const int frames = 2500;
  std::vector<float> silence(frames, 0.0f), out(2 * frames);
  run_chain(*engine, silence.data(), silence.data(), out.data(), 1);
  EXPECT_NEAR((*engine).echo_delay, 12348.0 + 14112.0 * 0.0004, 1e-3);
  run_chain(*engine, silence.data(), silence.data(), out.data(), frames - 1);
  EXPECT_NEAR((*engine).echo_delay, 26460.0 - 14112.0 * pow(0.9996, frames), 1.0);
}

TEST(EffectsRender, EchoZeroIsSilentButKeepsWritingTheLines) {
  EngineHolder engine;
  set_neutral(*engine);
  const int d = 12348;
  std::vector<float> left(2 * d, 0.0f), right(2 * d, 0.0f), out(4 * d);
  left[0] = 0.5f;
  run_chain(*engine, left.data(), right.data(), out.data(), d - 100);
  float written = 0.0f;
  for (int i = 0; i < 64; ++i) written = fmaxf(written, fabsf((*engine).echo_line_left[i]));
  EXPECT_GT(written, 0.01f);
  for (int i = 8000; i < d - 100; ++i) ASSERT_LT(fabsf(out[2 * i]), 1e-6f) << "frame " << i;

  // Raising ECHO just before the repeat is due makes it heard on time.
  fx_set(*engine, PARAM_ECHO, 1.0f);
  run_chain(*engine, left.data() + d - 100, right.data() + d - 100, out.data() + 2 * (d - 100),
            d + 100);
  EXPECT_EQ(onset(out, 0, d - 100, 1e-4f), d);
}

TEST(EffectsRender, OutputNeverExceedsTheCeiling) {
  struct Case { const char* name; float amplitude; bool everything; };
  const Case cases[] = {
      {"defaults, loud", 4.0f, false},
      {"defaults, huge", 1000.0f, false},
      {"everything engaged", 50.0f, true},
  };
  const float ceiling = 1.0f / 1.1f;
  for (const Case& c : cases) {
    EngineHolder engine;
    if (c.everything) {
      fx_set(*engine, PARAM_RESO, 1.0f);
      fx_set(*engine, PARAM_DRIVE, 1.0f);
      fx_set(*engine, PARAM_BITS, 1.0f);
      fx_set(*engine, PARAM_ECHO, 1.0f);
      fx_set(*engine, PARAM_REVERB, 1.0f);
      fx_set(*engine, PARAM_SHIMMER, 1.0f);
      fx_set(*engine, PARAM_DECAY, 1.0f);
      fx_set(*engine, PARAM_TONE, 1.0f);
    }
    const int frames = 5 * 44100;
    std::vector<float> left(frames), right(frames), out(2 * frames);
    uint32_t rng = 0xBADC0DEu;
    for (int i = 0; i < frames; ++i) {
      left[i] = noise(rng, c.amplitude);
      right[i] = noise(rng, c.amplitude);
    }
    run_chain(*engine, left.data(), right.data(), out.data(), frames);
    float top = 0.0f;
    for (float v : out) {
      ASSERT_FALSE(std::isnan(v)) << c.name;
      top = fmaxf(top, fabsf(v));
    }
    EXPECT_LE(top, ceiling) << c.name;
    EXPECT_GT(top, 0.6f) << c.name;  // the limiter is at work, not a silent chain
  }
}

TEST(EffectsRender, SteadyLoudSignalSettlesToPeaksOfAbout0703) {
  EngineHolder engine;
  set_neutral(*engine);
  fx_set(*engine, PARAM_REVERB, 1.0f);  // wet 2.7 takes the peaks well above 0.9
  const int frames = 4 * 44100;
  const std::vector<float> x = sine(441.0, 0.8, frames);  // exactly 100 frames a period
  std::vector<float> out(2 * frames);
  run_chain(*engine, x.data(), x.data(), out.data(), frames);
  EXPECT_GT((*engine).limiter_env, 0.9f);
  float top = 0.0f;
  for (int i = 3 * 44100; i < frames; ++i) top = fmaxf(top, fmaxf(fabsf(out[2 * i]), fabsf(out[2 * i + 1])));
  const double x99 = 0.99;
  const double expected = x99 * (x99 * x99 + 27.0) / (9.0 * x99 * x99 + 27.0) / 1.1;  // 0.7030
  EXPECT_NEAR(top, expected, 2e-4);
}

TEST(DcBlock, RemovesAConstantAndPassesTones) {
  float state[2] = {0.0f, 0.0f};
  // A step of 1: the output starts at 1 and falls by 0.995 per frame.
  for (int i = 0; i < 1000; ++i) {
    const float y = dc_block(1.0f, state);
    if (i == 0 || i == 1 || i == 600 || i == 999) { EXPECT_NEAR(y, pow(0.995, i), 1e-4) << i; }
  }
  EXPECT_LT(state[1], 0.01f);
  const std::vector<float> x = sine(1000.0, 1.0, 44100);
  std::vector<float> y(x.size());
  float fresh[2] = {0.0f, 0.0f};
  for (size_t i = 0; i < x.size(); ++i) y[i] = dc_block(x[i], fresh);
  EXPECT_NEAR(amplitude_at(y, 1000.0, 4410, 39690), 1.0, 3e-3);
}

TEST(EffectsRender, ConstantOffsetIsRemoved) {
  EngineHolder engine;  // defaults: echo and reverb carry the offset too
  const int frames = 3 * 44100;
  std::vector<float> offset(frames, 0.2f), out(2 * frames);
  run_chain(*engine, offset.data(), offset.data(), out.data(), frames);
  for (int i = frames - 4410; i < frames; ++i) {
    ASSERT_LT(fabsf(out[2 * i]), 2e-3f) << "frame " << i;
    ASSERT_LT(fabsf(out[2 * i + 1]), 2e-3f) << "frame " << i;
  }
}

bool all_zero(const float* values, int count) {
  for (int i = 0; i < count; ++i) {
    if (values[i] != 0.0f) return false;
  }
  return true;
}

bool every_state_zero(const EngineState& e) {
  if (!all_zero(e.filter_state, 4) || !all_zero(e.tone_low_state, 4) ||
      !all_zero(e.tone_high_state, 4) || !all_zero(e.dc_state, 4) || !all_zero(e.hold_values, 2)) {
    return false;
  }
  if (e.echo_feed_left != 0.0f || e.echo_feed_right != 0.0f || e.limiter_env != 0.0f) return false;
  if (e.shimmer_low != 0.0f || e.shimmer_band != 0.0f || e.shimmer_out != 0.0f) return false;
  for (const Comb& c : e.combs) {
    if (c.store != 0.0f || !all_zero(c.buffer, COMB_CAPACITY)) return false;
  }
  for (const AllPass& a : e.allpasses) {
    if (!all_zero(a.buffer, ALLPASS_CAPACITY)) return false;
  }
  return all_zero(e.shimmer_ring, SHIMMER_RING) && all_zero(e.echo_line_left, ECHO_LINE_FRAMES) &&
         all_zero(e.echo_line_right, ECHO_LINE_FRAMES);
}

TEST(EffectsRender, EveryStateReachesExactZeroAfterSilence) {
  struct Case { const char* name; float echo, decay, shimmer, bits; int max_seconds; };
  const Case cases[] = {
      {"defaults", 0.3f, 0.68f, 0.45f, 0.35f, 40},
      {"long echo and reverb", 0.9f, 1.0f, 0.3f, 0.8f, 120},
  };
  for (const Case& c : cases) {
    EngineHolder engine;
    fx_set(*engine, PARAM_ECHO, c.echo);
    fx_set(*engine, PARAM_DECAY, c.decay);
    fx_set(*engine, PARAM_SHIMMER, c.shimmer);
    fx_set(*engine, PARAM_BITS, c.bits);
    const int second = 44100;
    std::vector<float> left(second), right(second), out(2 * second);
    uint32_t rng = 0xACE1u;
    for (int i = 0; i < second; ++i) {
      left[i] = noise(rng, 0.8f);
      right[i] = noise(rng, 0.8f);
    }
    run_chain(*engine, left.data(), right.data(), out.data(), second);
    ASSERT_FALSE(every_state_zero(*engine));
    std::vector<float> silence(second, 0.0f);
    int seconds = 0;
    while (!every_state_zero(*engine) && seconds < c.max_seconds) {
      run_chain(*engine, silence.data(), silence.data(), out.data(), second);
      ++seconds;
    }
    EXPECT_TRUE(every_state_zero(*engine)) << c.name << " after " << seconds << " s";
    run_chain(*engine, silence.data(), silence.data(), out.data(), second);
    EXPECT_TRUE(all_zero(out.data(), 2 * second)) << c.name;
  }
}

bool same_bits(const void* a, const void* b, size_t bytes) { return memcmp(a, b, bytes) == 0; }

bool same_float(float a, float b) { return same_bits(&a, &b, sizeof a); }

// Every recirculating value of the engine and the reference, compared as bits
// (so a -0 where +0 belongs is caught too). Returns the first that differs.
const char* first_state_difference(const EngineState& e, const ReferenceChain& r) {
  for (int j = 0; j < 2; ++j) {
    if (!same_float(e.filter_state[2 * j], r.filter[j].ic1) ||
        !same_float(e.filter_state[2 * j + 1], r.filter[j].ic2)) return "filter";
    if (!same_float(e.tone_low_state[2 * j], r.tone_low[j].ic1) ||
        !same_float(e.tone_low_state[2 * j + 1], r.tone_low[j].ic2)) return "tone low-pass";
    if (!same_float(e.tone_high_state[2 * j], r.tone_high[j].ic1) ||
        !same_float(e.tone_high_state[2 * j + 1], r.tone_high[j].ic2)) return "tone high-pass";
    if (!same_float(e.dc_state[2 * j], r.dc_in[j]) || !same_float(e.dc_state[2 * j + 1], r.dc_out[j]))
      return "dc blocker";
    // By value: the engine rounds a small negative step to +0 where round()
    // keeps the sign (-0); the same number, and no output differs by it.
    if (e.hold_values[j] != r.held[j]) return "held values";
  }
  if (e.hold_counter != r.hold_left) return "hold counter";
  if (!same_bits(e.smoothed, r.smoothed, sizeof e.smoothed)) return "smoothed";
  if (!same_float(e.tape_amount, r.tape)) return "tape amount";
  if (e.echo_write != r.echo_at || !same_float(e.echo_delay, r.echo_delay)) return "echo position";
  if (!same_float(e.echo_feed_left, r.feed_left) || !same_float(e.echo_feed_right, r.feed_right))
    return "echo feeds";
  if (!same_bits(e.echo_line_left, r.echo_left, sizeof r.echo_left) ||
      !same_bits(e.echo_line_right, r.echo_right, sizeof r.echo_right)) return "echo lines";
  if (!same_float(e.limiter_env, r.envelope)) return "limiter";
  for (int k = 0; k < COMB_COUNT; ++k) {
    const Comb& c = e.combs[k];
    if (c.index != r.combs[k].at || !same_float(c.store, r.combs[k].store) ||
        !same_bits(c.buffer, r.combs[k].line, sizeof r.combs[k].line)) return "combs";
  }
  for (int k = 0; k < ALLPASS_COUNT; ++k) {
    const AllPass& a = e.allpasses[k];
    if (a.index != r.passes[k].at || !same_bits(a.buffer, r.passes[k].line, sizeof r.passes[k].line))
      return "all-passes";
  }
  if (e.shimmer_write != r.shimmer_at || !same_float(e.shimmer_phase, r.shimmer_phase) ||
      !same_float(e.shimmer_low, r.shimmer_low) || !same_float(e.shimmer_band, r.shimmer_band) ||
      !same_float(e.shimmer_out, r.shimmer_out) ||
      !same_bits(e.shimmer_ring, r.shimmer_ring, sizeof r.shimmer_ring)) return "shimmer";
  for (int v = 0; v < CUE_VOICES; ++v) {
    const CueVoice& c = e.cues[v];
    const RefCue& q = r.cues[v];
    if ((c.active != 0) != q.playing) return "cue voices";
    if (q.playing && (c.kind != q.kind || c.age != q.age || c.delay != q.wait ||
                      !same_float(c.phase, q.phase))) return "cue voices";
  }
  return nullptr;
}

float uniform(uint32_t& rng, float lo, float hi) {
  return lo + (hi - lo) * static_cast<float>(xorshift_step(rng) >> 8) / 16777216.0f;
}

// The engine's block steps from the grain mix on, as the callback runs them.
void engine_block(EngineState& e, const float* mix_left, const float* mix_right, float* out, int n) {
  float left[BLOCK_FRAMES], right[BLOCK_FRAMES], bus[2 * BLOCK_FRAMES] = {};
  memcpy(left, mix_left, sizeof(float) * n);
  memcpy(right, mix_right, sizeof(float) * n);
  cue_requests(e);
  effects_update_tape(e);
  cues_render(e, left, right, bus, n);
  const EffectsBlock block = effects_prepare(e);
  effects_render(e, block, left, right, out, n);
  effects_flush(e);
  engine_meter(e, out, bus, n);
}

struct ChainCase {
  const char* name;
  bool short_delays;  // reverb lines shorter than a block
  float start_phase;  // off the shimmer's 1/2048 grid when not a multiple
  int blocks;
  int silent_from;    // from this block on: no input, no cues, knobs left alone
};

const ChainCase CHAIN_CASES[] = {
    {"start-up lengths", false, 0.0f, 3200, 1 << 30},
    {"shimmer phase off its grid", false, 0.3f, 800, 1 << 30},
    {"lines shorter than a block", true, 0.0f, 2400, 1 << 30},
    // Long enough for every tail to sink below 1e-20, where the flushes act.
    {"a tail into silence", false, 0.0f, 26000, 100},
};

// Runs the engine and the reference side by side over knob sweeps, scenes,
// echo times, levels from silence to overload, odd block lengths and cue
// requests; `compare` sees each block's two outputs, stops the run on false.
template <typename Compare>
void run_side_by_side(const ChainCase& c, const ReferenceDepartures& departures, Compare compare,
                      bool compare_states) {
  EngineHolder engine;
  EngineState& e = *engine;
  auto owned = std::make_unique<ReferenceChain>();
  ReferenceChain& r = *owned;
  reference_init(r, departures, e.smoothed);
  uint32_t rng = 0x2545F491u;
  if (c.short_delays) {
    for (int k = 0; k < COMB_COUNT; ++k) {
      e.combs[k].length = r.combs[k].length = 1 + static_cast<int32_t>(xorshift_step(rng) % 90u);
    }
    for (int k = 0; k < ALLPASS_COUNT; ++k) {
      e.allpasses[k].length = r.passes[k].length = 1 + static_cast<int32_t>(xorshift_step(rng) % 70u);
    }
  }
  e.shimmer_phase = r.shimmer_phase = c.start_phase;
  const int effect_params[] = {PARAM_DRIFT, PARAM_DECAY, PARAM_DIFFUSE, PARAM_SHIMMER,
                               PARAM_WIDTH, PARAM_DRIVE, PARAM_BITS,    PARAM_FILTER,
                               PARAM_RESO,  PARAM_TONE,  PARAM_REVERB,  PARAM_ECHO};
  float left[BLOCK_FRAMES], right[BLOCK_FRAMES];
  float out_engine[2 * BLOCK_FRAMES], out_reference[2 * BLOCK_FRAMES];
  float level = 0.5f;
  for (int block = 0; block < c.blocks; ++block) {
    const bool silent = block >= c.silent_from;
    if (silent) level = 0.0f;
    if (block % 50 == 0 && !silent) {
      // New knobs (left to glide), scene, echo time and input level.
      for (int p : effect_params) e.param_values[p] = uniform(rng, PARAM_INFO[p].min, PARAM_INFO[p].max);
      e.scene_index = (block / 50) % SCENE_COUNT;
      e.echo_ms = uniform(rng, 20.0f, 2000.0f);
      const uint32_t pick = xorshift_step(rng) % 4u;
      level = pick == 0 ? 0.0f : pick == 1 ? 3.0f : 0.6f;
    }
    // Now and then a cue request, now and then several kinds in one block.
    const uint32_t cue_roll = silent ? 64u : xorshift_step(rng) % 64u;
    for (int kind = 0; kind < 3; ++kind) {
      if (cue_roll == static_cast<uint32_t>(kind) || cue_roll == 7u) {
        e.cue_counts[kind] += 1;
        reference_cue(r, kind);
      }
    }
    const int n = block % 7 == 3 ? 1 + static_cast<int>(xorshift_step(rng) % BLOCK_FRAMES)
                                 : BLOCK_FRAMES;
    for (int i = 0; i < n; ++i) {
      left[i] = noise(rng, level);
      right[i] = noise(rng, level);
    }
    engine_block(e, left, right, out_engine, n);
    reference_block(r, e.param_values, e.scene_index, e.echo_ms, left, right, out_reference, n);
    if (!compare(block, out_engine, out_reference, 2 * n)) return;
    if (compare_states && block % 100 == 99) {
      const char* differs = first_state_difference(e, r);
      ASSERT_EQ(differs, nullptr) << c.name << ": " << differs << " after block " << block;
    }
  }
  if (compare_states) {
    const char* differs = first_state_difference(e, r);
    EXPECT_EQ(differs, nullptr) << c.name << ": " << differs << " at the end";
  }
}

// The reference is written from the rules alone; with the engine's deliberate
// departures switched on it must give the same floats, bit for bit, so a
// wrong shared helper or coefficient in the engine cannot pass unseen.
TEST(EffectsRender, MatchesTheIndependentReferenceBitForBit) {
  for (const ChainCase& c : CHAIN_CASES) {
    int mismatches = 0;
    run_side_by_side(
        c, ENGINE_DEPARTURES,
        [&](int block, const float* engine_out, const float* reference_out, int count) {
          for (int k = 0; k < count; ++k) {
            if (same_float(engine_out[k], reference_out[k])) continue;
            ADD_FAILURE() << c.name << ", block " << block << ", sample " << k << ": engine "
                          << engine_out[k] << ", reference " << reference_out[k];
            ++mismatches;
          }
          return mismatches == 0;
        },
        true);
    EXPECT_EQ(mismatches, 0) << c.name;
  }
}

// The departures themselves stay inaudible: the rules as written give the
// same sound within a hair.
TEST(EffectsRender, DeparturesFromTheWrittenRulesStaySmall) {
  for (const ChainCase& c : CHAIN_CASES) {
    float largest = 0.0f;
    run_side_by_side(
        c, RULES_AS_WRITTEN,
        [&](int, const float* engine_out, const float* reference_out, int count) {
          for (int k = 0; k < count; ++k) {
            largest = fmaxf(largest, fabsf(engine_out[k] - reference_out[k]));
          }
          return true;
        },
        false);
    EXPECT_LT(largest, 1e-3f) << c.name;
    RecordProperty(c.name, std::to_string(largest));
  }
}

}  // namespace
