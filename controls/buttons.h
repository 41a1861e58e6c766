#pragma once

struct ControlState;

constexpr float SPLASH_MIN_SECONDS = 0.6f;
constexpr float REPEAT_DELAY_SECONDS = 0.32f;
constexpr float REPEAT_INTERVAL_SECONDS = 0.08f;
constexpr float REPEAT_FAST_AFTER_SECONDS = 1.2f;
constexpr float REPEAT_FAST_INTERVAL_SECONDS = 0.04f;

// The views SELECT steps through, in order, as its status message names them.
constexpr int VIEW_COUNT = 4;
extern const char* const VIEW_NAMES[VIEW_COUNT];

// Shown on leaving the splash when the data folder cannot be written.
constexpr const char* READ_ONLY_MESSAGE = "READ-ONLY FOLDER: NOTHING SAVED";
constexpr float READ_ONLY_SECONDS = 3.0f;

// Every logical-button change from every input source; button -1 is ignored.
void handle_button(ControlState& controls, int button, int pressed);

// A new press of a direction button.
void handle_dpad(ControlState& controls, int button);

// Turns the selected knob one step up (+1) or down (-1); fast takes the coarse step.
void step_knob(ControlState& controls, int direction, int fast);

// Per frame, after the hold times have grown by dt: repeats of a held UP or DOWN.
void buttons_auto_repeat(ControlState& controls, float dt);

// Per frame: scrolls the browser list just far enough to show the cursor.
void browser_keep_window(ControlState& controls);
