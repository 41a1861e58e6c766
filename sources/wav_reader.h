#pragma once
#include <cstdint>

struct ControlState;
struct SampleBuffer;

// How wav_load levels what it read: a bank sound (its index, 0 to 13) by its
// fixed gain, a user's sound from its own loudness, or not at all.
constexpr int WAV_LEVEL_NONE = -1;
constexpr int WAV_LEVEL_USER = -2;

// Loads a WAV, levels it, hands it to the engine, sets current_sample_name and
// the wave overview. 0 on success; -1 with "LOAD FAILED: ..." posted otherwise.
// A longer sound keeps its first WAV_MAX_SECONDS; current_sample_file_seconds
// then holds the file's whole length.
int wav_load(ControlState& controls, const char* path, const char* display_name,
             int level = WAV_LEVEL_NONE);

// Applies `level` (as for wav_load) to a sound in memory.
void wav_level(SampleBuffer& buffer, int level);

constexpr int WAV_MAX_SECONDS = 60;

// "FIRST 60 S OF 75 S" for a sound cut to its first minute, "" for any other.
void wav_cut_note(char* out, int capacity, int32_t file_seconds);

// Hands a sound made in memory to the engine as wav_load hands a loaded one:
// its name and wave overview too, then the level of `level` (as wav_load's). The engine
// owns the buffer from then on.
void wav_offer(ControlState& controls, SampleBuffer* buffer, const char* display_name,
               int level = WAV_LEVEL_NONE);
