#pragma once
#include "sources/params.h"
#include "sources/sample_buffer.h"

// Sounds are levelled as they are loaded, so a change of sound does not jump
// in level. The bank files keep their bytes (existing installs keep theirs):
// each bank sound has a fixed gain instead. A user's sound gets a gain from its
// own measured loudness.

// Linear gains by bank index, all at most 1 (no bank sound leaves its range).
extern const float BANK_SOUND_GAINS[BANK_SOUND_COUNT];

// The bank's loudness after its gains, as sound_loudness measures it: what a
// user's sound is brought towards. The mean in dB of the fourteen, -16.6 dBFS.
constexpr float BANK_LOUDNESS = 0.1473181f;
// A user's sound is never raised above this peak (-1 dBFS), nor by more than
// LEVEL_MAX_BOOST (+30 dB), so a hiss floor is not turned into a roar.
constexpr float LEVEL_PEAK_CEILING = 0.89125094f;
constexpr float LEVEL_MAX_BOOST = 31.622777f;

// Gated RMS over both channels: the RMS of the 100 ms blocks louder than
// -70 dBFS and no more than 20 dB under the mean of those, so the pauses of a
// recording do not count. 0 when no block passes (silence).
float sound_loudness(const SampleBuffer& buffer);
// Largest magnitude over both channels.
float sound_peak(const SampleBuffer& buffer);
// The gain that brings a user's sound towards BANK_LOUDNESS: any cut, but a
// boost only as far as the peak ceiling and LEVEL_MAX_BOOST allow; 1 for silence.
float user_sound_gain(const SampleBuffer& buffer);
// Every sample (both arrays of a stereo sound) times `gain`.
void sample_buffer_scale(SampleBuffer& buffer, float gain);
