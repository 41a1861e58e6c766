/*
 * Checks the start values of a new control state, then dirties the score and the generator and
 * resets it, so that the kept generator (99) and the cleared score show apart.
 */
#include <gtest/gtest.h>

#include "controls/control_state.h"

TEST(ControlStateReset, StartValues) {
  ControlState* c = control_state_new("/data", nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->data_dir, "/data");
  EXPECT_EQ(c->latch, 1);
  EXPECT_EQ(c->game.lock_count, 6);
  EXPECT_EQ(c->started, 0);
  EXPECT_FLOAT_EQ(c->params.values[PARAM_SCATTER], 0.25f);
  EXPECT_FLOAT_EQ(c->game.nodes[3].angle, 5.25f);
  EXPECT_EQ(c->game_rng, 0x01234567u);
  c->game_rng = 99;
  c->game.score = 500;
  control_state_reset(*c, "/d2", nullptr);
  EXPECT_EQ(c->game_rng, 99u) << "the reset leaves the controls' generator alone";
  EXPECT_EQ(c->game.score, 0);
  c->lock();  // hooks never null
  c->unlock();
  control_state_delete(c);
}
