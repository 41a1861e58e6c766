#pragma once
#include <cstdint>

struct ControlState;
struct SampleBuffer;

// Loads a WAV, hands it to the engine, sets current_sample_name and the
// wave overview. 0 on success; -1 with "LOAD FAILED: ..." posted otherwise.
// A longer sound keeps its first WAV_MAX_SECONDS; current_sample_file_seconds
// then holds the file's whole length.
int wav_load(ControlState& controls, const char* path, const char* display_name);

constexpr int WAV_MAX_SECONDS = 60;

// "FIRST 60 S OF 75 S" for a sound cut to its first minute, "" for any other.
void wav_cut_note(char* out, int capacity, int32_t file_seconds);

// Hands a sound made in memory to the engine as wav_load hands a loaded one:
// its name and wave overview too. The engine owns the buffer from then on.
void wav_offer(ControlState& controls, SampleBuffer* buffer, const char* display_name);
