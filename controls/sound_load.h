#pragma once
#include "sources/wav_reader.h"

struct ControlState;
struct SampleBuffer;

// Loads a WAV (wav_decode), levels it (WAV_LEVEL_...), hands it to the engine,
// sets current_sample_name and the wave overview. 0 on success; -1 with
// "LOAD FAILED: ..." posted otherwise. For a sound cut to its first
// WAV_MAX_SECONDS, current_sample_file_seconds holds the file's whole length.
int wav_load(ControlState& controls, const char* path, const char* display_name,
             int level = WAV_LEVEL_NONE);

// Hands a sound made in memory to the engine as wav_load hands a loaded one:
// its name and wave overview too, then the level of `level` (as wav_load's). The engine
// owns the buffer from then on.
void wav_offer(ControlState& controls, SampleBuffer* buffer, const char* display_name,
               int level = WAV_LEVEL_NONE);
