/*
 * Turns button changes into actions on the control state. handle_button records the hold state,
 * then offers the event to one layer after another: sounding notes, the quit combination, the
 * splash, START combinations, START and SELECT alone, NOTE mode, the direction pad, the overlays
 * and at last normal play. The first layer that claims an event ends its journey, so the order of
 * the checks decides what a button means. buttons_auto_repeat works per frame from the same hold
 * state and reuses the knob and cursor steps.
 */
#include "controls/buttons.h"

#include <cmath>
#include <cstdio>

#include "controls/control_state.h"
#include "controls/presets.h"
#include "controls/dice.h"
#include "controls/lock_game.h"
#include "controls/undo.h"
#include "controls/played_notes.h"
#include "controls/sample_library.h"
#include "engine/cue_kind.h"
#include "sources/palette.h"

const char* const VIEW_NAMES[VIEW_COUNT] = {"ORBIT", "ORBIT + SCOPE", "FIELD", "SPECTRUM"};

namespace {

float clamp_float(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Runs on release, after handle_button has cleared the held flag. Following START+SELECT, the
// first release finds the other button still held and keeps combo_consumed; the second clears it,
// and neither opens the help nor changes the view.
void start_select_release(ControlState& controls, int button) {
  if (controls.input.combo_consumed) {
    if (!controls.input.held[BUTTON_START] && !controls.input.held[BUTTON_SELECT]) controls.input.combo_consumed = 0;
    return;
  }
  if (button == BUTTON_START) {
    // Opening the help closes the other overlays, so it never shares the screen with them.
    controls.browser.open = 0;
    controls.presets.open = 0;
    controls.help.open = 1 - controls.help.open;
    controls.help.page = 0;
    controls.cue_counts[CUE_CLICK] += 1;
    return;
  }
  if (controls.help.open || controls.browser.open || controls.presets.open) return;
  controls.vis = (controls.vis + 1) % VIEW_COUNT;
  char text[48];  // formatted into at most 47 characters
  snprintf(text, sizeof text, "VIEW: %s", VIEW_NAMES[controls.vis]);
  show_status(controls.status, text, 0x6B7075);
  controls.cue_counts[CUE_CLICK] += 1;
}

void step_scene(ControlState& controls, int step) {
  // The undo step is taken before the scene and parameters change, as it has to hold the old
  // values. Adding SCENE_COUNT keeps the remainder from going negative: scene 0 stepped by -1
  // gives the last scene.
  undo_remember_scene(controls, (controls.scene + step + SCENE_COUNT) % SCENE_COUNT);
  controls.scene = (controls.scene + step + SCENE_COUNT) % SCENE_COUNT;
  apply_scene(controls.params, controls.scene);
  controls.cue_counts[CUE_DROP] += 1;
  char text[48];  // formatted into at most 47 characters
  snprintf(text, sizeof text, "SCENE %02d: %s", controls.scene + 1, SCENE_NAMES[controls.scene]);
  show_status(controls.status, text, PALETTE_BLUE);
}

void help_turn_page(ControlState& controls, int step) {
  controls.help.page = (controls.help.page + step + HELP_PAGES) % HELP_PAGES;
  controls.cue_counts[CUE_CLICK] += 1;
}

void request_recording(ControlState& controls) {
  controls.rec.requests += 1;
  controls.cue_counts[CUE_CLICK] += 1;
}

void previous_scene(ControlState& controls) { step_scene(controls, -1); }

// Uses the time stored with the event, so event_ms has to be current before handle_button is
// called.
void tap_on_pad(ControlState& controls) { tap_tempo(controls, controls.input.event_ms); }

// With START held, these buttons do their combination's action and nothing else,
// and the release of that START opens no help.
struct StartCombo {
  int button;
  void (*action)(ControlState& controls);
};
const StartCombo START_COMBOS[] = {
    {BUTTON_R1, request_recording},
    {BUTTON_L1, note_mode_toggle},
    {BUTTON_Y, previous_scene},
    {BUTTON_A, tap_on_pad},
    {BUTTON_B, presets_overlay_toggle},
    {BUTTON_X, undo_last},
};

// NOTE mode in play: the direction pad and the face buttons play, L1 and R1 shift
// the octave. Whether the button was one of those.
int note_mode_button(ControlState& controls, int button, int pressed, int was_held) {
  // A degree of 0 or more marks a note button. Such a button is claimed even when nothing starts,
  // so a repeated press report or a stray release does not fall through to the normal action.
  const int degree = note_mode_degree(button);
  if (degree >= 0) {
    if (pressed && !was_held) note_source_down(controls, NOTE_PAD_SOURCES + degree);
    return 1;
  }
  if (button == BUTTON_L1 || button == BUTTON_R1) {
    if (pressed && !was_held) octave_shift(controls, button == BUTTON_R1 ? 1 : -1);
    return 1;
  }
  return 0;
}

void browser_button(ControlState& controls, int button) {
  switch (button) {
    case BUTTON_A: sample_library_load_selected(controls); break;
    case BUTTON_B:
    case BUTTON_R2: sample_library_close(controls); break;
    case BUTTON_L1: sample_library_move_cursor(controls, -10); break;
    case BUTTON_R1: sample_library_move_cursor(controls, 10); break;
    default: break;  // X, Y and L2 do nothing here
  }
}

void play_button(ControlState& controls, int button, int pressed) {
  // L2 is the one button whose release matters here: a long hold that began the freeze ends it,
  // while a short tap leaves it on.
  if (!pressed) {
    if (button == BUTTON_L2) freeze_release(controls);
    return;
  }
  switch (button) {
    case BUTTON_A: attempt_lock(controls); break;
    case BUTTON_B:
      controls.latch = 1 - controls.latch;
      controls.cue_counts[CUE_DROP] += 1;
      show_status(controls.status, controls.latch ? "DRONE ON" : "DRONE OFF", 0x6B7075);
      break;
    case BUTTON_X: roll_dice(controls); break;
    case BUTTON_Y: step_scene(controls, 1); break;
    case BUTTON_L1:
      // Adding TAB_COUNT - 1 is one step back without a negative remainder.
      controls.tab = (controls.tab + TAB_COUNT - 1) % TAB_COUNT;
      controls.cue_counts[CUE_CLICK] += 1;
      break;
    case BUTTON_R1:
      controls.tab = (controls.tab + 1) % TAB_COUNT;
      controls.cue_counts[CUE_CLICK] += 1;
      break;
    case BUTTON_L2: freeze_press(controls); break;
    case BUTTON_R2: sample_library_scan(controls); break;
    default: break;
  }
}

// One repeated step of a held UP or DOWN.
void repeat_step(ControlState& controls, int button, int fast) {
  const int direction = button == BUTTON_UP ? 1 : -1;
  if (controls.browser.open) {
    // UP counts as +1 for a knob, but up the list means a smaller index, hence the sign change.
    sample_library_move_cursor(controls, -direction);
  } else if (controls.presets.open) {
    presets_overlay_button(controls, button);
  } else if (!controls.help.open && controls.started) {
    step_knob(controls, direction, fast);
  }
}
}  // namespace

void handle_button(ControlState& controls, int button, int pressed) {
  if (button < 0 || button >= BUTTON_COUNT) return;
  pressed = pressed ? 1 : 0;
  // Read before the flag is overwritten; the difference between the two is what tells a new press
  // from a repeated report.
  const int was_held = controls.input.held[button];
  controls.input.held[button] = pressed;
  if (pressed && !was_held) {
    // Cleared on a new press, not on release, so freeze_release can still read how long L2 was
    // held. The zero repeat timer makes the first repeat due as soon as the delay has passed.
    controls.input.hold_time[button] = 0.0f;
    controls.input.repeat_timer[button] = 0.0f;
  }

  // A button that started a note stops it on release, whatever the mode is by then.
  const int degree = note_mode_degree(button);
  // Stands ahead of the mode and overlay checks, so a note cannot be left sounding when NOTE mode
  // is switched off or an overlay opens while its button is down.
  if (!pressed && degree >= 0 && controls.notes.sources[NOTE_PAD_SOURCES + degree]) {
    note_source_up(controls, NOTE_PAD_SOURCES + degree);
    return;
  }

  // The quit combination works in every mode and swallows both releases.
  if (controls.input.held[BUTTON_START] && controls.input.held[BUTTON_SELECT]) {
    controls.quit_requested = 1;
    controls.input.combo_consumed = 1;
    return;
  }

  if (!controls.started) {
    // Presses up to SPLASH_MIN_SECONDS are ignored, and until the splash is left no event gets
    // past this block.
    if (pressed && (button == BUTTON_A || button == BUTTON_START) &&
        controls.ui_time > SPLASH_MIN_SECONDS) {
      controls.started = 1;
      controls.cue_counts[CUE_CHIME] += 1;
      if (controls.data_read_only) {
        show_status(controls.status, READ_ONLY_MESSAGE, STATUS_ALERT_COLOUR);
        // Said once a run, so it stays long enough to be read.
        if (controls.status.timer < READ_ONLY_SECONDS) controls.status.timer = READ_ONLY_SECONDS;
      }
      // The release of the START that left the splash must not open the help.
      controls.input.combo_consumed = button == BUTTON_START ? 1 : 0;
    }
    return;
  }

  if (controls.input.held[BUTTON_START]) {
    for (const StartCombo& combo : START_COMBOS) {
      // Buttons without an entry go on to their usual meaning even while START is held. One with
      // an entry stops here on release too, and acts just once per press.
      if (combo.button != button) continue;
      if (pressed && !was_held) {
        combo.action(controls);
        controls.input.combo_consumed = 1;
      }
      return;
    }
  }

  if (button == BUTTON_START || button == BUTTON_SELECT) {
    // START and SELECT act on release, because at the press it is not yet known whether a
    // combination follows.
    if (!pressed) start_select_release(controls, button);
    return;
  }

  const int play_mode = !controls.help.open && !controls.browser.open;
  // L2 and R2 are not claimed by NOTE mode, so freeze and the sample browser stay within reach.
  if (play_mode && controls.notes.mode && note_mode_button(controls, button, pressed, was_held)) {
    return;
  }

  // Relies on the four directions being the last values of LogicalButton; a button added after
  // them would be taken for a direction.
  if (button >= BUTTON_UP) {
    if (pressed && !was_held) handle_dpad(controls, button);
    return;
  }

  if (controls.help.open) {
    if (pressed && (button == BUTTON_A || button == BUTTON_B)) controls.help.open = 0;
    if (pressed && !was_held && (button == BUTTON_L1 || button == BUTTON_R1)) {
      help_turn_page(controls, button == BUTTON_R1 ? 1 : -1);
    }
    // The open help takes the remaining buttons too, so nothing behind it changes.
    return;
  }
  if (controls.browser.open) {
    if (pressed) browser_button(controls, button);
    return;
  }
  if (controls.presets.open) {
    if (pressed) presets_overlay_button(controls, button);
    return;
  }
  play_button(controls, button, pressed);
}

void handle_dpad(ControlState& controls, int button) {
  if (controls.browser.open) {
    if (button == BUTTON_UP) sample_library_move_cursor(controls, -1);
    if (button == BUTTON_DOWN) sample_library_move_cursor(controls, 1);
    return;
  }
  if (controls.presets.open) {
    if (button == BUTTON_UP || button == BUTTON_DOWN) presets_overlay_button(controls, button);
    return;
  }
  if (controls.help.open) {
    if (button == BUTTON_LEFT) help_turn_page(controls, -1);
    if (button == BUTTON_RIGHT) help_turn_page(controls, 1);
    return;
  }
  if (!controls.started) return;
  switch (button) {
    case BUTTON_UP: step_knob(controls, 1, 0); break;
    case BUTTON_DOWN: step_knob(controls, -1, 0); break;
    case BUTTON_LEFT:
      // Adding 3 modulo 4 is one step left, so knob 0 goes to knob 3.
      controls.knob = (controls.knob + 3) % 4;
      controls.cue_counts[CUE_CLICK] += 1;
      break;
    case BUTTON_RIGHT:
      controls.knob = (controls.knob + 1) % 4;
      controls.cue_counts[CUE_CLICK] += 1;
      break;
    default: break;
  }
}

// Pitch moves by whole units and bits by 0.05 of its value; both ignore fast. Other parameters
// move along their 0 to 1 knob position, so a step is the same share of the travel wherever the
// knob stands: 0.5 goes to 0.525, or to 0.58 when fast.
void step_knob(ControlState& controls, int direction, int fast) {
  const int p = tab_param(controls.tab, controls.knob);
  const ParamInfo& info = PARAM_INFO[p];
  const float v = controls.params.values[p];
  float n;
  if (p == PARAM_PITCH) {
    n = v + static_cast<float>(direction);
  } else if (p == PARAM_BITS) {
    n = v + static_cast<float>(direction) * 0.05f;
  } else {
    // Clamped before the step as well, so a value outside the range starts from the nearer end.
    float t = clamp_float(param_position(p, v), 0.0f, 1.0f);
    t = clamp_float(t + static_cast<float>(direction) * (fast ? 0.08f : 0.025f), 0.0f, 1.0f);
    n = param_from_position(p, t);
  }
  n = clamp_float(n, info.min, info.max);
  if (p == PARAM_PITCH) n = roundf(n);
  // A step against a limit is silent.
  if (n != v) controls.cue_counts[CUE_CLICK] += 1;
  controls.params.values[p] = n;
}

void buttons_auto_repeat(ControlState& controls, float dt) {
  for (int b = BUTTON_UP; b <= BUTTON_RIGHT; ++b) {
    // The caller must add dt to hold_time first. Skipped buttons keep their repeat timer
    // unchanged.
    if (!controls.input.held[b] || controls.input.hold_time[b] < REPEAT_DELAY_SECONDS) continue;
    // Knob selection never repeats; in the browser LEFT and RIGHT repeat into nothing.
    if ((b == BUTTON_LEFT || b == BUTTON_RIGHT) && !controls.browser.open) continue;
    // In NOTE mode a held direction is a held note.
    if (controls.notes.mode && !controls.browser.open && !controls.help.open) continue;
    controls.input.repeat_timer[b] -= dt;
    // The loop makes up for long frames: with a timer of 0, an interval of 0.08 and a dt of 0.1,
    // the timer goes to -0.1, -0.02 and 0.06, which gives two steps. It ends because both
    // intervals are above zero.
    while (controls.input.repeat_timer[b] <= 0.0f) {
      float interval = REPEAT_INTERVAL_SECONDS;
      int fast = 0;
      if (controls.input.hold_time[b] > REPEAT_FAST_AFTER_SECONDS) {
        interval = REPEAT_FAST_INTERVAL_SECONDS;
        fast = tab_param(controls.tab, controls.knob) != PARAM_PITCH;
      }
      if (b == BUTTON_UP || b == BUTTON_DOWN) repeat_step(controls, b, fast);
      controls.input.repeat_timer[b] += interval;
    }
  }
}

void browser_keep_window(ControlState& controls) {
  if (!controls.browser.open) return;
  if (controls.browser.cursor < controls.browser.top) {
    controls.browser.top = controls.browser.cursor;
  } else if (controls.browser.cursor >= controls.browser.top + BROWSER_ROWS) {
    // With 13 rows, top 0 and cursor 13, top becomes 1 and the cursor sits on the last visible
    // row.
    controls.browser.top = controls.browser.cursor - (BROWSER_ROWS - 1);
  }
}
