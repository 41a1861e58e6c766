#pragma once
#include <cstdint>

struct SampleBuffer;

// Why a WAV file could not be read; wav_error_text gives the status line's words.
enum class WavError {
  NONE,
  CANNOT_OPEN,
  NOT_WAV,
  NO_AUDIO_DATA,
  UNSUPPORTED_FORMAT,
  BAD_HEADER,
  UNSUPPORTED_RATE,
  TOO_SHORT,
  OUT_OF_MEMORY,
};

// "CANNOT OPEN FILE", "NOT A WAV FILE", ...: what follows "LOAD FAILED: "; "" for NONE.
const char* wav_error_text(WavError error);

constexpr int WAV_MAX_SECONDS = 60;

// Reads a WAV file (a regular file only) into a new buffer, its samples as the
// file holds them (anything outside (-8, +8) silenced), unlevelled. A longer sound
// keeps its first WAV_MAX_SECONDS; `file_seconds` (may be null) then gets the
// file's whole length, else 0. On failure `out` is null.
WavError wav_decode(const char* path, SampleBuffer** out, int32_t* file_seconds);

// The sound's shape for the wave view: the peak of |left| + |right| over each
// of 640 equal stretches, scaled so the highest is 1.
void wav_overview(const SampleBuffer& buffer, float* overview);

// How a sound is levelled: a bank sound (its index, 0 to 13) by its fixed gain,
// a user's sound from its own loudness, or not at all.
constexpr int WAV_LEVEL_NONE = -1;
constexpr int WAV_LEVEL_USER = -2;

// Applies `level` to a sound in memory.
void wav_level(SampleBuffer& buffer, int level);

// "FIRST 60 S OF 75 S" for a sound cut to its first minute, "" for any other.
void wav_cut_note(char* out, int capacity, int32_t file_seconds);
