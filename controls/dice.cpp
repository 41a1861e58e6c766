#include "controls/dice.h"

#include <cmath>

#include "controls/control_state.h"
#include "controls/lock_game.h"
#include "controls/undo.h"
#include "engine/cue_kind.h"
#include "sources/palette.h"

void roll_dice(ControlState& controls) {
  const int tab = controls.tab;
  undo_remember_dice(controls);
  // All four draws first, in knob order, so a roll always advances the generator by four.
  float r[4];
  for (int k = 0; k < 4; ++k) r[k] = game_rng_next(controls);
  for (int k = 0; k < 4; ++k) {
    const int p = tab_param(tab, k);
    float v = param_from_position(p, r[k]);
    if (p == PARAM_PITCH) v = roundf(v);  // semitones stay whole
    controls.params.values[p] = v;
  }
  controls.cue_counts[CUE_DROP] += 1;
  // Orange, but a confirmation: as short as the others.
  show_status_for(controls.status, "DICE RANDOMIZED", PALETTE_ORANGE, STATUS_SECONDS);
  controls.dice_flash = 0.065f;
  controls.dice_glitch = 0.16f;
}

void set_freeze(ControlState& controls, int on) {
  on = on ? 1 : 0;
  if (on == controls.frozen) return;
  controls.frozen = on;
  controls.cue_counts[CUE_DROP] += 1;
  show_status(controls.status, on ? "BUFFER FROZEN" : "ORBIT RESUMED", PALETTE_BLUE);
}

void freeze_press(ControlState& controls) {
  controls.input.freeze_by_press = controls.frozen ? 0 : 1;
  set_freeze(controls, 1 - controls.frozen);
}

void freeze_release(ControlState& controls) {
  if (controls.input.freeze_by_press && controls.input.hold_time[BUTTON_L2] > FREEZE_TAP_SECONDS) {
    set_freeze(controls, 0);
  }
}
