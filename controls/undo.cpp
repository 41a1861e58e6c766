/*
 * Keeps a single step in controls.undo. The undo_remember_* calls copy the controls there with a
 * mask of params, and undo_last writes back the params in that mask, then the scene, latch or
 * sound as the kind of step asks. The copy must be taken before the action changes anything, or
 * undo would restore the new values. A later remember overwrites the step and undo_last clears it,
 * so there is no second step back.
 */
#include "controls/undo.h"

#include <cstdio>
#include <cstring>

#include "controls/control_state.h"
#include "engine/engine_state.h"
#include "controls/sample_library.h"

namespace {
constexpr uint32_t UNDO_COLOUR = 0x6B7075;
// The shift needs PARAM_COUNT below 32. Three params would give (1 << 3) - 1 = 7, one bit for
// each.
constexpr uint32_t ALL_PARAMS = (1u << PARAM_COUNT) - 1u;

void remember(ControlState& controls, int kind, uint32_t mask, int slot) {
  UndoStep& u = controls.undo;
  u.kind = kind;
  u.slot = slot;
  u.param_mask = mask;
  u.params = controls.params;
  u.scene = controls.scene;
  u.latch = controls.latch;
  u.preset = controls.preset;
  u.sample_is_user_wav = controls.sound.is_user_wav;
  memcpy(u.sample_path, controls.sound.path, sizeof u.sample_path);
}

// A user WAV is told by its path and a bank sound by its index, so a differing path does not
// matter between two bank sounds.
bool same_sound(const ControlState& controls, const UndoStep& u) {
  if (u.sample_is_user_wav != controls.sound.is_user_wav) return false;
  if (!u.sample_is_user_wav) return u.preset == controls.preset;
  return strcmp(u.sample_path, controls.sound.path) == 0;
}

// The sound before the recall, when the recall changed it; false when it cannot be had again.
bool restore_sound(ControlState& controls, const UndoStep& u) {
  if (same_sound(controls, u)) return true;
  if (u.sample_is_user_wav) return sample_library_load_remembered(controls, u.sample_path) == 0;
  return sample_library_load_bank(controls, u.preset) == 0;
}
}  // namespace

void undo_remember_dice(ControlState& controls) {
  uint32_t mask = 0;
  // The mask follows the tab open at this moment, so the call has to come before a change of tab.
  for (int k = 0; k < TAB_KNOBS; ++k) mask |= 1u << tab_param(controls.tab, k);
  remember(controls, UNDO_DICE, mask, 0);
}

void undo_remember_scene(ControlState& controls, int next_scene) {
  uint32_t mask = 0;
  if (next_scene >= 0 && next_scene < SCENE_COUNT) {
    for (int p = 0; p < PARAM_COUNT; ++p) {
      // A param whose scene value is SCENE_KEEP or more stays out of the mask, and undo leaves it
      // alone.
      if (SCENE_PRESETS[next_scene].values[p] < SCENE_KEEP) mask |= 1u << p;
    }
  }
  remember(controls, UNDO_SCENE, mask, 0);
}

void undo_remember_recall(ControlState& controls, int slot) {
  remember(controls, UNDO_RECALL, ALL_PARAMS, slot);
}

void undo_last(ControlState& controls) {
  UndoStep& u = controls.undo;
  if (u.kind == UNDO_NONE) {
    show_status(controls.status, "NOTHING TO UNDO", UNDO_COLOUR);
    return;
  }
  // Only what the action set goes back: a knob turned since keeps its new value.
  for (int p = 0; p < PARAM_COUNT; ++p) {
    if (u.param_mask & (1u << p)) controls.params.values[p] = u.params.values[p];
  }
  char text[48];  // formatted into at most 47 characters
  bool sound_back = true;
  switch (u.kind) {
    case UNDO_DICE: snprintf(text, sizeof text, "UNDO: DICE"); break;
    case UNDO_SCENE:
      controls.scene = u.scene;
      snprintf(text, sizeof text, "UNDO: SCENE %02d: %s", u.scene + 1, SCENE_NAMES[u.scene]);
      break;
    default:
      controls.scene = u.scene;
      controls.latch = u.latch;
      sound_back = restore_sound(controls, u);
      snprintf(text, sizeof text, sound_back ? "UNDO: PRESET %d" : "UNDO: PRESET %d, SOUND MISSING",
               u.slot);
      break;
  }
  // Cleared even when the sound could not be had again: a second press reports nothing to undo
  // instead of trying the load once more.
  u.kind = UNDO_NONE;
  controls.cue_counts[CUE_DROP] += 1;
  show_status(controls.status, text, sound_back ? UNDO_COLOUR : STATUS_ALERT_COLOUR);
}
