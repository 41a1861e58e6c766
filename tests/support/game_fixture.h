#pragma once

#include <gtest/gtest.h>

#include "controls/control_state.h"
#include "controls/lock_game.h"

// A fresh control state per test with the game generator at its seed, for the
// lock game and the dice, which share it.
class GameFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    c = control_state_new("/tmp", nullptr);
    ASSERT_NE(c, nullptr);
    c->game_rng = GAME_RNG_SEED;
  }
  void TearDown() override { control_state_delete(c); }
  ControlState* c = nullptr;
};
