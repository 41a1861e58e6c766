/*
 * Rolls the dice on each of the five tabs and checks the parameters it throws, then drives the
 * freeze switch through its setter and through press and release. The exact checks hold for a
 * fixed seed, because the four draws of a roll are spent in knob order; the range checks run on
 * through 200 rolls instead. A reset clears cues, status and parameters but keeps the generator,
 * so a test that needs the seed after a reset must write it back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "controls/control_state.h"
#include "controls/dice.h"
#include "controls/lock_game.h"
#include "tests/support/game_fixture.h"

namespace {

class Dice : public GameFixture {};

TEST_F(Dice, FirstRollFromTheSeed) {
  // Draws 0.34566718, 0.46074933, 0.07809889, 0.55413681 from the fixed seed.
  struct RollCase { int tab; float expected[4]; };
  const RollCase cases[] = {
      // SIZE 5 * 200^r, DENSITY 100^r, SCATTER r, PITCH round(-24 + 48 r) = round(2.5986)
      {0, {31.2148f, 8.34639f, 0.0780989f, 3.0f}},
      // SPEED 2.5 r, JITTER, DRIFT, PHASE r
      {1, {0.864168f, 0.460749f, 0.0780989f, 0.554137f}},
      // DECAY 0.1 + 0.9 r, DIFFUSE, SHIMMER, WIDTH r
      {2, {0.411100f, 0.460749f, 0.0780989f, 0.554137f}},
  };
  for (const RollCase& rc : cases) {
    SCOPED_TRACE(rc.tab);
    control_state_reset(*c, "/tmp", nullptr);
    // Without the seed each case would go on from the state the roll before it left, and the
    // expected numbers would fit only the first row.
    c->game_rng = GAME_RNG_SEED;
    c->tab = rc.tab;
    const ParamSet before = c->params;
    roll_dice(*c);
    // Tab t owns the values 4t to 4t + 3, so tab 2 checks indices 8 to 11. The tolerance grows
    // with the value: about 0.0064 at 31.2 and 0.0002 at 0.078.
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(c->params.values[4 * rc.tab + k], rc.expected[k], 2e-4f * (1.0f + rc.expected[k])) << k;
    }
    for (int p = 0; p < PARAM_COUNT; ++p) {
      if (p / 4 != rc.tab) {
        EXPECT_EQ(c->params.values[p], before.values[p]) << "parameter " << p;
      }
    }
    EXPECT_EQ(c->cue_counts[1], 1);
    EXPECT_STREQ(c->status.text, "DICE RANDOMIZED");
    EXPECT_EQ(c->status.colour, 0xE05A2Bu);
    EXPECT_FLOAT_EQ(c->status.timer, 0.9f) << "orange, but no failure: brief";
    EXPECT_FLOAT_EQ(c->dice_flash, 0.065f);
    EXPECT_FLOAT_EQ(c->dice_glitch, 0.16f);
    EXPECT_EQ(c->game_rng, 0x8ddbe9f4u) << "four draws per roll";
  }
}

TEST_F(Dice, GrainRollsStayWholeAndInRange) {
  c->tab = 0;
  ParamSet previous = c->params;
  for (int roll = 0; roll < 200; ++roll) {
    roll_dice(*c);
    const float* v = c->params.values;
    EXPECT_GE(v[PARAM_SIZE], 5.0f);
    EXPECT_LE(v[PARAM_SIZE], 1000.0f);
    EXPECT_GE(v[PARAM_DENSITY], 1.0f);
    EXPECT_LE(v[PARAM_DENSITY], 100.0f);
    EXPECT_GE(v[PARAM_PITCH], -24.0f);
    EXPECT_LE(v[PARAM_PITCH], 24.0f);
    EXPECT_EQ(v[PARAM_PITCH], std::round(v[PARAM_PITCH])) << "roll " << roll;
    EXPECT_NE(v[PARAM_SIZE], previous.values[PARAM_SIZE]) << "two rolls differ, roll " << roll;
    previous = c->params;
  }
}

TEST_F(Dice, ColourTabKeepsThirtyTwoBitUnquantized) {
  // No seed is set here: the numbers below need the generator as the fixture hands it over, with
  // nothing drawn yet.
  c->tab = 3;
  roll_dice(*c);
  // 32-BIT takes the second draw directly: 0.46074933, not a multiple of 0.05.
  EXPECT_NEAR(c->params.values[PARAM_BITS], 0.460749f, 1e-5f);
  // FILTER 0.05 + 0.95 * 0.07809889
  EXPECT_NEAR(c->params.values[PARAM_FILTER], 0.124194f, 1e-5f);
}

// On MIX the dice throws the stick parameters with the rule of every tab: four
// draws in knob order TONE, REVERB, ECHO, SHIMMER, each min + (max - min) r.
TEST_F(Dice, MixTabThrowsTheStickParameters) {
  c->game_rng = GAME_RNG_SEED;
  c->tab = 4;
  const ParamSet before = c->params;
  roll_dice(*c);
  EXPECT_NEAR(c->params.values[PARAM_TONE], -1.0f + 2.0f * 0.34566718f, 1e-5f);
  EXPECT_NEAR(c->params.values[PARAM_REVERB], 0.46074933f, 1e-5f);
  EXPECT_NEAR(c->params.values[PARAM_ECHO], 0.07809889f, 1e-5f);
  EXPECT_NEAR(c->params.values[PARAM_SHIMMER], 0.55413681f, 1e-5f);
  for (int p = 0; p < PARAM_COUNT; ++p) {
    // The four sit apart: SHIMMER has index 10, among the values of tab 2, so they are excluded by
    // name and not by p / 4.
    if (p == PARAM_TONE || p == PARAM_REVERB || p == PARAM_ECHO || p == PARAM_SHIMMER) continue;
    EXPECT_EQ(c->params.values[p], before.values[p]) << "parameter " << p;
  }
  EXPECT_EQ(c->game_rng, 0x8ddbe9f4u) << "four draws per roll";
  EXPECT_EQ(c->cue_counts[1], 1);
  EXPECT_STREQ(c->status.text, "DICE RANDOMIZED");

  for (int roll = 0; roll < 200; ++roll) {
    roll_dice(*c);
    const float* v = c->params.values;
    EXPECT_GE(v[PARAM_TONE], -1.0f);
    EXPECT_LE(v[PARAM_TONE], 1.0f);
    for (int p : {PARAM_REVERB, PARAM_ECHO, PARAM_SHIMMER}) {
      EXPECT_GE(v[p], 0.0f);
      EXPECT_LE(v[p], 1.0f);
    }
  }
}

TEST_F(Dice, SetFreezeOnlyActsOnAChange) {
  struct FreezeCase { int frozen; int on; int expected; int cues; const char* text; };
  // A call that asks for the present state must leave the cue count and status text as the reset
  // left them.
  const FreezeCase cases[] = {
      {0, 1, 1, 1, "BUFFER FROZEN"}, {1, 0, 0, 1, "ORBIT RESUMED"}, {1, 1, 1, 0, ""}, {0, 0, 0, 0, ""},
  };
  for (const FreezeCase& fc : cases) {
    control_state_reset(*c, "/tmp", nullptr);
    c->frozen = fc.frozen;
    set_freeze(*c, fc.on);
    EXPECT_EQ(c->frozen, fc.expected);
    EXPECT_EQ(c->cue_counts[1], fc.cues);
    EXPECT_STREQ(c->status.text, fc.text);
    if (fc.cues) {
      EXPECT_EQ(c->status.colour, 0x3B7DD8u);
    }
  }
}

TEST_F(Dice, TapTogglesAndHoldIsMomentary) {
  struct PressCase { const char* name; int frozen_before; float hold; int after_press; int after_release; };
  const PressCase cases[] = {
      {"short tap freezes", 0, 0.1f, 1, 1},
      {"a tap of exactly 0.35 s keeps freeze on", 0, 0.35f, 1, 1},
      {"a hold freezes only while held", 0, 0.36f, 1, 0},
      {"a tap on a frozen orbit resumes", 1, 0.1f, 0, 0},
      {"a hold on a frozen orbit resumes at the press", 1, 2.0f, 0, 0},
  };
  for (const PressCase& pc : cases) {
    SCOPED_TRACE(pc.name);
    control_state_reset(*c, "/tmp", nullptr);
    c->frozen = pc.frozen_before;
    freeze_press(*c);
    EXPECT_EQ(c->frozen, pc.after_press);
    // No time passes in the test, so the hold length is written by hand between press and release.
    // The limit is inclusive: 0.35 s still counts as a tap.
    c->input.hold_time[BUTTON_L2] = pc.hold;
    freeze_release(*c);
    EXPECT_EQ(c->frozen, pc.after_release);
    // The press changes the freeze in every row and costs one cue; the release adds another only
    // if it changes it back, so the 0.36 s hold gives 2.
    EXPECT_EQ(c->cue_counts[1], 1 + (pc.after_press != pc.after_release));
  }
}

}  // namespace
