#pragma once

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
int sample_name_compare(const char* a, const char* b);

// Entries before the user names: the fourteen bank sounds at the top of
// samples/, the one entry that goes back up inside a folder.
int sample_library_first_user_entry(const ControlState& controls);
// A listed folder carries a trailing '/'; no file name can.
int sample_entry_is_folder(const char* entry);

// A byte below 0x20 or 0x7F: such a name is never listed nor written into the state file.
int sample_name_has_control_byte(const char* name);

// A remembered path the restore would take: below samples/, no component that
// is empty or begins with '.', at most the browser's depth, no control byte.
int sample_path_is_safe(const char* path);
