#pragma once

struct ControlState;
struct SampleBuffer;

// Loads a WAV, hands it to the engine, sets current_sample_name and the
// wave overview. 0 on success; -1 with "LOAD FAILED: ..." posted otherwise.
int wav_load(ControlState& controls, const char* path, const char* display_name);

// Hands a sound made in memory to the engine as wav_load hands a loaded one:
// its name and wave overview too. The engine owns the buffer from then on.
void wav_offer(ControlState& controls, SampleBuffer* buffer, const char* display_name);
