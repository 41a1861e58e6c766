/*
 * Checks the grain engine against values worked out here a second time: the window tables, the
 * voice that a spawn fills in, and the samples a block render adds to the mix. For spawning,
 * choose replays the random draws for one scene, finish turns the choices into voice fields, and
 * both are compared with what spawn_grain leaves in the engine. For rendering, small hand-made
 * voices pin down single rules, then reference_render runs on a copy of random voices beside the
 * engine and the two must agree to the bit. Parameters, sound and random state have to be in place
 * before a spawn. Tests clear the voices between cases because a new grain takes the first free
 * slot, and clear the mix because rendering adds to it.
 */
#include "engine/grains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "tests/support/hand_sound.h"
#include "tests/support/reference_rng.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// Keeps the top 24 bits of a draw, so the result lies in 0 up to but not including 1 and has steps
// of 2^-24. For example 0x80000000 gives 8388608 / 16777216 = 0.5.
double r(uint32_t x) { return static_cast<double>(x >> 8) / 16777216.0; }

TEST(GrainWindows, EndsMiddlesAndShapes) {
  grain_windows_build();
  for (int w = 0; w < WINDOW_COUNT; ++w) {
    EXPECT_EQ(GrainWindows[w][0], 0.0f) << w;
    EXPECT_EQ(GrainWindows[w][2048], 0.0f) << w;
    for (int i = 0; i <= 2048; ++i) {
      ASSERT_GE(GrainWindows[w][i], 0.0f) << w << " " << i;
      ASSERT_LE(GrainWindows[w][i], 1.0f + 1e-6f) << w << " " << i;
    }
  }
  EXPECT_FLOAT_EQ(GrainWindows[WINDOW_HANN][1024], 1.0f);
  EXPECT_FLOAT_EQ(GrainWindows[WINDOW_HANN][512], 0.5f);
  EXPECT_FLOAT_EQ(GrainWindows[WINDOW_GAUSS][1024], 1.0f);
  // About one standard deviation (0.16 of the grain) either side of the middle.
  const double e = exp(-0.5 * (0.5 / 0.16) * (0.5 / 0.16));
  // The bell is shifted and rescaled by e, its value at the grain's edges, so that it meets zero
  // there and still peaks at 1. At 327 steps from the middle this gives about (0.608 - 0.008) /
  // 0.992 = 0.605.
  const double g = (exp(-0.5 * pow(327 / 2048.0 / 0.16, 2)) - e) / (1 - e);
  EXPECT_NEAR(GrainWindows[WINDOW_GAUSS][1024 + 327], g, 1e-6);
  EXPECT_NEAR(GrainWindows[WINDOW_GAUSS][1024 - 327], g, 1e-6);
  for (int i = 512; i <= 1536; ++i) ASSERT_EQ(GrainWindows[WINDOW_PLATEAU][i], 1.0f) << i;
  EXPECT_FLOAT_EQ(GrainWindows[WINDOW_PLATEAU][256], 0.5f);  // v = 1/8: half way up
  EXPECT_FLOAT_EQ(GrainWindows[WINDOW_PLATEAU][1792], 0.5f);

  // Pluck: a raised-cosine attack over the first 3 % (indexes 0..61), then the
  // exponential fall, closed by a half cosine over the last 15 %.
  const float* pluck = GrainWindows[WINDOW_PLUCK];
  // The attack ends at 0.03 x 2048 = 61.44, so index 61 is the last rising point and 62 the first
  // falling one. The step between those two belongs to neither loop.
  for (int i = 1; i <= 61; ++i) ASSERT_GT(pluck[i], pluck[i - 1]) << i;
  for (int i = 63; i <= 2048; ++i) ASSERT_LT(pluck[i], pluck[i - 1]) << i;
  EXPECT_NEAR(pluck[61], 0.5 - 0.5 * cos(PI * (61 / 2048.0) / 0.03), 1e-6);
  EXPECT_NEAR(pluck[1024], exp(-5.5 * (0.5 - 0.03) / 0.97), 1e-6);
  // 0.85 x 2048 = 1740.8, which makes 1740 the last index without the closing cosine. Index 1900
  // below has both factors.
  EXPECT_NEAR(pluck[1740], exp(-5.5 * (1740 / 2048.0 - 0.03) / 0.97), 1e-6);  // v < 0.85
  const double v = 1900 / 2048.0;
  EXPECT_NEAR(pluck[1900], exp(-5.5 * (v - 0.03) / 0.97) * (0.5 + 0.5 * cos(PI * (v - 0.85) / 0.15)),
              1e-6);

  // Swell: rises over 70 %, falls over the last 30 %.
  const float* swell = GrainWindows[WINDOW_SWELL];
  EXPECT_NEAR(swell[1024], pow(sin(PI / 2 * 0.5 / 0.7), 2), 1e-6);
  EXPECT_NEAR(swell[1843], pow(cos(PI / 2 * (1843 / 2048.0 - 0.7) / 0.3), 2), 1e-6);
  // The peak sits at 0.7 x 2048 = 1433.6, between two table entries, so the nearest one is only
  // close to 1.
  EXPECT_GT(swell[1433], 0.9999f);
}

// A grain as the rules build it from the scene's choices (steps 6 to 16),
// computed here independently.
struct Choice {
  // Counted in sound lengths, not frames: 0.4 is two fifths of the way through. finish wraps and
  // scales it.
  double position;  // play head plus offset, before wrapping
  // In milliseconds until finish converts it to output frames.
  double size;
  double pitch;
  double pan;
  double amp;
  int window;
  bool backwards;
  double grain_rate;
};

// The voice fields a spawn should leave behind. Position is in frames of the sound, and increment
// is in sound frames per output frame, negative for a grain that plays backwards.
struct Expected {
  int32_t length;
  double position;
  double increment;
  int window;
  float gain_left, gain_right, amplitude, pan, pitch;
};

// Applies the steps shared by the scenes to one set of choices. The order matters: burst changes
// come before the size limits, and the loudness factor uses the limited size, not a length cut
// down later for a short sound.
Expected finish(Choice c, int burst, double gate, uint32_t frames, int32_t rate) {
  // A burst replaces the scene's window and direction but adds to its pitch and multiplies its
  // size and level. A 380 ms grain becomes 570 ms, or 25137 output frames.
  if (burst) {
    c.window = WINDOW_HANN;
    c.size *= 1.5;
    c.pitch += 12;
    c.amp *= 2.1;
    c.backwards = false;
  }
  c.size = fmin(fmax(c.size, 4.0), 2000.0);
  int32_t length = static_cast<int32_t>(c.size * 44.1);
  // Pitch and the sound's own rate both change the read speed. At pitch 0 a 48000 Hz sound
  // advances 1.088 frames per output frame, and each 12 semitones doubles that.
  const double ratio = pow(2.0, c.pitch / 12.0) * rate / 44100.0;
  // Reserves 3 % more sound than the nominal speed needs, so rate factors up to 1.03 keep the read
  // position within the span.
  const double reach = ratio * 1.03;
  // After this, total is at most frames - 8. The upper limit for start is then at least 5, so the
  // clamp below never has its limits crossed.
  if (reach * length > frames - 8.0) length = static_cast<int32_t>((frames - 8.0) / reach);
  const double total = reach * length;
  // The grain is centred on the play head. Subtracting the floor also wraps negative values: -0.25
  // becomes 0.75.
  double start = (c.position - floor(c.position)) * frames - total / 2;
  start = fmin(fmax(start, 1.0), frames - total - 3);
  const double overlap = c.grain_rate * c.size / 1000;
  // Both branches give 0.8 at an overlap of 1, so loudness has no jump there. DENSITY 28 with SIZE
  // 380 overlaps 10.64 times and gives 0.8 / 3.26 = 0.245. The floor of 0.05 keeps the power
  // finite at zero overlap, where it yields 2.65 and the cap of 2 takes over.
  const double norm = fmin(overlap >= 1 ? 0.8 / sqrt(overlap) : 0.8 * pow(fmax(overlap, 0.05), -0.4), 2.0);
  const double pan = fmin(fmax(c.pan, -1.0), 1.0);
  Expected e;
  e.length = length;
  // A backwards grain covers the same span of the sound, entering at its far end and reading down
  // to start.
  e.position = c.backwards ? start + total : start;
  e.increment = c.backwards ? -ratio : ratio;
  e.window = c.window;
  // Cosine and sine of one angle keep left² + right² at 1 for any pan; the centre gives 0.7071 on
  // both sides.
  e.gain_left = static_cast<float>(cos((pan + 1) * PI / 4));
  e.gain_right = static_cast<float>(sin((pan + 1) * PI / 4));
  // The gate scales ordinary grains, while a burst sounds at full level whatever the gate is.
  e.amplitude = static_cast<float>(c.amp * norm * (burst ? 1.0 : gate));
  e.pan = static_cast<float>(pan);
  e.pitch = static_cast<float>(c.pitch);
  return e;
}

struct SpawnCase {
  const char* name;
  int scene;
  uint32_t seed;
  float size, density, scatter, pitch, speed, jitter, drift, width;
  // Sequencer step, which the PULSE branch of choose reads. A value of -1 goes with grains that
  // belong to no step.
  int64_t step;
  int burst;
};

// Puts the engine in a fixed state whose values leave a trace in the results: a gate of 0.5 halves
// ordinary grains, and the sound's 48000 Hz shows up in the increment.
struct GrainsFixture : ::testing::Test {
  EngineState* engine = nullptr;
  static constexpr uint32_t FRAMES = 96000;
  static constexpr int32_t RATE = 48000;
  void SetUp() override {
    engine = engine_create();
    ASSERT_NE(engine, nullptr);
    engine->current_sample = make_sound(FRAMES, RATE);
    engine->play_head = 0.4;
    engine->gate_level = 0.5f;
    // Phase 0 feeds the DRIFT expectations and phase 1 the BLOOM ones. Neither is zero, so a
    // swapped or ignored phase changes the result.
    engine->lfo_phase[0] = 2.0f;
    engine->lfo_phase[1] = 1.1f;
    engine->step_division = 3;
    // Slots 1, 4 and 7 are raised by a fifth, so a wrong slot can show up as a wrong pitch.
    for (int j = 0; j < 8; ++j) engine->pattern_pitch[j] = (j % 3 == 1) ? 7.0f : 0.0f;
  }
  void TearDown() override { engine_destroy(engine); }

  // Also resets the random state to the case's seed, so the draws of one case don't depend on the
  // cases before it.
  void set_params(const SpawnCase& c) {
    float* p = engine->param_values;
    p[PARAM_SIZE] = c.size;
    p[PARAM_DENSITY] = c.density;
    p[PARAM_SCATTER] = c.scatter;
    p[PARAM_PITCH] = c.pitch;
    p[PARAM_SPEED] = c.speed;
    p[PARAM_JITTER] = c.jitter;
    p[PARAM_DRIFT] = c.drift;
    p[PARAM_WIDTH] = c.width;
    engine->scene_index = c.scene;
    engine->rng_state = c.seed;
  }

  // The scene's choices and the state the draws leave, by the written draw order.
  Choice choose(const SpawnCase& c, uint32_t& rng_after) const {
    // The first three draws are taken in each scene. Outside PULSE they serve pan, position and
    // pitch in that order; PULSE passes over the first two and uses the third for pan.
    const uint32_t x0 = xorshift_value(c.seed), x1 = xorshift_value(x0), x2 = xorshift_value(x1);
    const double head = engine->play_head;
    Choice ch{};
    ch.size = c.size;
    if (c.scene == SCENE_PULSE) {
      // The remainder of a negative number is negative in C++, so 8 is added before the second
      // remainder: step -1 lands in slot 7 and step 13 in slot 5.
      const int slot = static_cast<int>(((c.step % 8) + 8) % 8);
      // With a division of 3, steps 6 and 9 are accented and step 13 isn't. Step -1 leaves
      // remainder -1, so a burst without a step takes the weaker level, and also the right side
      // below.
      const double accent = (c.step % engine->step_division == 0) ? 2.0 : 1.24;
      const double side = (c.step % 2 != 0) ? 0.6 : -0.6;
      const double t = c.speed * 120.0;
      // Tempo is 120 x SPEED, held between 40 and 240 beats per minute. SPEED 0.1 asks for 12, is
      // raised to 40, and gives 2/3 beat per second, or 2 grains per second at a division of 3.
      const double bps = t < 40 ? 2.0 / 3.0 : fmin(t, 240.0) / 60.0;
      // Position follows the pattern's offset for the slot, with no random part; SCATTER only
      // scales it.
      ch.position = head + 0.5 * c.scatter * engine->pattern_offset[slot];
      ch.pan = c.width * 0.15 * (2 * r(x2) - 1) + c.width * side;
      ch.pitch = c.pitch + engine->pattern_pitch[slot];
      ch.amp = accent;
      ch.window = WINDOW_PLUCK;
      ch.grain_rate = bps * engine->step_division;
      rng_after = x2;
      return ch;
    }
    ch.position = head + 0.5 * c.scatter * (2 * r(x1) - 1);
    // JITTER is squared, so low settings detune very little: 0.28 gives at most 0.047 semitones
    // either way, 1.0 gives 0.6.
    ch.pitch = c.pitch + c.jitter * c.jitter * 0.6 * (2 * r(x2) - 1);
    // SCATTER widens the pan as well as the position. At 0.45 the spread is 0.67 of WIDTH, at 0 it
    // is still 0.4.
    ch.pan = (0.4 + 0.6 * c.scatter) * c.width * (2 * r(x0) - 1);
    ch.amp = 1;
    ch.window = WINDOW_HANN;
    ch.grain_rate = c.density;
    const uint32_t x3 = xorshift_value(x2);
    // Four draws is the count for CLOUD, TAPE and DRIFT. DUST and BLOOM overwrite this with their
    // own last draw.
    rng_after = x3;
    switch (c.scene) {
      case SCENE_CLOUD:
        ch.size *= 0.8 + 0.4 * r(x3);
        break;
      case SCENE_DUST: {
        // DUST spends nine draws whichever branches it takes, so the random sequence after it
        // doesn't depend on the outcome.
        const uint32_t x4 = xorshift_value(x3), x5 = xorshift_value(x4), x6 = xorshift_value(x5), x7 = xorshift_value(x6), x8 = xorshift_value(x7);
        // One draw decides both octave jumps. With JITTER 0.7, values below 0.345 go up and values
        // above 0.9 go down; even at JITTER 1 the upper limit is 0.45, so the two ranges stay
        // apart.
        if (r(x3) < 0.1 + 0.35 * c.jitter) {
          ch.pitch += 12;
        } else if (r(x3) > 0.9) {
          ch.pitch -= 12;
        }
        ch.window = r(x5) < 0.5 ? WINDOW_GAUSS : WINDOW_PLUCK;
        ch.size *= 0.5 + r(x4);
        // The product of two draws favours quiet grains; levels run from 0.45 up to 1.8.
        ch.amp = 1.8 * (0.25 + 0.75 * r(x6) * r(x7));
        ch.backwards = r(x8) < 0.3;
        rng_after = x8;
        break;
      }
      case SCENE_TAPE:
        ch.size *= 0.9 + 0.2 * r(x3);
        ch.window = WINDOW_PLATEAU;
        break;
      case SCENE_BLOOM: {
        const int chord[7] = {0, 0, 7, 12, 12, 19, 24};
        // DRIFT opens up more of the chord: 0 reaches the first three entries, 0.55 the first six
        // (5.2 x r), and 1.0 all seven. The limit of 6 keeps a larger DRIFT inside the table.
        const int k = std::min(static_cast<int>((4 * c.drift + 3) * r(x3)), 6);
        ch.pitch += chord[k];
        const uint32_t x4 = xorshift_value(x3);
        ch.size *= 0.85 + 0.3 * r(x4);
        // The second LFO moves the level between 0.55 and 1.0.
        ch.amp = 0.55 + 0.45 * (0.5 + 0.5 * sin(engine->lfo_phase[1]));
        ch.window = WINDOW_SWELL;
        rng_after = x4;
        break;
      }
      case SCENE_DRIFT: {
        const double lfo = engine->lfo_phase[0];
        ch.pitch += 0.4 * c.drift * sin(lfo);
        ch.size *= 1 + 0.4 * c.drift * sin(0.7 * lfo + 1);
        // Replaces the common pan, so in this scene SCATTER has no say in it and the first draw
        // goes unused. The fourth draw spreads grains around the LFO's sine.
        ch.pan = c.width * sin(1.5 * r(x3) + 1.3 * lfo);
        ch.window = WINDOW_GAUSS;
        break;
      }
    }
    return ch;
  }
};

// Seeds chosen below so that DUST shows each of its branches.
uint32_t dust_seed(bool up, bool down, bool backwards, bool gauss, double jitter) {
  // Tries seeds from 1 upwards and returns the first whose draws take the wanted branches. x[3],
  // x[5] and x[8] are the same draws that choose uses for octave, window and direction. The
  // request must be possible: up and down together would never match, and the loop has no other
  // end.
  for (uint32_t seed = 1;; ++seed) {
    uint32_t x[9];
    x[0] = xorshift_value(seed);
    for (int i = 1; i < 9; ++i) x[i] = xorshift_value(x[i - 1]);
    const bool is_up = r(x[3]) < 0.1 + 0.35 * jitter;
    const bool is_down = !is_up && r(x[3]) > 0.9;
    if (is_up == up && is_down == down && (r(x[8]) < 0.3) == backwards &&
        (r(x[5]) < 0.5) == gauss)
      return seed;
  }
}

TEST_F(GrainsFixture, SpawnFollowsEachScene) {
  const SpawnCase cases[] = {
      {"cloud", SCENE_CLOUD, 0x12345678u, 380, 28, 0.45f, 0, 0.25f, 0.28f, 0.4f, 0.85f, -1, 0},
      {"cloud pitched", SCENE_CLOUD, 0xCAFEBABEu, 120, 60, 1.0f, -7, 0.25f, 1.0f, 0.4f, 1.0f, -1, 0},
      {"cloud burst", SCENE_CLOUD, 0x0BADF00Du, 380, 28, 0.25f, 3, 0.25f, 0.5f, 0.4f, 0.9f, -1, 1},
      {"dust up", SCENE_DUST, dust_seed(true, false, false, true, 0.7), 18, 14, 0.95f, 0, 0.6f,
       0.7f, 0.4f, 1.0f, -1, 0},
      {"dust down backwards", SCENE_DUST, dust_seed(false, true, true, false, 0.7), 18, 14, 0.95f,
       0, 0.6f, 0.7f, 0.4f, 1.0f, -1, 0},
      {"dust plain backwards", SCENE_DUST, dust_seed(false, false, true, true, 0.7), 18, 14,
       0.95f, 2, 0.6f, 0.7f, 0.4f, 1.0f, -1, 0},
      {"dust burst plays forwards", SCENE_DUST, dust_seed(false, false, true, false, 0.7), 18, 14,
       0.95f, 0, 0.6f, 0.7f, 0.4f, 1.0f, -1, 1},
      {"tape", SCENE_TAPE, 0x9E3779B9u, 220, 16, 0.12f, 0, 0.45f, 0.1f, 0.6f, 0.45f, -1, 0},
      {"bloom", SCENE_BLOOM, 0x7F4A7C15u, 620, 18, 0.3f, 0, 0.15f, 0.2f, 0.55f, 0.8f, -1, 0},
      {"bloom full drift", SCENE_BLOOM, 0x2545F491u, 620, 18, 0.3f, -5, 0.15f, 0.2f, 1.0f, 0.8f,
       -1, 0},
      {"pulse accent", SCENE_PULSE, 0x31415926u, 90, 8, 0.4f, 0, 1.0f, 0.35f, 0.3f, 0.6f, 6, 0},
      {"pulse off beat odd", SCENE_PULSE, 0x27182818u, 90, 8, 0.4f, 2, 1.0f, 0.35f, 0.3f, 0.6f,
       13, 0},
      {"pulse slow tempo", SCENE_PULSE, 0x16180339u, 90, 8, 0.4f, 0, 0.1f, 0.35f, 0.3f, 0.6f, 9, 0},
      {"pulse burst", SCENE_PULSE, 0x44444444u, 90, 8, 0.4f, 0, 1.0f, 0.35f, 0.3f, 0.6f, -1, 1},
      {"drift", SCENE_DRIFT, 0x55555555u, 450, 22, 0.12f, -12, 0.08f, 0.25f, 0.8f, 0.85f, -1, 0},
  };
  for (const SpawnCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, voices from earlier cases would hold the low slots and the new grain wouldn't
    // land in slot 1.
    memset(engine->voices, 0, sizeof engine->voices);
    engine->voices[0].active = 1;  // the first free slot is taken
    set_params(c);
    uint32_t rng_after = 0;
    const Choice ch = choose(c, rng_after);
    const Expected e = finish(ch, c.burst, 0.5, FRAMES, RATE);

    spawn_grain(*engine, 17, c.step, c.burst);
    const GrainVoice& v = engine->voices[1];
    ASSERT_EQ(v.active, 1);
    EXPECT_EQ(engine->voices[2].active, 0);
    // Catches a missing or extra draw even when this grain's own fields happen to agree.
    EXPECT_EQ(engine->rng_state, rng_after);
    EXPECT_EQ(v.start_offset, 17);
    EXPECT_EQ(v.age, 0);
    EXPECT_EQ(v.burst, c.burst);
    EXPECT_NEAR(v.length, e.length, 1);  // the size product is taken in float
    // The start is centred, so one frame of difference in length moves it by half a reach: 1.088 x
    // 1.03 / 2 = 0.56 frames at pitch 0.
    EXPECT_NEAR(v.position, e.position, 2.0);
    EXPECT_NEAR(v.increment, e.increment, 1e-5);
    EXPECT_EQ(v.window, e.window);
    EXPECT_NEAR(v.gain_left, e.gain_left, 1e-5);
    EXPECT_NEAR(v.gain_right, e.gain_right, 1e-5);
    EXPECT_NEAR(v.amplitude, e.amplitude, 1e-4);
    EXPECT_NEAR(v.pan, e.pan, 1e-5);
    EXPECT_NEAR(v.pitch, e.pitch, 1e-4);
  }
}

TEST_F(GrainsFixture, LoudnessNormalisation) {
  // TAPE with JITTER 0 and a size factor near 1: DENSITY 100 and SIZE 1000 give
  // an overlap near 100 and a factor near 0.08; SIZE 5 with DENSITY 1 is capped at 2.
  struct Case {
    float size, density, expected, tolerance;
  };
  // TAPE varies the size by up to 10 % either way, so the first factor runs from 0.8 / sqrt(110) =
  // 0.0763 to 0.8 / sqrt(90) = 0.0843, and the tolerance covers both ends. The second case
  // overlaps only about 0.005 times and hits the cap.
  const Case cases[] = {{1000, 100, 0.08f, 0.0045f}, {5, 1, 2.0f, 0.0f}};
  for (const Case& c : cases) {
    SpawnCase sc{"", SCENE_TAPE, 0x1234u, c.size, c.density, 0, 0, 0.25f, 0, 0, 0.5f, -1, 0};
    memset(engine->voices, 0, sizeof engine->voices);
    set_params(sc);
    // With the gate open and TAPE's level of 1, the voice's amplitude is the loudness factor
    // itself.
    engine->gate_level = 1.0f;
    spawn_grain(*engine, 0, -1, 0);
    ASSERT_EQ(engine->voices[0].active, 1);
    EXPECT_NEAR(engine->voices[0].amplitude, c.expected, c.tolerance + 1e-6) << c.size;
  }
}

// Holds an engine without a sound, so each test picks its own length and rate. Pitch 24 makes the
// read speed 4 at 44100 Hz, which brings the length limits within easy reach.
struct LimitFixture : ::testing::Test {
  EngineState* engine = nullptr;
  void SetUp() override {
    engine = engine_create();
    ASSERT_NE(engine, nullptr);
    // DRIFT scene with DRIFT 0 and JITTER 0: size and pitch exactly as set.
    engine->scene_index = SCENE_DRIFT;
    float* p = engine->param_values;
    p[PARAM_SIZE] = 380;
    p[PARAM_PITCH] = 24;
    p[PARAM_JITTER] = 0;
    p[PARAM_DRIFT] = 0;
    p[PARAM_SCATTER] = 0;
    engine->gate_level = 1.0f;
    engine->rng_state = 0xFCFBEDBFu;
  }
  void TearDown() override { engine_destroy(engine); }
  void use_sound(uint32_t frames, int32_t rate) {
    // The replaced sound has to be freed here, because current_sample is the only pointer this
    // fixture keeps to it.
    sample_buffer_free(engine->current_sample);
    engine->current_sample = make_sound(frames, rate);
  }
};

TEST_F(LimitFixture, ShortSoundsShortenTheGrain) {
  struct Case {
    uint32_t frames;
    int32_t rate;
    int32_t length;  // 0: refused
  };
  const Case cases[] = {
      {600, 44100, 143},     // trunc(592 / 4.12), down from 16 758
      {512, 44100, 122},     // trunc(504 / 4.12)
      {512, 192000, 0},      // ratio 17.41: trunc(504 / 17.94) = 28 < 32
      {441000, 44100, 16758},
  };
  for (const Case& c : cases) {
    memset(engine->voices, 0, sizeof engine->voices);
    use_sound(c.frames, c.rate);
    // The seed isn't reset between the cases, so each one measures its draws from the state the
    // last one left.
    const uint32_t before = engine->rng_state;
    spawn_grain(*engine, 0, -1, 0);
    // DRIFT draws four times, whether or not the grain starts.
    EXPECT_EQ(engine->rng_state, xorshift_value(xorshift_value(xorshift_value(xorshift_value(before))))) << c.frames;
    if (c.length == 0) {
      EXPECT_EQ(engine->voices[0].active, 0) << c.frames;
    } else {
      ASSERT_EQ(engine->voices[0].active, 1) << c.frames;
      EXPECT_EQ(engine->voices[0].length, c.length) << c.frames;
    }
  }
}

TEST_F(LimitFixture, NoDrawWithoutSoundShortSoundOrFreeVoice) {
  const uint32_t before = engine->rng_state;
  spawn_grain(*engine, 0, -1, 0);  // no sound at all
  EXPECT_EQ(engine->rng_state, before);
  // One frame below the shortest length that still draws; the 512-frame cases in the previous test
  // do advance the random state.
  use_sound(511, 44100);
  spawn_grain(*engine, 0, -1, 0);
  EXPECT_EQ(engine->rng_state, before);
  EXPECT_EQ(engine->voices[0].active, 0);
  use_sound(44100, 44100);
  for (GrainVoice& v : engine->voices) {
    v.active = 1;
    // A marker that a new grain would overwrite: here its length would be trunc(44092 / 4.12) =
    // 10701.
    v.length = 1234;
  }
  spawn_grain(*engine, 0, -1, 0);
  EXPECT_EQ(engine->rng_state, before);
  for (const GrainVoice& v : engine->voices) EXPECT_EQ(v.length, 1234);  // nothing stolen
}

TEST_F(LimitFixture, StartIsClampedInsideTheSound) {
  use_sound(44100, 44100);
  engine->param_values[PARAM_PITCH] = 0;
  // The sound span of a 380 ms grain at speed 1, about 17260.7 frames. SCATTER is 0 in this
  // fixture, so the play head alone sets the start; at 0.5 that is 22050 - 8630.4 = 13419.6.
  const double total = 1.03 * 16758;
  struct Case {
    double head;
    double start;
  };
  const Case cases[] = {
      {0.999, 44100 - total - 3},  // last read frame three frames before the end
      {0.0, 1.0},
      {0.5, 22050 - total / 2},
      {1.25, 11025 - total / 2},  // wraps around the sound's length
  };
  for (const Case& c : cases) {
    memset(engine->voices, 0, sizeof engine->voices);
    engine->play_head = c.head;
    spawn_grain(*engine, 0, -1, 0);
    ASSERT_EQ(engine->voices[0].active, 1);
    EXPECT_NEAR(engine->voices[0].position, c.start, 1e-6) << c.head;
    EXPECT_DOUBLE_EQ(engine->voices[0].increment, 1.0);
  }
}

TEST_F(LimitFixture, PanLimitsGiveEqualPowerGains) {
  use_sound(44100, 44100);
  // DRIFT pan = WIDTH x sin(1.5 r + 1.3 lfo); with WIDTH 5 the sine's sign decides.
  struct Case {
    float width;
    float lfo;
    float left, right;
  };
  // Centres the sine's argument on a quarter turn, so whatever the draw, it stays within 0.75 of
  // the peak. The sine is then at least 0.73, and 5 x 0.73 is well past the pan limit. The next
  // line does the same around the negative peak.
  const float up = static_cast<float>((PI / 2 - 0.75) / 1.3);
  const float down = static_cast<float>((3 * PI / 2 - 0.75) / 1.3);
  const Case cases[] = {{5.0f, up, 0.0f, 1.0f}, {5.0f, down, 1.0f, 0.0f}, {0.0f, up, 0.70710677f, 0.70710677f}};
  for (const Case& c : cases) {
    memset(engine->voices, 0, sizeof engine->voices);
    engine->param_values[PARAM_WIDTH] = c.width;
    engine->lfo_phase[0] = c.lfo;
    spawn_grain(*engine, 0, -1, 0);
    ASSERT_EQ(engine->voices[0].active, 1);
    EXPECT_NEAR(engine->voices[0].gain_left, c.left, 1e-6) << c.width << " " << c.lfo;
    EXPECT_NEAR(engine->voices[0].gain_right, c.right, 1e-6) << c.width << " " << c.lfo;
  }
}

// Uses a ramp as the sound, so the value read on the left equals the read position, fraction
// included, and a mix sample tells where the voice was.
struct RenderFixture : ::testing::Test {
  EngineState* engine = nullptr;
  float left[64], right[64], rate[64];
  void SetUp() override {
    engine = engine_create();
    ASSERT_NE(engine, nullptr);
    // A stereo ramp: left frame k = k, right frame k = -k / 2.
    SampleBuffer* s = make_sound(1000, 44100, 2);
    for (uint32_t k = 0; k < 1000; ++k) {
      s->left[k] = static_cast<float>(k);
      s->right[k] = -0.5f * static_cast<float>(k);
    }
    engine->current_sample = s;
    clear();
    for (float& f : rate) f = 1.0f;
  }
  void clear() {
    memset(left, 0, sizeof left);
    memset(right, 0, sizeof right);
  }
  void TearDown() override { engine_destroy(engine); }
  // Resets the slot, then fills in a voice whose gain times amplitude is 1 on the left and 0.5 on
  // the right. The reference points into the engine, so tests can change the voice before a render
  // and inspect it after.
  GrainVoice& voice(int slot, int32_t length, int32_t age, double position, double increment,
                    int window = WINDOW_PLATEAU) {
    GrainVoice& v = engine->voices[slot];
    v = GrainVoice{};
    v.active = 1;
    v.length = length;
    v.age = age;
    v.position = position;
    v.increment = increment;
    v.window = window;
    v.gain_left = 0.5f;
    v.gain_right = 0.25f;
    v.amplitude = 2.0f;
    return v;
  }
};

TEST_F(RenderFixture, InterpolatesAndFollowsTheRateFactors) {
  // Plateau top (age 400..600 of 1000) has envelope 1, so the mix shows the read values.
  voice(0, 1000, 400, 10.25, 0.5);
  for (int i = 0; i < 64; ++i) rate[i] = (i < 32) ? 1.0f : 2.0f;
  grains_render(*engine, rate, left, right, 64);
  double pos = 10.25;
  for (int i = 0; i < 64; ++i) {
    ASSERT_NEAR(left[i], pos * 1.0, 1e-4) << i;           // gain 0.5 x amplitude 2
    ASSERT_NEAR(right[i], -0.5 * pos * 0.5, 1e-4) << i;   // gain 0.25 x amplitude 2
    // rate[i] governs the move from frame i to the next, not the read at frame i. The voice goes
    // 16 frames at half speed and 32 at full speed, ending at 58.25.
    pos += 0.5 * rate[i];
  }
  EXPECT_DOUBLE_EQ(engine->voices[0].position, pos);
  EXPECT_EQ(engine->voices[0].age, 464);
  EXPECT_EQ(engine->active_voices, 1);
}

TEST_F(RenderFixture, OffsetGrainStartsMidBlockThenFromFrameZero) {
  // A Hann grain of 100 frames started at frame 40: envelope index trunc(age x 20.48).
  GrainVoice& v = voice(0, 100, 0, 500.0, 0.0, WINDOW_HANN);
  v.start_offset = 40;
  grains_render(*engine, rate, left, right, 64);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(left[i], 0.0f) << i;
  for (int i = 40; i < 64; ++i) {
    const int k = static_cast<int>((i - 40) * 20.48);
    const double hann = 0.5 - 0.5 * cos(2 * PI * k / 2048.0);
    ASSERT_NEAR(left[i], 500.0 * hann, 1e-3) << i;
  }
  // The offset counts for one block only; if it stayed, the next block would begin with 40 silent
  // frames.
  EXPECT_EQ(v.start_offset, 0);
  EXPECT_EQ(v.age, 24);
  clear();
  grains_render(*engine, rate, left, right, 64);
  for (int i = 0; i < 64; ++i) {
    const int k = static_cast<int>((24 + i) * 20.48);
    const double hann = 0.5 - 0.5 * cos(2 * PI * k / 2048.0);
    ASSERT_NEAR(left[i], 500.0 * hann, 1e-3) << i;
  }
  EXPECT_EQ(v.age, 88);
  clear();
  grains_render(*engine, rate, left, right, 64);
  EXPECT_EQ(v.active, 0);  // the last 12 frames, then free
  EXPECT_EQ(v.age, 100);
  EXPECT_EQ(left[12], 0.0f);
  EXPECT_NE(left[11], 0.0f);
  // The count covers voices that were active when the block began, so a grain ending in this block
  // is still included. It takes one more render to reach 0.
  EXPECT_EQ(engine->active_voices, 1);
  grains_render(*engine, rate, left, right, 64);
  EXPECT_EQ(engine->active_voices, 0);
}

TEST_F(RenderFixture, LeavingTheSoundEndsTheGrain) {
  struct Case {
    const char* name;
    double position, increment;
    int nan_rate_at;  // frame whose rate factor is not a number, or -1
    int rendered;     // frames rendered before the read position leaves 0..F-2
  };
  const Case cases[] = {
      {"forwards to the end", 995.5, 1.0, -1, 4},  // 995.5 .. 998.5; frame 999 has no right neighbour
      {"backwards to the start", 2.5, -1.0, -1, 3},  // 2.5, 1.5, 0.5; -0.5 lies before frame 0
      {"starting outside", 1200.0, 1.0, -1, 0},
      {"forwards from before the start", -5.0, 1.0, -1, 0},
      {"backwards from past the end", 1200.0, -1.0, -1, 0},
      // Beyond every 64-bit frame number: still simply outside the sound.
      {"far past the end", 1e300, -1.0, -1, 0},
      {"far before the start", -1e300, 1.0, -1, 0},
      {"position not a number", NAN, 1.0, -1, 0},
      {"rate not a number", 100.0, 1.0, 10, 11},  // frames 0..10 play, the position is lost after
  };
  for (const Case& c : cases) {
    clear();
    for (int i = 0; i < 64; ++i) rate[i] = i == c.nan_rate_at ? NAN : 1.0f;
    GrainVoice& v = voice(0, 1000, 400, c.position, c.increment);
    grains_render(*engine, rate, left, right, 64);
    EXPECT_EQ(v.active, 0) << c.name;
    // Leaving the sound jumps the age to the full length, although the grain had about 600 frames
    // to go. Age and active thus agree that it is over.
    EXPECT_EQ(v.age, 1000) << c.name;
    int rendered = 0;
    // Counting non-zero samples works because the envelope is 1 at these ages and the ramp is zero
    // only at position 0, which no case reads.
    for (int i = 0; i < 64; ++i) rendered += (left[i] != 0.0f) ? 1 : 0;
    EXPECT_EQ(rendered, c.rendered) << c.name;
  }
}

TEST_F(RenderFixture, MonoReadsTheSameArrayOnBothSidesAndNoSoundRendersNothing) {
  SampleBuffer* mono = make_sound(1000, 44100, 1);
  for (uint32_t k = 0; k < 1000; ++k) mono->left[k] = 0.25f;
  // The ramp stays in the engine's hands while the mono sound takes its place, so neither is lost
  // at the end of the test.
  engine->retired_sample = engine->current_sample;
  engine->current_sample = mono;
  // Slots 7 and 9 with free ones around them show that gaps are passed over and that voices add
  // up: 0.3536 + 0.25 on the left.
  GrainVoice& v = voice(7, 1000, 500, 100.0, 1.0);
  v.gain_left = v.gain_right = 0.70710677f;
  voice(9, 1000, 500, 200.0, 1.0);
  grains_render(*engine, rate, left, right, 64);
  EXPECT_NEAR(left[0], 0.25 * 0.70710677 * 2 + 0.25 * 0.5 * 2, 1e-6);
  EXPECT_NEAR(right[0], 0.25 * 0.70710677 * 2 + 0.25 * 0.25 * 2, 1e-6);
  EXPECT_EQ(engine->active_voices, 2);

  clear();
  engine->current_sample = nullptr;
  engine->pending_sample = mono;  // still freed with the engine
  grains_render(*engine, rate, left, right, 64);
  EXPECT_EQ(engine->active_voices, 0);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(left[i], 0.0f);
  // The age is 500 plus the 64 frames of the first render. Without a sound, voices neither advance
  // nor count as active.
  EXPECT_EQ(v.age, 564);  // untouched
}

// The per-frame rendering rule written out plainly, one voice and one frame at a
// time, to run side by side with grains_render. Within a block a read position
// is a whole number of 2^-32 frames: frame i reads at the block's first position
// plus increment * 2^32 * (rate sum up to i - rate sum up to the voice's first
// frame), rounded to nearest (ties to even); the envelope index is
// age * ceil(2^43 / length) / 2^32.
int32_t reference_render(GrainVoice* voices, const SampleBuffer& sound, const float* rate,
                         float* mix_left, float* mix_right, int n) {
  const double unit = 4294967296.0;  // 2^32
  // Equals 524288 frames of travel in one block. Anything beyond it, or not a number, counts as
  // having left the sound.
  const double too_far = 2251799813685248.0;  // 2^51
  // sum[i] is the rate total before frame i. Taking positions from it, instead of stepping from
  // frame to frame, keeps rounding from piling up in the position. n may not exceed BLOCK_FRAMES.
  double sum[BLOCK_FRAMES + 1] = {0.0};
  for (int i = 0; i < n; ++i) sum[i + 1] = sum[i] + rate[i];
  // Interpolation needs a right neighbour, so the last frame can't be a read start. The cap of
  // 2^30 frames keeps a position times 2^32 below 2^62, inside 64 bits.
  const int64_t reach = std::min<int64_t>(int64_t{sound.frame_count} - 1, int64_t{1} << 30);
  int32_t counted = 0;
  for (int slot = 0; slot < GRAIN_VOICES; ++slot) {
    GrainVoice& v = voices[slot];
    if (!v.active) continue;
    ++counted;
    const int s = v.start_offset;
    v.start_offset = 0;
    // The voice is counted but stays silent, and its offset is already cleared, so it starts at
    // the first frame of the next block.
    if (s >= n) continue;
    if (v.age < v.length) {
      // Written as a negated range so that a position that isn't a number fails it too. It must
      // come before the conversion below, which is undefined for values that don't fit.
      if (!(v.position >= 0.0 && v.position < static_cast<double>(reach))) {
        v.age = v.length;
      } else {
        const int64_t first = static_cast<int64_t>(v.position * unit);
        const double step = v.increment * unit;
        // Rounding up keeps exact table points exact: with length 100, age 50 gives index 1024,
        // where rounding down would give 1023.
        const uint64_t window_step =
            ((uint64_t{1} << 43) + static_cast<uint64_t>(v.length) - 1) / static_cast<uint64_t>(v.length);
        bool left = false;
        int i = s;
        for (; i < n && v.age < v.length; ++i) {
          const double x = (sum[i] - sum[s]) * step;
          if (!(std::fabs(x) < too_far)) {
            left = true;
            break;
          }
          const int64_t p = first + static_cast<int64_t>(std::nearbyint(x));
          // The sign is tested before the division, which truncates towards zero: p = -1 would
          // otherwise pass for frame 0.
          if (p < 0 || p / (int64_t{1} << 32) >= reach) {
            left = true;
            break;
          }
          const int64_t k = p / (int64_t{1} << 32);
          const uint32_t below = static_cast<uint32_t>(p % (int64_t{1} << 32));
          // Keeps the top 24 bits of the fraction, which a float holds exactly. Position 10.25
          // leaves 2^30 here, then 4194304 / 16777216 = 0.25.
          const float f = static_cast<float>(below / 256u) / 16777216.0f;
          const float l = sound.left[k] + f * (sound.left[k + 1] - sound.left[k]);
          // Mono sounds come through here too, so their right pointer must lead to readable
          // samples.
          const float r = sound.right[k] + f * (sound.right[k + 1] - sound.right[k]);
          const uint64_t index = static_cast<uint64_t>(v.age) * window_step / (uint64_t{1} << 32);
          const float e = GrainWindows[v.window][index];
          // The grouping is part of the rule. Float products depend on it in the last bit, and the
          // comparison is made on bits.
          mix_left[i] += l * e * (v.gain_left * v.amplitude);
          mix_right[i] += r * e * (v.amplitude * v.gain_right);
          v.age += 1;
        }
        if (left) {
          v.age = v.length;
        } else {
          // i is now the first frame not rendered, so this is where the next block picks up. Too
          // great a distance is stored as not a number, which the range check ends at the next
          // block.
          const double x = (sum[i] - sum[s]) * step;
          v.position = std::fabs(x) < too_far
                           ? static_cast<double>(first + static_cast<int64_t>(std::nearbyint(x))) / unit
                           : NAN;
        }
      }
    }
    if (v.age >= v.length) v.active = 0;
  }
  return counted;
}

// Comparing bits tells 0 from -0 and lets two equal not-a-number patterns match, which == would
// not do.
uint32_t float_bits(float x) {
  uint32_t b;
  memcpy(&b, &x, sizeof b);
  return b;
}
uint64_t double_bits(double x) {
  uint64_t b;
  memcpy(&b, &x, sizeof b);
  return b;
}

// Random voices for the side-by-side runs: read positions spread over the sound,
// close to both ends and outside it; slow, unit, fast and very fast increments
// both ways; every window; grains that end inside a block, start late in one or
// start after its end.
struct VoiceDice {
  uint32_t x;
  double uniform() {
    x = xorshift_value(x);
    return r(x);
  }
  // Gives 0 to count - 1; uniform stays below 1, so count itself can't come up.
  int pick(int count) { return static_cast<int>(uniform() * count); }
  double between(double a, double b) { return a + (b - a) * uniform(); }

  GrainVoice voice(uint32_t frames) {
    GrainVoice v{};
    v.active = 1;
    const int lengths[4] = {40, 300, 4000, 90000};
    // Picks a range first and a length within it, so short grains come up far more often than an
    // even spread up to 90031 would allow.
    v.length = 32 + pick(lengths[pick(4)]);
    // One voice in five has just one to three frames left, so it ends early in a block.
    v.age = pick(5) == 0 ? v.length - 1 - pick(3) : pick(v.length);
    if (v.age < 0) v.age = 0;
    const double f = frames;
    switch (pick(5)) {
      case 0: v.position = between(-3.0, 6.0); break;
      case 1: v.position = between(f - 7.0, f + 1.0); break;
      case 2: v.position = between(-200.0, f + 200.0); break;
      default: v.position = between(0.0, f); break;
    }
    const double sign = pick(2) ? 1.0 : -1.0;
    switch (pick(6)) {
      case 0: v.increment = sign; break;
      case 1: v.increment = sign * between(0.0, 1.0); break;
      case 2: v.increment = sign * between(1.0, 4.2); break;
      case 3: v.increment = sign * between(4.2, 60.0); break;
      // One in four of these stands still, the case where a read position never changes.
      case 4: v.increment = pick(4) == 0 ? 0.0 : sign * 0.5; break;
      default: v.increment = sign * exp2(between(-2.0, 2.0)); break;
    }
    v.window = pick(WINDOW_COUNT);
    // All the entries are drawn, in order, before one is chosen, so each voice uses the same
    // number of draws here.
    const int offsets[4] = {0, 0, pick(64), 60 + pick(10)};
    v.start_offset = offsets[pick(4)];
    v.gain_left = static_cast<float>(uniform());
    v.gain_right = static_cast<float>(uniform());
    v.amplitude = static_cast<float>(between(0.0, 2.5));
    v.burst = pick(2);
    v.pan = static_cast<float>(between(-1.0, 1.0));
    v.pitch = static_cast<float>(between(-24.0, 24.0));
    return v;
  }
};

// Expects rather than asserts, so one bad voice lists all its differing fields; the block loop
// then stops at the failure.
void expect_same_voice(const GrainVoice& got, const GrainVoice& want, int slot, int block) {
  EXPECT_EQ(got.active, want.active) << "slot " << slot << " block " << block;
  EXPECT_EQ(got.start_offset, want.start_offset) << "slot " << slot << " block " << block;
  EXPECT_EQ(got.length, want.length) << "slot " << slot << " block " << block;
  EXPECT_EQ(got.age, want.age) << "slot " << slot << " block " << block;
  EXPECT_EQ(got.window, want.window) << "slot " << slot << " block " << block;
  EXPECT_EQ(got.burst, want.burst) << "slot " << slot << " block " << block;
  EXPECT_EQ(double_bits(got.position), double_bits(want.position))
      << "slot " << slot << " block " << block << " " << got.position << " " << want.position;
  EXPECT_EQ(double_bits(got.increment), double_bits(want.increment)) << "slot " << slot;
  EXPECT_EQ(float_bits(got.gain_left), float_bits(want.gain_left)) << "slot " << slot;
  EXPECT_EQ(float_bits(got.gain_right), float_bits(want.gain_right)) << "slot " << slot;
  EXPECT_EQ(float_bits(got.amplitude), float_bits(want.amplitude)) << "slot " << slot;
  EXPECT_EQ(float_bits(got.pan), float_bits(want.pan)) << "slot " << slot;
  EXPECT_EQ(float_bits(got.pitch), float_bits(want.pitch)) << "slot " << slot;
}

TEST(GrainsRenderExact, EveryBitAgreesWithThePlainRule) {
  grain_windows_build();
  struct Case {
    const char* name;
    uint32_t frames;
    int channels;
    int rates;  // 0 unit, 1 a TAPE-like wobble, 2 unit but one frame, 3 a mix of all
    uint32_t seed;
  };
  const Case cases[] = {
      {"mono, unit rate", 20000, 1, 0, 0x2545F491u},
      {"stereo, unit rate", 20000, 2, 0, 0x9E3779B9u},
      {"mono, wobble", 20000, 1, 1, 0x1B873593u},
      {"stereo, wobble", 20000, 2, 1, 0xCC9E2D51u},
      {"short stereo, both ends often", 600, 2, 3, 0x85EBCA6Bu},
      {"short mono, both ends often", 600, 1, 3, 0xC2B2AE35u},
      {"stereo, one frame off unit", 5000, 2, 2, 0x27D4EB2Fu},
  };
  constexpr int BLOCKS = 400;
  for (const GrainCode code : {GRAIN_CODE_BASE, GRAIN_CODE_AVX2})
  for (const Case& c : cases) {
    // A code path this machine can't run is passed over, not failed.
    if (!grains_code_available(code)) continue;
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(code == GRAIN_CODE_AVX2 ? "AVX2" : "base");
    EngineState* engine = engine_create();
    ASSERT_NE(engine, nullptr);
    SampleBuffer* sound = make_sound(c.frames, 44100, c.channels);
    engine->current_sample = sound;
    // Starts afresh from the case's seed for each code path, so both face the same sounds, voices
    // and blocks.
    VoiceDice dice{c.seed};
    for (uint32_t k = 0; k < c.frames; ++k) {
      sound->left[k] = static_cast<float>(dice.between(-1.0, 1.0));
      if (c.channels == 2) sound->right[k] = static_cast<float>(dice.between(-1.0, 1.0));
    }
    GrainVoice want[GRAIN_VOICES];
    for (int slot = 0; slot < GRAIN_VOICES; ++slot) {
      want[slot] = dice.voice(c.frames);
      if (dice.pick(8) == 0) want[slot].active = 0;
      // Engine and reference start from equal copies. From then on each advances its own, so an
      // error in stored state carries into later blocks.
      engine->voices[slot] = want[slot];
    }
    double wow = 0.0;
    int64_t sounding = 0;
    for (int block = 0; block < BLOCKS && !HasFailure(); ++block) {
      // About one block in six has a random length, since a render must also cope with fewer than
      // BLOCK_FRAMES frames.
      const int n = dice.pick(6) == 0 ? 1 + dice.pick(BLOCK_FRAMES) : BLOCK_FRAMES;
      float rate[BLOCK_FRAMES];
      const int rates = c.rates == 3 ? dice.pick(3) : c.rates;
      for (int i = 0; i < n; ++i) {
        wow += 0.02;
        // The factors stay between 0.97 and 1.034, with a small random part on top of the slow
        // sine so that neighbouring frames differ.
        rate[i] = rates == 1 ? static_cast<float>(1.0 + 0.03 * sin(wow) + 0.004 * dice.uniform())
                             : 1.0f;
      }
      // A single odd frame catches code that treats a whole block as unit rate after looking at
      // only some of its factors.
      if (rates == 2) rate[dice.pick(n)] = dice.pick(2) ? 2.0f : 0.5f;
      float got_left[BLOCK_FRAMES], got_right[BLOCK_FRAMES];
      float want_left[BLOCK_FRAMES], want_right[BLOCK_FRAMES];
      // The other half of the blocks begin with noise in the mix, which shows that rendering adds
      // to it and doesn't overwrite.
      const bool silent = dice.pick(2) == 0;  // the callback starts from zeros
      for (int i = 0; i < n; ++i) {
        got_left[i] = want_left[i] = silent ? 0.0f : static_cast<float>(dice.between(-1.0, 1.0));
        got_right[i] = want_right[i] = silent ? 0.0f : static_cast<float>(dice.between(-1.0, 1.0));
      }
      grains_render_with(code, *engine, rate, got_left, got_right, n);
      const int32_t counted = reference_render(want, *sound, rate, want_left, want_right, n);
      EXPECT_EQ(engine->active_voices, counted) << "block " << block;
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(float_bits(got_left[i]), float_bits(want_left[i]))
            << "block " << block << " frame " << i << " " << got_left[i] << " " << want_left[i];
        ASSERT_EQ(float_bits(got_right[i]), float_bits(want_right[i]))
            << "block " << block << " frame " << i << " " << got_right[i] << " " << want_right[i];
      }
      for (int slot = 0; slot < GRAIN_VOICES; ++slot) {
        expect_same_voice(engine->voices[slot], want[slot], slot, block);
        sounding += want[slot].active;
        // Free voices come back as new grains, some starting late in the next block.
        if (!want[slot].active && dice.pick(3) == 0) {
          // Drawn once and copied, so both sides receive the same new grain.
          want[slot] = dice.voice(c.frames);
          engine->voices[slot] = want[slot];
        }
      }
    }
    // The runs must keep many voices sounding, or the comparison proves little.
    EXPECT_GT(sounding, BLOCKS * GRAIN_VOICES / 4);
    engine_destroy(engine);
  }
}

}  // namespace
