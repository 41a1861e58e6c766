#pragma once

struct ControlState;

// Loads a WAV, hands it to the engine, sets current_sample_name and the
// wave overview. 0 on success; -1 with "LOAD FAILED: ..." posted otherwise.
int wav_load(ControlState& controls, const char* path, const char* display_name);
