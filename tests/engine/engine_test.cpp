/*
 * Checks the engine's start values, the exchange between controls and engine, sound replacement,
 * the gate ramp and the output meter. Most tests set fields on one side, call one engine function
 * and read the result from the other side or from the engine itself. Offered sounds move from
 * waiting to current to retired: the crossfade does the swap, and a later exchange frees what was
 * retired. The lock counters and the release log are globals shared by the tests, so they are
 * reset before use. Frame counts in the expectations assume 44100 frames per second.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "controls/control_state.h"
#include "engine/grains.h"
#include "tests/support/hand_sound.h"

namespace {

int lock_calls = 0;
int unlock_calls = 0;
int lock_depth = 0;
// Stands in for the audio lock without blocking. The call count shows how often it was taken, and
// the depth shows whether it is held at a given moment.
void counting_lock() {
  ++lock_calls;
  ++lock_depth;
}
void counting_unlock() {
  ++unlock_calls;
  --lock_depth;
}

// Gives each test a fresh engine and a control state bound to it through controls->engine.
struct EngineFixture : ::testing::Test {
  EngineState* engine = nullptr;
  ControlState* controls = nullptr;
  void SetUp() override {
    engine = engine_create();
    ASSERT_NE(engine, nullptr);
    controls = control_state_new(".", engine);
    ASSERT_NE(controls, nullptr);
    // The counters outlive a test, so they start again from zero here, after both objects exist
    // and before the test body runs.
    lock_calls = unlock_calls = lock_depth = 0;
  }
  void TearDown() override {
    // The control state points at the engine, so it goes first. The engine is destroyed through
    // the fixture's own pointer, which still works when a test has cleared controls->engine.
    control_state_delete(controls);
    engine_destroy(engine);
  }
};

TEST(EngineCreate, StartValues) {
  EngineState* e = engine_create();
  ASSERT_NE(e, nullptr);
  const float defaults[PARAM_COUNT] = {380, 28,   0.45f, 0,     0.25f, 0.28f, 0.4f,
                                       0,   0.68f, 0.74f, 0.45f, 0.85f, 0.32f, 0.35f,
                                       0.65f, 0.25f, 0, 0.55f, 0.3f};
  for (int i = 0; i < PARAM_COUNT; ++i) {
    EXPECT_FLOAT_EQ(e->param_values[i], defaults[i]) << i;
    // The smoothed copies start on their targets, so a new engine has no glide from zero to the
    // defaults.
    EXPECT_FLOAT_EQ(e->smoothed[i], defaults[i]) << i;
  }
  EXPECT_EQ(e->scene_index, 0);
  EXPECT_EQ(e->gate_on, 0);
  EXPECT_FLOAT_EQ(e->echo_ms, 280.0f);
  EXPECT_EQ(e->current_sample, nullptr);
  EXPECT_EQ(e->pending_sample, nullptr);
  EXPECT_EQ(e->retired_sample, nullptr);
  EXPECT_FLOAT_EQ(e->sample_fade, 1.0f);
  for (const GrainVoice& v : e->voices) EXPECT_EQ(v.active, 0);
  EXPECT_DOUBLE_EQ(e->grain_countdown, 1.0);
  EXPECT_DOUBLE_EQ(e->step_countdown, 1.0);
  EXPECT_EQ(e->step_counter, 0u);
  EXPECT_EQ(e->step_division, 4);
  // Creation must be repeatable: these offsets and rng_state below are compared with fixed values,
  // so a changed start state in engine_create fails here.
  const float offsets[8] = {-0.36681294f, 0.75141394f, -0.033399701f, -0.98816967f,
                            0.79844439f,  0.94951844f, 0.45425904f,   0.97643816f};
  for (int j = 0; j < 8; ++j) {
    EXPECT_FLOAT_EQ(e->pattern_offset[j], offsets[j]);
    EXPECT_EQ(e->pattern_pitch[j], 0.0f);
  }
  EXPECT_DOUBLE_EQ(e->orbit_phase, 0.175);
  EXPECT_DOUBLE_EQ(e->play_head, 0.175);
  EXPECT_EQ(e->rng_state, 0xFCFBEDBFu);
  EXPECT_EQ(e->gate_level, 0.0f);
  // The second eight lengths are the first eight plus 23 frames, for example 1116 + 23 = 1139. The
  // allpass lengths below follow the same rule, 556 + 23 = 579.
  const int combs[16] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617,
                         1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(e->combs[i].length, combs[i]);
    EXPECT_EQ(e->combs[i].index, 0);
  }
  const int allpasses[8] = {556, 441, 341, 225, 579, 464, 364, 248};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(e->allpasses[i].length, allpasses[i]);
  // The start echo time in frames: 280 ms at 44.1 frames per ms is 12348.
  EXPECT_FLOAT_EQ(e->echo_delay, 12348.0f);
  EXPECT_EQ(e->echo_write, 0);
  EXPECT_EQ(e->scope_write, 0);
  EXPECT_EQ(e->out_level, 0.0f);
  EXPECT_EQ(e->echo_line_left[ECHO_LINE_FRAMES - 1], 0.0f);
  // The windows are ready before the first grain: the Hann middle is 1.
  EXPECT_FLOAT_EQ(GrainWindows[WINDOW_HANN][1024], 1.0f);
  engine_destroy(e);
}

TEST(EngineCreate, DestroyFreesEverySoundAndAcceptsNull) {
  engine_destroy(nullptr);
  EngineState* e = engine_create();
  ASSERT_NE(e, nullptr);
  // The three slots are filled directly, not through engine_offer_sample, so that all of them hold
  // a sound at once and destroy has to free each one.
  e->current_sample = make_sound(600);
  e->pending_sample = make_sound(700, 48000, 2);
  e->retired_sample = make_sound(800);
  engine_destroy(e);  // the leak checker of the sanitizer build sees anything missed
}

TEST_F(EngineFixture, ExchangeCopiesParametersAsTheyAre) {
  for (int i = 0; i < PARAM_COUNT; ++i) controls->params.values[i] = 1000.0f + i;
  controls->params.values[PARAM_SIZE] = -5.0f;  // out of range: not the exchange's business
  controls->burst_count = 7;
  controls->cue_counts[0] = 3;
  controls->cue_counts[1] = 4;
  controls->cue_counts[2] = 5;
  controls->scene = SCENE_TAPE;
  engine_exchange(*controls);
  EXPECT_EQ(engine->param_values[PARAM_SIZE], -5.0f);
  // Starts at 1 because PARAM_SIZE is index 0 and was given its own value above.
  for (int i = 1; i < PARAM_COUNT; ++i) EXPECT_EQ(engine->param_values[i], 1000.0f + i);
  EXPECT_EQ(engine->scene_index, SCENE_TAPE);
  EXPECT_EQ(engine->burst_count, 7);
  EXPECT_EQ(engine->cue_counts[0], 3);
  EXPECT_EQ(engine->cue_counts[1], 4);
  EXPECT_EQ(engine->cue_counts[2], 5);
  // The engine's own smoothed copy is left alone.
  EXPECT_FLOAT_EQ(engine->smoothed[PARAM_SIZE], 380.0f);
}

TEST_F(EngineFixture, GateFollowsStartedDroneAndFreeze) {
  struct Case {
    int started, latch, frozen, gate, freeze;
  };
  const Case cases[] = {
      {0, 1, 1, 0, 1},  // splash still up: no continuous grains, freeze still handed over
      {0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 1, 0, 1, 0},
      {1, 0, 1, 1, 1},  // frozen keeps grains flowing
      {1, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    // The gate needs started together with latch or frozen. The freeze flag follows frozen alone,
    // which is why the first case has gate 0 but freeze 1.
    controls->started = c.started;
    controls->latch = c.latch;
    controls->frozen = c.frozen;
    engine_exchange(*controls);
    EXPECT_EQ(engine->gate_on, c.gate) << c.started << c.latch << c.frozen;
    EXPECT_EQ(engine->freeze_on, c.freeze);
    EXPECT_EQ(controls->snapshot.frozen, c.frozen);
  }
}

TEST_F(EngineFixture, EchoTimePerScene) {
  struct Case {
    int scene;
    float speed;
    float echo_ms;
  };
  // The first five scenes have fixed echo times. SCENE_PULSE derives its time from the speed:
  // tempo = 120 * speed, limited to 40..240, and the echo is three quarters of a beat of 60000 /
  // tempo ms. Speed 0.25 gives tempo 30, raised to 40, so a 1500 ms beat and 1125 ms.
  const Case cases[] = {
      {SCENE_CLOUD, 1.0f, 375.0f}, {SCENE_DUST, 1.0f, 290.0f},  {SCENE_TAPE, 1.0f, 330.0f},
      {SCENE_BLOOM, 1.0f, 450.0f}, {SCENE_DRIFT, 1.0f, 600.0f},
      {SCENE_PULSE, 1.0f, 375.0f},    // tempo 120: 500 ms beat, dotted eighth 375 ms
      {SCENE_PULSE, 0.25f, 1125.0f},  // tempo 30 limited to 40
      {SCENE_PULSE, 2.5f, 187.5f},    // tempo 300 limited to 240
      {SCENE_PULSE, 1.5f, 250.0f},    // tempo 180
  };
  for (const Case& c : cases) {
    controls->scene = c.scene;
    controls->params.values[PARAM_SPEED] = c.speed;
    engine_exchange(*controls);
    EXPECT_NEAR(engine->echo_ms, c.echo_ms, 1e-3) << c.scene << " " << c.speed;
  }
}

TEST_F(EngineFixture, ExchangeHoldsTheLockOnceAndNullHooksDoNothing) {
  controls->lock = counting_lock;
  controls->unlock = counting_unlock;
  engine_exchange(*controls);
  EXPECT_EQ(lock_calls, 1);
  EXPECT_EQ(unlock_calls, 1);
  EXPECT_EQ(lock_depth, 0);
  engine_offer_sample(*controls, make_sound(1000));
  EXPECT_EQ(lock_calls, 2);
  EXPECT_EQ(unlock_calls, 2);

  controls->lock = nullptr;
  controls->unlock = nullptr;
  engine_exchange(*controls);
  engine_offer_sample(*controls, make_sound(1000));
  // The first offered sound became current, so only the second one can be waiting. Finding it here
  // shows that the offer did its full work without hooks.
  EXPECT_NE(engine->pending_sample, nullptr);
}

// Which blocks were released, and whether the audio lock was held at the time.
struct Release {
  void* block;
  int lock_depth;
};
std::vector<Release> releases;
// Records the depth at the moment of the free, since the lock could already be released by the
// time the test looks.
void noting_release(void* block) {
  releases.push_back({block, lock_depth});
  free(block);
}

TEST_F(EngineFixture, DisplacedWaitingSoundIsFreedOutsideTheLock) {
  controls->lock = counting_lock;
  controls->unlock = counting_unlock;
  releases.clear();
  sample_buffer_set_allocator(nullptr, noting_release);
  SampleBuffer* first = sample_buffer_create(1000, 44100, 1);
  SampleBuffer* waiting = sample_buffer_create(2000, 44100, 2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(waiting, nullptr);
  // The addresses are saved now because the struct can't be read once it is freed. The order is
  // the expected one: the struct goes last since it holds the pointers to both channels.
  void* const waiting_blocks[3] = {waiting->right, waiting->left, waiting};
  engine_offer_sample(*controls, first);
  engine_offer_sample(*controls, waiting);
  // The first sound became current and the second took the empty waiting slot, so nothing has been
  // displaced yet.
  EXPECT_TRUE(releases.empty());
  engine_offer_sample(*controls, sample_buffer_create(3000, 44100, 1));
  // The default release returns before the checks, so the sounds freed in TearDown are not logged.
  sample_buffer_set_allocator(nullptr, nullptr);
  ASSERT_EQ(releases.size(), 3u);
  for (size_t i = 0; i < releases.size(); ++i) {
    EXPECT_EQ(releases[i].block, waiting_blocks[i]) << i;
    EXPECT_EQ(releases[i].lock_depth, 0) << "freed while holding the audio lock: block " << i;
  }
  EXPECT_EQ(lock_depth, 0);
}

TEST_F(EngineFixture, GrainRecordsOfActiveVoicesOnly) {
  SampleBuffer* sound = make_sound(10000);
  // The engine owns the sound from here on, so the test does not free it. Its 10000 frames are the
  // divisor for the positions and spans below.
  engine_offer_sample(*controls, sound);
  GrainVoice& a = engine->voices[3];
  a.active = 1;
  a.position = 2500.0;
  a.pan = -0.5f;
  a.pitch = 7.0f;
  a.length = 1000;
  a.age = 500;  // k = 1024: the Hann middle
  a.window = WINDOW_HANN;
  a.amplitude = 0.5f;
  a.increment = -2.0;
  a.burst = 1;
  GrainVoice& b = engine->voices[10];
  b.active = 1;
  b.position = 100.0;
  b.length = 3;
  b.age = 3;  // floor(3 * 2048 / 3) = 2048: the last entry
  b.window = WINDOW_PLATEAU;
  b.amplitude = 1.0f;
  b.increment = 1.0;
  GrainVoice& c = engine->voices[20];
  c.active = 1;
  c.length = 0;  // a record with no length shows level 0
  c.amplitude = 1.0f;
  engine->voices[30] = a;
  engine->voices[30].active = 0;  // inactive voices give no record

  engine_exchange(*controls);
  const EngineSnapshot& s = controls->snapshot;
  // Records are packed in voice order: voices 3, 10 and 20 become records 0, 1 and 2.
  ASSERT_EQ(s.grain_count, 3);
  EXPECT_FLOAT_EQ(s.grains[0].position, 0.25f);
  EXPECT_FLOAT_EQ(s.grains[0].pan, -0.5f);
  EXPECT_FLOAT_EQ(s.grains[0].pitch, 7.0f);
  // Level is amplitude times the window at floor(age * 2048 / length): 0.5 * 1 = 0.5.
  EXPECT_FLOAT_EQ(s.grains[0].level, 0.5f);
  // Span is the signed part of the sound the grain covers: 1000 frames * -2 / 10000 = -0.2. A
  // grain playing backwards has a negative span.
  EXPECT_FLOAT_EQ(s.grains[0].span, -0.2f);
  EXPECT_EQ(s.grains[0].burst, 1);
  EXPECT_FLOAT_EQ(s.grains[1].position, 0.01f);
  EXPECT_EQ(s.grains[1].level, 0.0f);  // both table ends are exactly 0
  EXPECT_FLOAT_EQ(s.grains[1].span, 0.0003f);
  EXPECT_EQ(s.grains[1].burst, 0);
  EXPECT_EQ(s.grains[2].level, 0.0f);

  // A 4-frame plateau grain at age 2: floor(2 * 2048 / 4) = 1024, inside the flat top.
  b.length = 4;
  b.age = 2;
  b.amplitude = 0.75f;
  engine_exchange(*controls);
  EXPECT_FLOAT_EQ(s.grains[1].level, 0.75f);
}

TEST_F(EngineFixture, NoSoundMeansNoGrainRecords) {
  engine->voices[0].active = 1;
  engine->voices[0].length = 100;
  engine->play_head = 0.5;
  engine->out_level = 0.25f;
  engine->gate_level = 0.75f;
  engine->active_voices = 9;
  // A stale count, so the 0 expected below must have been written by the exchange.
  controls->snapshot.grain_count = 17;
  engine_exchange(*controls);
  EXPECT_EQ(controls->snapshot.grain_count, 0);
  EXPECT_FLOAT_EQ(controls->snapshot.play_head, 0.5f);
  EXPECT_FLOAT_EQ(controls->snapshot.out_level, 0.25f);
  EXPECT_FLOAT_EQ(controls->snapshot.gate_level, 0.75f);
  // The engine's own count is copied, not recounted from the voices, of which only one is active
  // here.
  EXPECT_EQ(controls->snapshot.active_voices, 9);
}

TEST_F(EngineFixture, ScopeCopyIsOldestFirst) {
  // Frame f of the running count holds (f, -f) at ring slot f mod 2048.
  struct Case {
    int64_t written;
  };
  // The cases cover an empty ring, a partly filled one, an exactly full one, a wrapped one, and a
  // frame count on either side of 2^32.
  const Case cases[] = {{0}, {100}, {2048}, {5000}, {4294967296LL - 3}, {4294967296LL + 70}};
  for (const Case& c : cases) {
    const int64_t first = c.written - SCOPE_RING_FRAMES;
    for (int64_t f = first; f < c.written; ++f) {
      const int slot = static_cast<int>(((f % 2048) + 2048) % 2048);
      // Frames before the start are silent. The remainder keeps values below 100000, which a float
      // holds exactly, so the checks can use plain equality.
      engine->scope_ring[2 * slot] = f < 0 ? 0.0f : static_cast<float>(f % 100000);
      engine->scope_ring[2 * slot + 1] = f < 0 ? 0.0f : -static_cast<float>(f % 100000);
    }
    // The engine keeps only the low 32 bits of the count. 2^32 - 3 becomes -3, and the oldest
    // frame must still be found at slot 2045, so the slot can't come from a plain signed
    // remainder.
    engine->scope_write = static_cast<int32_t>(static_cast<uint32_t>(c.written & 0xFFFFFFFF));
    engine_exchange(*controls);
    for (int j = 0; j < SCOPE_FRAMES; ++j) {
      const int64_t f = first + j;
      const float want = f < 0 ? 0.0f : static_cast<float>(f % 100000);
      ASSERT_EQ(controls->snapshot.scope_frames[j][0], want) << c.written << " " << j;
      ASSERT_EQ(controls->snapshot.scope_frames[j][1], -want) << c.written << " " << j;
    }
  }
}

TEST_F(EngineFixture, FirstSoundBecomesCurrentAtOnce) {
  engine->voices[5].active = 1;
  SampleBuffer* a = make_sound(44100);
  engine_offer_sample(*controls, a);
  EXPECT_EQ(engine->current_sample, a);
  EXPECT_EQ(engine->pending_sample, nullptr);
  EXPECT_FLOAT_EQ(engine->sample_fade, 1.0f);
  EXPECT_EQ(engine->voices[5].active, 1);  // nothing was swapped, so nothing stops
  engine_crossfade(*engine, 64);
  EXPECT_FLOAT_EQ(engine->sample_fade, 1.0f);
  EXPECT_EQ(engine->current_sample, a);
}

TEST_F(EngineFixture, LaterSoundReplacesTheWaitingOneAndCrossfades) {
  SampleBuffer* first = make_sound(44100);
  SampleBuffer* a = make_sound(22050);
  // The 48000 rate of this sound does not affect the fades: the fade-in below still takes 882
  // frames, which is 20 ms at 44100.
  SampleBuffer* b = make_sound(33075, 48000, 2);
  engine_offer_sample(*controls, first);
  engine_offer_sample(*controls, a);
  EXPECT_EQ(engine->pending_sample, a);
  engine_offer_sample(*controls, b);  // a is freed unheard
  EXPECT_EQ(engine->pending_sample, b);
  EXPECT_EQ(engine->current_sample, first);
  for (GrainVoice& v : engine->voices) v.active = 1;

  // 25 ms fade-out: 1102.5 frames, so the 18th block of 64 reaches 0.
  for (int k = 1; k <= 17; ++k) {
    engine_crossfade(*engine, 64);
    ASSERT_NEAR(engine->sample_fade, 1.0f - k * 64 / 1102.5f, 1e-5) << k;
    ASSERT_EQ(engine->current_sample, first);
    ASSERT_EQ(engine->voices[63].active, 1);
  }
  engine_crossfade(*engine, 64);
  EXPECT_EQ(engine->current_sample, b);
  EXPECT_EQ(engine->retired_sample, first);
  EXPECT_EQ(engine->pending_sample, nullptr);
  // The swap block ends at exactly 0. The 18 blocks cover 1152 frames, and the 49.5 beyond the
  // fade-out are not carried into the fade-in.
  EXPECT_EQ(engine->sample_fade, 0.0f);
  for (const GrainVoice& v : engine->voices) EXPECT_EQ(v.active, 0);

  // 20 ms fade-in: 882 frames, the 14th block of 64 reaches 1.
  for (int k = 1; k <= 13; ++k) {
    engine_crossfade(*engine, 64);
    ASSERT_NEAR(engine->sample_fade, k * 64 / 882.0f, 1e-5) << k;
  }
  engine_crossfade(*engine, 64);
  EXPECT_EQ(engine->sample_fade, 1.0f);

  engine_exchange(*controls);  // collects and frees the retired sound
  EXPECT_EQ(engine->retired_sample, nullptr);
  EXPECT_EQ(engine->current_sample, b);
}

TEST_F(EngineFixture, NoSecondSwapUntilTheRetiredSoundIsCollected) {
  SampleBuffer* a = make_sound(10000);
  SampleBuffer* b = make_sound(10000);
  SampleBuffer* c = make_sound(10000);
  engine_offer_sample(*controls, a);
  engine_offer_sample(*controls, b);
  engine_crossfade(*engine, 1200);  // one long step: fade below 0, swap
  ASSERT_EQ(engine->current_sample, b);
  ASSERT_EQ(engine->retired_sample, a);
  engine_offer_sample(*controls, c);
  // The retired slot still holds a, so c can't be swapped in yet and the fade keeps rising: 441 /
  // 882 = 0.5.
  engine_crossfade(*engine, 441);  // fades in although c waits
  EXPECT_NEAR(engine->sample_fade, 0.5f, 1e-6);
  EXPECT_EQ(engine->current_sample, b);
  EXPECT_EQ(engine->pending_sample, c);
  engine_exchange(*controls);
  engine_crossfade(*engine, 441);  // now the fade-out towards c begins
  // The fade-out starts from the level reached, not from 1: 0.5 - 0.4 = 0.1.
  EXPECT_NEAR(engine->sample_fade, 0.5f - 441 / 1102.5f, 1e-6);
}

TEST_F(EngineFixture, OfferWithoutEngineOrBufferIsHarmless) {
  engine_offer_sample(*controls, nullptr);
  EXPECT_EQ(engine->current_sample, nullptr);
  controls->engine = nullptr;
  engine_offer_sample(*controls, make_sound(1000));  // freed, not leaked
  engine_exchange(*controls);
}

TEST(EngineGate, RampsUpIn30msAndDownIn1200ms) {
  EngineState* e = engine_create();
  ASSERT_NE(e, nullptr);
  e->gate_on = 1;
  // 30 ms is 1323 frames. 20 blocks cover 1280 of them, and the 21st would pass the end, so the
  // level must stop at exactly 1.
  for (int k = 1; k <= 20; ++k) {
    engine_gate_ramp(*e, 64);
    ASSERT_NEAR(e->gate_level, k * 64 / 1323.0f, 1e-5);
  }
  engine_gate_ramp(*e, 64);
  EXPECT_EQ(e->gate_level, 1.0f);
  e->gate_on = 0;
  engine_gate_ramp(*e, 36);
  EXPECT_NEAR(e->gate_level, 1.0f - 36 / 52920.0f, 1e-6);
  // 1200 ms is 52920 frames, or 1470 blocks of 36. With the block above that makes one more than
  // needed, so rounding can't leave a remainder and the level must stop at 0.
  for (int k = 0; k < 52920 / 36; ++k) engine_gate_ramp(*e, 36);
  EXPECT_EQ(e->gate_level, 0.0f);
  engine_destroy(e);
}

TEST(EngineMeter, SquareWaveLevelAndScopeWithCueBus) {
  EngineState* e = engine_create();
  ASSERT_NE(e, nullptr);
  const float a = 0.6f;
  float frames[128];
  float cues[128];
  // The square comes half from the effects and half from the cue bus.
  float level = 0.0f;
  for (int block = 0; block < 40; ++block) {
    for (int i = 0; i < 64; ++i) {
      const float v = (i % 2 == 0) ? a : -a;
      // The buffers are refilled for each block because engine_meter adds the cue bus into frames.
      // Right is the negative of left, so a meter that summed the two channels would read 0.
      frames[2 * i] = v / 2;
      frames[2 * i + 1] = -v / 2;
      cues[2 * i] = v / 2;
      cues[2 * i + 1] = -v / 2;
    }
    engine_meter(*e, frames, cues, 64);
    // Each block moves the level a tenth of the way to the block's own level. After 40 blocks
    // 0.9^40, about 1.5 percent, is still missing, so the reading is about 0.591, within the 0.01
    // allowed below.
    level = 0.9f * level + 0.1f * a;
    ASSERT_NEAR(e->out_level, level, 1e-5) << block;
  }
  EXPECT_NEAR(e->out_level, a, 0.01f);
  EXPECT_EQ(frames[0], a);  // the cue bus lands in the output frame too
  EXPECT_EQ(frames[1], -a);
  // The write count keeps running past the ring size of 2048; only the slot is wrapped.
  EXPECT_EQ(e->scope_write, 40 * 64);
  // 40 blocks of 64 = 2560 frames; frame 2559 (odd: -a left) sits in slot 511.
  EXPECT_EQ(e->scope_ring[2 * 511], -a);
  EXPECT_EQ(e->scope_ring[2 * 511 + 1], a);
  engine_destroy(e);
}

}  // namespace
