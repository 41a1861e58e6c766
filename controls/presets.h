#pragma once

struct ControlState;

// Eight slots of sounds kept: presets/1.cfg ... presets/8.cfg in the data folder, in the state
// file's format (so r5vk2-render --state renders one). A preset holds the scene, the sound, the
// drone and every knob; the view, the tab and the best score stay the player's.

// preset_recall's results.
constexpr int PRESET_RECALLED = 0;
constexpr int PRESET_EMPTY = -1;          // no such slot, or no file in it: nothing changes
constexpr int PRESET_SOUND_MISSING = 1;   // everything else recalled, the sound kept

// Saves the scene, the sound, the drone and the knobs into `slot` (1 to 8), making presets/
// the first time; the old file stays whole when the write fails. 0, or -1 with its message.
int preset_save(ControlState& controls, int slot);

// Applies the slot's scene, sound, drone and knobs, one undo step back from it.
int preset_recall(ControlState& controls, int slot);

// Start-up: removes what writes killed midway left in presets/.
void presets_remove_temporaries(const char* data_dir);

// The presets overlay (START+B on the pad): the slots are read from their files on opening.
void presets_overlay_toggle(ControlState& controls);
void presets_overlay_read(ControlState& controls);
// A press while it is open: UP and DOWN move, A recalls, X saves (a second X overwrites a
// slot in use), B closes; anything else does nothing.
void presets_overlay_button(ControlState& controls, int button);
