#pragma once

struct ControlState;

void sample_library_scan(ControlState& controls);
int sample_library_load_selected(ControlState& controls);  // 0 on success
void sample_library_move_cursor(ControlState& controls, int move);  // -1, +1, -10, +10
void sample_library_close(ControlState& controls);
void sample_library_restore(ControlState& controls, const char* saved_name, int saved_bank);
void sample_library_free_names(ControlState& controls);
int sample_name_compare(const char* a, const char* b);

// A byte below 0x20 or 0x7F: such a name is never listed nor written into the state file.
int sample_name_has_control_byte(const char* name);
