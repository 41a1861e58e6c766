#pragma once
#include <cstdint>

struct EngineSnapshot;

constexpr int SPECTRUM_FFT_SIZE = 1024;
constexpr int SPECTRUM_FFT_BITS = 10;
constexpr int SPECTRUM_BAND_COUNT = 96;
constexpr float SPECTRUM_BIN_HZ = 43.06640625f;  // 44 100 Hz / 1024

// In-place iterative radix-2 decimation-in-time transform of 1024 points.
void spectrum_fft(float* re, float* im);

// Fractional bin of band j: 40 Hz to 14 000 Hz on a logarithmic scale.
float spectrum_band_bin(int band);
// Interpolated magnitude to a 0..1 level over a 66 dB range.
float spectrum_level(float magnitude);
// One frame of fast attack, slow linear release.
float spectrum_smooth(float band, float level);

// The analysis window, valid once spectrum_window_build has run.
const float* spectrum_window();
// The smoothed band levels, SPECTRUM_BAND_COUNT values in 0..1.
const float* spectrum_bands();
// Tests only: the program never resets the bands.
void spectrum_bands_set(float value);
