/*
 * Checks the parameter tables and the functions that work on them: the start values, what a scene
 * may change, the range of scene values, and the mapping between a value and its knob position.
 * The tests that apply a scene fill the set with defaults first, because a scene leaves some
 * parameters as they are.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "sources/params.h"

TEST(Params, StartValuesAreDefaultsWithCloudApplied) {
  ParamSet p;
  param_defaults(p);
  apply_scene(p, SCENE_CLOUD);
  const float start[PARAM_COUNT] = {380, 28,  0.25f, 0,    0.25f, 0.28f, 0.3f, 0,    0.7f, 0.74f,
                                    0.3f, 0.9f, 0.2f, 0.15f, 0.8f, 0.15f, 0,    0.55f, 0.3f};
  for (int i = 0; i < PARAM_COUNT; ++i) EXPECT_EQ(p.values[i], start[i]) << PARAM_INFO[i].name;

  // Exactly these differ from the descriptor defaults.
  const int changed[] = {PARAM_SCATTER, PARAM_DRIFT, PARAM_DECAY, PARAM_SHIMMER, PARAM_WIDTH,
                         PARAM_DRIVE,   PARAM_BITS,  PARAM_FILTER, PARAM_RESO};
  for (int i = 0; i < PARAM_COUNT; ++i) {
    bool expect_change = false;
    for (int k : changed) expect_change |= (k == i);
    EXPECT_EQ(p.values[i] != PARAM_INFO[i].default_value, expect_change) << PARAM_INFO[i].name;
  }
}

TEST(Params, ScenesLeavePhaseAndStickParametersAlone) {
  for (int s = 0; s < SCENE_COUNT; ++s) {
    ParamSet p;
    param_defaults(p);
    p.values[PARAM_PHASE] = 0.6f;
    p.values[PARAM_TONE] = -0.4f;
    p.values[PARAM_REVERB] = 0.9f;
    p.values[PARAM_ECHO] = 0.05f;
    apply_scene(p, s);
    ParamSet once = p;
    apply_scene(p, s);
    // Compares the bytes of the whole set, so a change in any parameter shows, not only in the
    // four checked below.
    EXPECT_EQ(memcmp(&once, &p, sizeof p), 0) << "applying twice changes nothing more";
    EXPECT_EQ(p.values[PARAM_PHASE], 0.6f) << SCENE_NAMES[s];
    EXPECT_EQ(p.values[PARAM_TONE], -0.4f) << SCENE_NAMES[s];
    EXPECT_EQ(p.values[PARAM_REVERB], 0.9f) << SCENE_NAMES[s];
    EXPECT_EQ(p.values[PARAM_ECHO], 0.05f) << SCENE_NAMES[s];
  }
}

TEST(Params, EverySceneValueLiesInItsRange) {
  for (int s = 0; s < SCENE_COUNT; ++s) {
    for (int i = 0; i < PARAM_COUNT; ++i) {
      float v = SCENE_PRESETS[s].values[i];
      // Values from SCENE_KEEP upwards are markers rather than settings, so they are exempt from
      // the range check.
      if (v >= SCENE_KEEP) continue;
      EXPECT_GE(v, PARAM_INFO[i].min) << SCENE_NAMES[s] << " " << PARAM_INFO[i].name;
      EXPECT_LE(v, PARAM_INFO[i].max) << SCENE_NAMES[s] << " " << PARAM_INFO[i].name;
    }
  }
}

TEST(Params, KnobPositions) {
  // The size knob is logarithmic: 380 is 76 times 5, and the whole range spans a factor of 200.
  // Back again, 5 * 200^0.8424 gives about 433.8.
  EXPECT_NEAR(param_position(PARAM_SIZE, 380), std::log(76.0) / std::log(200.0), 1e-6);
  EXPECT_NEAR(param_position(PARAM_SIZE, 380), 0.8174, 1e-4);
  EXPECT_NEAR(param_position(PARAM_DENSITY, 28), 0.7236, 1e-4);
  EXPECT_FLOAT_EQ(param_position(PARAM_TONE, 0), 0.5f);
  EXPECT_FLOAT_EQ(param_position(PARAM_FILTER, 0.05f), 0.0f);
  EXPECT_NEAR(param_from_position(PARAM_SIZE, 0.8174f + 0.025f), 433.8, 0.1);
  EXPECT_NEAR(param_from_position(PARAM_DENSITY, 1.0f), 100.0, 1e-3);
  EXPECT_FLOAT_EQ(param_from_position(PARAM_PITCH, 0.75f), 12.0f);
}
