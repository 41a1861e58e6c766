#pragma once
#include <cstddef>

struct ControlState;

constexpr int SAMPLE_NAME_CAPACITY = 256;

// Writes state.cfg so that the next run continues where this one ended.
// The text goes to a temporary file first and replaces the old state only
// once it is complete, so a failed write keeps the previous state. A file
// the user cannot write is left as it is; a link is followed only to a file
// inside the same folder; the file keeps its mode and owner.
void save_state(const ControlState& controls, const char* path);

// The same writer for any file of the state's format (the presets): the text whole or the old
// file left as it was; 0 when the new text is in place.
int state_file_write(const char* path, const char* text, size_t n);

// Removes the temporary files (the state file's name, a dot and six letters
// or digits) that a write killed midway leaves behind.
void state_file_remove_temporaries(const char* path);

// Reads state.cfg into the controls; returns the remembered sample name in
// `sample_name` (empty when none). -1 when there is no regular file to read, else 0.
int load_state(ControlState& controls, const char* path, char* sample_name, size_t capacity);

// Formats the state text; returns its length, or -1 when it does not fit.
int format_state(const ControlState& controls, char* out, size_t capacity);
// A preset's text: the state's lines for the scene, the sound, the drone and the knobs.
int format_preset(const ControlState& controls, int slot, char* out, size_t capacity);

// Test seam: the writer fails after this many bytes (-1: never).
void state_file_set_write_limit(long bytes);
