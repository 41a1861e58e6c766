#pragma once

struct ControlState;

constexpr float FREEZE_TAP_SECONDS = 0.35f;  // a longer L2 hold is momentary

// X in play mode: throws the four parameters of the current tab.
void roll_dice(ControlState& controls);

// Switches freeze with its message and cue; no-op when already in that state.
void set_freeze(ControlState& controls, int on);

// L2 in play mode: the press always toggles; the release ends a momentary hold.
void freeze_press(ControlState& controls);
void freeze_release(ControlState& controls);
