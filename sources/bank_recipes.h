#pragma once
#include <cstdint>

// The routines every bank recipe is built from, and the recipes themselves.
// All of them add into a 441 000-sample work buffer (BANK_FRAMES floats).

constexpr int SINE_TABLE_SIZE = 4096;
constexpr int VOICE_MAX_HARMONICS = 64;
constexpr double BANK_HARMONIC_LIMIT_HZ = 19845.0;  // 0.45 x 44 100

// The xorshift state of bank synthesis; every draw of every recipe comes from it.
// One per thread, so sounds made side by side draw exactly as when made alone.
extern thread_local uint32_t bank_rng;
// 4 096 floats of one sine period; a 32-bit phase p reads entry p >> 20.
extern float SineTable[SINE_TABLE_SIZE];

// One xorshift step on a local copy of the state; hot loops use this and
// store the state back afterwards.
inline float bank_noise_step(uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return static_cast<float>(x >> 8) / 16777216.0f;
}

// One step of bank_rng, in [0, 1).
inline float bank_noise() { return bank_noise_step(bank_rng); }

// k * 7 919 + 625 341 585 in 32-bit arithmetic.
void bank_seed(int k);
// Builds SineTable the first time; later calls do nothing. Safe from any thread.
void sine_table_build();

// 440 * 2^((note - 69) / 12), in double.
double note_frequency(int note);

void voice_additive(float* buffer, const float* amplitudes, int count, double frequency,
                    float drift_depth, float drift_rate, float swell_depth);
void voice_formant(float* buffer, const int notes[4], const float centres[3],
                   const float widths[3], const float gains[3]);
void struck_partial(float* buffer, int start, double frequency, float amplitude, float decay);

enum SvfTap { SVF_LOW = 0, SVF_BAND };
// Chamberlin state-variable filter over fresh noise; adds gain x the chosen tap.
void noise_svf(float* buffer, float f, float q, SvfTap tap, float gain);

// DC blocking, normalising to a peak of 0.89, 0.25 s fade-in and 0.4 s fade-out.
void bank_finish(float* buffer);

// Runs the recipe of bank sound `index` (0 ... 13) into the cleared buffer,
// drawing from bank_rng as it stands (the caller seeds it).
void bank_recipe_run(int index, float* buffer);
