/*
 * Checks the arithmetic of a frame: the time step and sleep worked out from clock readings, and
 * what one step does to the timers and held buttons of a ControlState.
 */
#include <gtest/gtest.h>

#include "controls/control_state.h"
#include "app/main_loop.h"

TEST(FramePacing, TimeStepAndSleep) {
  // 30 ticks at 1000 a second make 0.03 s; 4000 ticks would be 4 s and come back as 0.1.
  EXPECT_FLOAT_EQ(frame_dt(1030, 1000, 1000), 0.03f);
  EXPECT_FLOAT_EQ(frame_dt(5000, 1000, 1000), 0.1f) << "a stall is capped";
  // 33.3 ms less the 10 used leaves 23.3, cut to whole milliseconds.
  EXPECT_EQ(frame_sleep_ms(0.010, 1.0 / 30), 23u);
  EXPECT_EQ(frame_sleep_ms(0.040, 1.0 / 30), 0u) << "a slow frame does not sleep";
  EXPECT_EQ(frame_sleep_ms(0.0, 1.0 / 120), 8u);
}

TEST(FramePacing, TimersStopBelowZero) {
  ControlState* c = control_state_new(".", nullptr);
  c->status.timer = 0.05f;
  c->dice_flash = 0.065f;
  c->input.held[BUTTON_A] = 1;
  frame_advance(*c, 0.1f);
  // The last step may overshoot, 0.05 - 0.1 = -0.05, and is not clamped to 0.
  EXPECT_FLOAT_EQ(c->status.timer, -0.05f);
  EXPECT_FLOAT_EQ(c->dice_flash, 0.065f - 0.1f);
  EXPECT_FLOAT_EQ(c->dice_glitch, 0.0f) << "a timer at 0 is not lowered";
  EXPECT_FLOAT_EQ(c->input.hold_time[BUTTON_A], 0.1f);
  EXPECT_FLOAT_EQ(c->input.hold_time[BUTTON_B], 0.0f);
  frame_advance(*c, 0.1f);
  EXPECT_FLOAT_EQ(c->status.timer, -0.05f) << "stays where it ended";
  EXPECT_FLOAT_EQ(c->ui_time, 0.2f);
  control_state_delete(c);
}
