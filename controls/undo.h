#pragma once

struct ControlState;

// One step back from the last dice press, scene change or preset recall. Each of them calls
// its undo_remember_* first; undo_last puts back what that one action changed.
void undo_remember_dice(ControlState& controls);
void undo_remember_scene(ControlState& controls, int next_scene);
void undo_remember_recall(ControlState& controls, int slot);

// `u` on the keyboard, START+X on the pad: "NOTHING TO UNDO" when there is nothing (left).
void undo_last(ControlState& controls);
