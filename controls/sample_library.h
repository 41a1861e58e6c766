#pragma once

#include "sources/sample_scan.h"  // the listing and its name rules

struct ControlState;

void sample_library_scan(ControlState& controls);
// 0 on success: a sound loaded, or a folder entered or left.
int sample_library_load_selected(ControlState& controls);
void sample_library_move_cursor(ControlState& controls, int move);  // -1, +1, -10, +10
void sample_library_close(ControlState& controls);
void sample_library_restore(ControlState& controls, const char* saved_name, int saved_bank);
// The loads of the restore, for whatever else brings back a kept sound (a preset, an undo):
// a user WAV by its remembered path below samples/, a bank sound by its index (taken
// modulo 14). 0 on success; on failure the sound stays and the reader's message is posted.
int sample_library_load_remembered(ControlState& controls, const char* saved);
int sample_library_load_bank(ControlState& controls, int index);
void sample_library_free_names(ControlState& controls);

// Entries before the user names: the fourteen bank sounds at the top of
// samples/, the one entry that goes back up inside a folder.
int sample_library_first_user_entry(const ControlState& controls);



