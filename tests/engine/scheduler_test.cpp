#include "engine/scheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "engine/grains.h"
#include "tests/support/hand_sound.h"
#include "tests/support/reference_rng.h"

namespace {

float r(uint32_t x) { return static_cast<float>(x >> 8) / 16777216.0f; }

struct SchedulerFixture : ::testing::Test {
  EngineState* engine = nullptr;
  float rate[64];
  void SetUp() override {
    engine = engine_create();
    ASSERT_NE(engine, nullptr);
    engine->current_sample = make_sound(441000, 44100);
    engine->gate_level = 1.0f;
    engine->param_values[PARAM_SIZE] = 20.0f;  // short grains keep the pool free
  }
  void TearDown() override { engine_destroy(engine); }

  // Runs the clock (and bursts) for the given frames in blocks of `block`;
  // returns the absolute frames at which grains started. Started voices are
  // released at once so the pool never fills.
  std::vector<int64_t> run(int64_t frames, int block, std::vector<int>* bursts = nullptr) {
    std::vector<int64_t> starts;
    for (int64_t at = 0; at < frames; at += block) {
      const int n = static_cast<int>(std::min<int64_t>(block, frames - at));
      scheduler_schedule(*engine, n);
      for (GrainVoice& v : engine->voices) {
        if (!v.active) continue;
        starts.push_back(at + v.start_offset);
        if (bursts) bursts->push_back(v.burst);
        v.active = 0;
      }
    }
    return starts;
  }
};

TEST_F(SchedulerFixture, CloudWithoutJitterStartsEvery1575Frames) {
  engine->param_values[PARAM_DENSITY] = 28.0f;
  engine->param_values[PARAM_JITTER] = 0.0f;
  for (int block : {64, 37, 1}) {
    SCOPED_TRACE(block);
    engine->grain_countdown = 1.0;
    const std::vector<int64_t> starts = run(1575 * 20, block);
    ASSERT_EQ(starts.size(), 20u);
    for (size_t k = 0; k < starts.size(); ++k) EXPECT_EQ(starts[k], static_cast<int64_t>(1575 * k));
  }
}

TEST_F(SchedulerFixture, JitteredGapsStayWithin45Percent) {
  engine->param_values[PARAM_DENSITY] = 100.0f;
  engine->param_values[PARAM_JITTER] = 1.0f;
  const std::vector<int64_t> starts = run(441 * 3000, 64);
  ASSERT_GT(starts.size(), 2000u);
  int64_t shortest = 1 << 30, longest = 0;
  for (size_t k = 1; k < starts.size(); ++k) {
    const int64_t gap = starts[k] - starts[k - 1];
    shortest = std::min(shortest, gap);
    longest = std::max(longest, gap);
  }
  // 0.55 x 441 = 242.55 and 1.45 x 441 = 639.45; a gap between whole frames may
  // be up to one frame either side of those.
  EXPECT_GE(shortest, 242);
  EXPECT_LE(longest, 640);
  EXPECT_LT(shortest, 260);  // and the spread really is used
  EXPECT_GT(longest, 620);
}

TEST_F(SchedulerFixture, DustGapsArePoissonAndBloomSwells) {
  engine->scene_index = SCENE_DUST;
  engine->param_values[PARAM_DENSITY] = 50.0f;
  std::vector<int64_t> starts = run(44100 * 120, 64);
  // Exponential gaps with mean 882 frames: about 6000 grains in two minutes.
  ASSERT_GT(starts.size(), 5600u);
  ASSERT_LT(starts.size(), 6400u);
  int64_t shortest = 1 << 30;
  for (size_t k = 1; k < starts.size(); ++k) shortest = std::min(shortest, starts[k] - starts[k - 1]);
  EXPECT_LT(shortest, 20);  // short gaps are common in a Poisson stream

  // BLOOM at the top of its swell: DENSITY x 1.5, so 44100 / 42 = 1050 frames.
  engine->scene_index = SCENE_BLOOM;
  engine->param_values[PARAM_DENSITY] = 28.0f;
  engine->param_values[PARAM_JITTER] = 0.0f;
  engine->param_values[PARAM_DRIFT] = 1.0f;
  engine->lfo_phase[1] = 1.5707964f;
  engine->grain_countdown = 1.0;
  starts = run(1050 * 10, 64);
  ASSERT_EQ(starts.size(), 10u);
  for (size_t k = 0; k < starts.size(); ++k) EXPECT_EQ(starts[k], static_cast<int64_t>(1050 * k));
}

TEST_F(SchedulerFixture, ClosedGateHoldsTheClockAtOne) {
  engine->param_values[PARAM_DENSITY] = 28.0f;
  engine->param_values[PARAM_JITTER] = 0.0f;
  run(100, 64);  // one grain at frame 0, the next due 1575 frames later
  EXPECT_GT(engine->grain_countdown, 1000.0);
  engine->gate_level = 0.002f;  // not above 0.002: closed
  EXPECT_TRUE(run(5000, 64).empty());
  EXPECT_DOUBLE_EQ(engine->grain_countdown, 1.0);
  engine->gate_level = 0.5f;
  const std::vector<int64_t> starts = run(64, 64);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], 0);  // at once when the gate opens

  SampleBuffer* sound = engine->current_sample;
  engine->current_sample = nullptr;  // no sound: the gate counts as closed
  engine->retired_sample = sound;
  engine->grain_countdown = 700.0;
  run(64, 64);
  EXPECT_DOUBLE_EQ(engine->grain_countdown, 1.0);
}

TEST(PulseDivision, NearestOnTheLogScaleTieKeepsTheSmaller) {
  struct Case {
    double x;
    int32_t division;
  };
  const Case cases[] = {
      {42.0, 8}, {2.0, 2}, {0.5, 1}, {1.0, 1}, {3.2, 3}, {5.0, 6}, {4.0, 4}, {7.0, 8},
      {sqrt(2.0), 1}, {sqrt(2.0) * (1 + 1e-9), 2},  // midway between 1 and 2, then just past it
      {sqrt(6.0), 2}, {sqrt(6.0) * (1 + 1e-9), 3},
      {sqrt(12.0), 3}, {sqrt(12.0) * (1 + 1e-9), 4},
      {sqrt(24.0), 4}, {sqrt(24.0) * (1 + 1e-9), 6},
      {sqrt(48.0), 6}, {sqrt(48.0) * (1 + 1e-9), 8},
      {0.0, 1},  // every distance infinite: the capped first one stays
  };
  for (const Case& c : cases) EXPECT_EQ(pulse_step_division(c.x), c.division) << c.x;
}

TEST_F(SchedulerFixture, PulseStepsFollowTempoAndDivision) {
  struct Case {
    float speed, density;
    int32_t division;
    double step;
  };
  const Case cases[] = {
      {0.25f, 28.0f, 8, 8268.75},  // tempo 30 -> 40, x = 42
      {1.0f, 4.0f, 2, 11025.0},    // tempo 120, x = 2
      {2.5f, 100.0f, 8, 1378.125},  // tempo 300 -> 240, x = 25
  };
  engine->scene_index = SCENE_PULSE;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    engine->param_values[PARAM_SPEED] = c.speed;
    engine->param_values[PARAM_DENSITY] = c.density;
    engine->step_countdown = 1.0;
    const uint64_t first_step = engine->step_counter;
    const std::vector<int64_t> starts = run(static_cast<int64_t>(c.step * 12), 64);
    EXPECT_EQ(engine->step_division, c.division);
    ASSERT_EQ(starts.size(), 12u);
    // Step m falls on the first frame f with f >= m x step.
    for (size_t m = 0; m < starts.size(); ++m) {
      EXPECT_EQ(starts[m], static_cast<int64_t>(ceil(m * c.step))) << m;
    }
    EXPECT_EQ(engine->step_counter, first_step + 12);
  }
}

TEST_F(SchedulerFixture, PulseShortensALongCountdownToOneStep) {
  engine->scene_index = SCENE_PULSE;
  engine->param_values[PARAM_SPEED] = 1.0f;
  engine->param_values[PARAM_DENSITY] = 4.0f;
  engine->step_countdown = 1e6;
  scheduler_clock(*engine, 64);
  EXPECT_DOUBLE_EQ(engine->step_countdown, 11025.0 - 64);
}

TEST_F(SchedulerFixture, PatternRegeneratesEveryEightStepsEvenWithoutSound) {
  SampleBuffer* sound = engine->current_sample;
  engine->current_sample = nullptr;
  engine->retired_sample = sound;
  engine->scene_index = SCENE_PULSE;
  engine->param_values[PARAM_SPEED] = 1.0f;
  engine->param_values[PARAM_DENSITY] = 4.0f;  // a step every 11 025 frames
  engine->param_values[PARAM_JITTER] = 1.0f;
  uint32_t last_rng = engine->rng_state;
  std::vector<uint64_t> changed_at;
  for (int block = 0; block < 11025 * 20 / 64; ++block) {
    const uint64_t before = engine->step_counter;
    scheduler_clock(*engine, 64);
    if (engine->rng_state != last_rng) {
      // Without a sound no grain draws, so only a regeneration moves the generator.
      ASSERT_EQ(engine->step_counter, before + 1);
      changed_at.push_back(before);
      last_rng = engine->rng_state;
    }
  }
  EXPECT_EQ(engine->step_counter, 20u);
  ASSERT_EQ(changed_at.size(), 3u);
  EXPECT_EQ(changed_at[0], 0u);
  EXPECT_EQ(changed_at[1], 8u);
  EXPECT_EQ(changed_at[2], 16u);
}

TEST_F(SchedulerFixture, PatternDrawOrder) {
  struct Case {
    float jitter;
    uint32_t seed;
  };
  const Case cases[] = {{0.0f, 0x13579BDFu}, {1.0f, 0x2468ACE0u}, {0.5f, 0xDEADBEEFu}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jitter);
    engine->param_values[PARAM_JITTER] = c.jitter;
    engine->rng_state = c.seed;
    float offsets[8], pitches[8];
    for (int j = 0; j < 8; ++j) {
      engine->pattern_offset[j] = offsets[j] = 0.1f * j;
      engine->pattern_pitch[j] = pitches[j] = 12.0f;
    }
    uint32_t x = c.seed;
    for (int j = 0; j < 8; ++j) {
      x = xorshift_value(x);
      if (r(x) < 0.25f * c.jitter) {
        x = xorshift_value(x);
        offsets[j] = 2 * r(x) - 1;
      }
      const uint32_t xb = xorshift_value(x), xc = xorshift_value(xb);
      x = xc;
      if (r(xb) < 0.3f * c.jitter) {
        pitches[j] = r(xc) < 0.5f ? 12.0f : (r(xc) < 0.8f ? 7.0f : 0.0f);
      } else if (r(xc) < 0.5f) {
        pitches[j] = 0.0f;
      }
    }
    pulse_regenerate_pattern(*engine);
    EXPECT_EQ(engine->rng_state, x);
    for (int j = 0; j < 8; ++j) {
      EXPECT_FLOAT_EQ(engine->pattern_offset[j], offsets[j]) << j;
      EXPECT_EQ(engine->pattern_pitch[j], pitches[j]) << j;
    }
    if (c.jitter == 0.0f) {
      for (int j = 0; j < 8; ++j) EXPECT_FLOAT_EQ(engine->pattern_offset[j], 0.1f * j);
    }
  }
}

TEST_F(SchedulerFixture, BurstsPlayFourGrains28msApart) {
  engine->gate_level = 0.0f;  // bursts do not follow the gate
  engine->burst_pending = 4;
  std::vector<int> bursts;
  std::vector<int64_t> starts = run(64 * 80, 64, &bursts);
  ASSERT_EQ(starts.size(), 4u);
  const int64_t expected[4] = {0, 1234, 2469, 3704};  // trunc(k x 1234.8)
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(starts[k], expected[k]);
    EXPECT_EQ(bursts[k], 1);
  }
  EXPECT_EQ(engine->burst_pending, 0);
  EXPECT_EQ(engine->burst_timer, 0.0f);

  // A request during a burst lengthens the same train by four.
  engine->burst_pending = 4;
  starts = run(1300, 100);
  ASSERT_EQ(starts.size(), 2u);
  engine->burst_pending += 4;
  const std::vector<int64_t> more = run(64 * 120, 64);
  ASSERT_EQ(more.size(), 6u);
  // The train continues 1234.8 frames per grain from where it stood (frame 1300 of the run).
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(static_cast<double>(1300 + more[k]), (k + 2) * 1234.8, 1.0) << k;
  }
}

TEST_F(SchedulerFixture, BurstsWaitForASound) {
  SampleBuffer* sound = engine->current_sample;
  engine->current_sample = nullptr;
  engine->burst_pending = 4;
  engine->burst_timer = 10.0f;
  scheduler_bursts(*engine, 64);
  EXPECT_EQ(engine->burst_pending, 4);
  EXPECT_EQ(engine->burst_timer, 10.0f);
  engine->current_sample = sound;
  scheduler_bursts(*engine, 64);
  EXPECT_EQ(engine->burst_pending, 3);
  EXPECT_EQ(engine->voices[0].start_offset, 10);
}

TEST_F(SchedulerFixture, PlayHeadOrbitsFreezesAndReturns) {
  engine->param_values[PARAM_SPEED] = 1.0f;
  engine->param_values[PARAM_PHASE] = 0.0f;
  engine->orbit_phase = 0.0;
  // 441 000 frames at 44.1 kHz: one block of 64 moves the head 64 / 441000.
  for (int k = 0; k < 10; ++k) scheduler_play_head(*engine, 64);
  EXPECT_NEAR(engine->play_head, 640.0 / 441000.0, 1e-12);
  const double at_freeze = engine->play_head;

  engine->freeze_on = 1;
  for (int k = 0; k < 50; ++k) scheduler_play_head(*engine, 64);
  EXPECT_DOUBLE_EQ(engine->play_head, at_freeze);
  EXPECT_DOUBLE_EQ(engine->frozen_head, at_freeze);
  EXPECT_NEAR(engine->orbit_phase, at_freeze, 1e-15);  // the orbit stands still too
  engine->param_values[PARAM_PHASE] = 0.5f;            // turned while frozen: no effect yet
  scheduler_play_head(*engine, 64);
  EXPECT_DOUBLE_EQ(engine->play_head, at_freeze);

  engine->param_values[PARAM_PHASE] = 0.0f;
  engine->freeze_on = 0;
  scheduler_play_head(*engine, 64);  // back where it was frozen, moving again
  EXPECT_NEAR(engine->play_head, at_freeze + 64.0 / 441000.0, 1e-12);
  EXPECT_EQ(engine->freeze_seen, 0);

  // A new freeze captures the new position; PHASE applies once it ends.
  engine->freeze_on = 1;
  scheduler_play_head(*engine, 64);
  const double second = engine->play_head;
  engine->param_values[PARAM_PHASE] = 0.75f;
  engine->freeze_on = 0;
  scheduler_play_head(*engine, 64);
  EXPECT_NEAR(engine->play_head, second + 64.0 / 441000.0 + 0.75, 1e-9);
}

TEST_F(SchedulerFixture, PlayHeadWrapsAndScalesBySampleRate) {
  struct Case {
    uint32_t frames;
    int32_t rate;
    float speed, phase;
    double orbit, expected_orbit, expected_head;
  };
  const Case cases[] = {
      {44100, 44100, 1.0f, 0.0f, 0.999, 0.999 + 64.0 / 44100 - 1.0, 0.999 + 64.0 / 44100 - 1.0},
      {48000, 96000, 0.5f, 0.0f, 0.5, 0.5 + (96000 / 44100.0) * 32.0 / 48000, 0.5 + (96000 / 44100.0) * 32.0 / 48000},
      {44100, 44100, 0.0f, 0.6f, 0.5, 0.5, 0.1},  // SPEED 0 stops the orbit; PHASE wraps the head
  };
  for (const Case& c : cases) {
    engine->retired_sample = engine->current_sample;  // freed with the engine
    engine->current_sample = make_sound(c.frames, c.rate);
    sample_buffer_free(engine->retired_sample);
    engine->retired_sample = nullptr;
    engine->param_values[PARAM_SPEED] = c.speed;
    engine->param_values[PARAM_PHASE] = c.phase;
    engine->orbit_phase = c.orbit;
    scheduler_play_head(*engine, 64);
    EXPECT_NEAR(engine->orbit_phase, c.expected_orbit, 1e-7) << c.frames;
    EXPECT_NEAR(engine->play_head, c.expected_head, 1e-7) << c.frames;
  }
}

TEST_F(SchedulerFixture, SlowPhasesWrapAt200PiAnd2Pi) {
  const float step0 = 0.43982297f * 64 / 44100.0f;
  const float step1 = 0.5654867f * 64 / 44100.0f;
  engine->lfo_phase[0] = 6.3f;  // past 2 pi: the first phase keeps going
  engine->lfo_phase[1] = 6.283f;
  scheduler_modulation(*engine, 64);
  EXPECT_NEAR(engine->lfo_phase[0], 6.3f + step0, 1e-5);
  EXPECT_NEAR(engine->lfo_phase[1], 6.283f + step1 - 6.2831855f, 1e-5);
  engine->lfo_phase[0] = 628.3185f;
  scheduler_modulation(*engine, 64);
  EXPECT_NEAR(engine->lfo_phase[0], 628.3185f + step0 - 628.31854f, 1e-4);
}

TEST_F(SchedulerFixture, RateFactorsWobbleOnlyInTape) {
  engine->scene_index = SCENE_CLOUD;
  const uint32_t before = engine->rng_state;
  scheduler_rate_factors(*engine, rate, 64);
  for (float f : rate) EXPECT_EQ(f, 1.0f);
  EXPECT_EQ(engine->rng_state, before);
  EXPECT_EQ(engine->wow_phase[0], 0.0f);

  engine->scene_index = SCENE_TAPE;
  engine->param_values[PARAM_DRIFT] = 1.0f;  // depth 1
  scheduler_rate_factors(*engine, rate, 64);
  const uint32_t x = xorshift_value(before);
  EXPECT_EQ(engine->rng_state, x);
  EXPECT_FLOAT_EQ(engine->wow_target, 2 * r(x) - 1);
  EXPECT_FLOAT_EQ(engine->wow_timer, 0.4f);
  double p0 = 0, p1 = 0, noise = 0;
  for (int i = 0; i < 64; ++i) {
    p0 += 7.836173e-05;
    p1 += 0.0009688359;
    noise += (engine->wow_target - noise) * 5e-05;
    const double f = 1 + (0.009 * sin(p0) + 0.0018 * sin(p1) + 0.004 * noise);
    ASSERT_NEAR(rate[i], f, 1e-7) << i;
  }
  // A new target every 0.4 s: 276 more blocks of 64 frames use up the timer.
  for (int k = 0; k < 275; ++k) scheduler_rate_factors(*engine, rate, 64);
  EXPECT_EQ(engine->rng_state, x);
  scheduler_rate_factors(*engine, rate, 64);
  EXPECT_EQ(engine->rng_state, xorshift_value(x));
}

}  // namespace
