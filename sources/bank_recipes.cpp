/*
 * Synthesizes the bank sounds at 44.1 kHz by adding table-driven sine partials and filtered noise
 * into a buffer. The caller builds the sine table, clears the buffer and seeds the generator, then
 * runs a recipe by index and finishes the result with filtering, levelling and fades. Recipes add
 * to what the buffer holds, so their layers can be written one after another. The order and number
 * of random draws are part of a sound: one more draw changes the layers that follow it.
 */
#include "sources/bank_recipes.h"

#include <cmath>
#include <numbers>

#include "sources/wav_writer.h"

// One generator state per thread, so sounds rendered side by side do not disturb each other's
// draws. Seeding must happen on the thread that renders.
thread_local uint32_t bank_rng = 0;
// Read with a 32-bit phase shifted right by 20, which gives 0..4095; a full turn of the phase is
// 2^32, so its overflow is the wrap of the wave.
float SineTable[SINE_TABLE_SIZE];

namespace {

constexpr int FRAMES = BANK_FRAMES;
constexpr int LAST_FRAME = FRAMES - 1;
constexpr int BLOCK = 32;  // pitch and gain of a voice change once per block
constexpr float PI_F = std::numbers::pi_v<float>;

// clang turns pow(2.0, x) into exp2(x), whose last bit differs from pow's for
// some arguments (2^(11/12), a major seventh, among them); a base the compiler
// cannot see keeps pow, so both compilers write the same bank.
const volatile double TWO = 2.0;

double power_of_two(double x) { return std::pow(TWO, x); }

// Start sample of a time in seconds, taken as a float as the recipes write it.
int start_sample(float t) { return static_cast<int>(t * 44100.0f); }

// ---- Pads: ORBIT, SATURN, CYBER, SUB-32 ----

enum WaveShape { SHAPE_SAW = 0, SHAPE_TRIANGLE, SHAPE_SQUARE };

// The base is a frequency in Hz and the chord lists semitones above it; a row's position in
// PAD_ROWS is its bank index.
struct PadRow {
  WaveShape shape;
  double base;
  int chord[5];
};

const PadRow PAD_ROWS[4] = {
    {SHAPE_SAW, 174.61, {0, 7, 12, 16, 19}},
    {SHAPE_TRIANGLE, 146.83, {0, 3, 7, 10, 14}},
    {SHAPE_SQUARE, 130.81, {0, 7, 11, 14, 19}},
    {SHAPE_SAW, 110.0, {0, 5, 7, 12, 15}},
};

// Strength of harmonic k, counted from 1: for k = 3 a saw gives 0.333, a triangle 0.111 and a
// square 0.333. Signs are left out because voice_additive starts the harmonics at random phases
// anyway.
double shape_amplitude(WaveShape shape, int k) {
  const bool odd = (k & 1) != 0;
  switch (shape) {
    case SHAPE_SAW: return 1.0 / k;
    case SHAPE_TRIANGLE: return odd ? 1.0 / (static_cast<double>(k) * k) : 0.0;
    case SHAPE_SQUARE: return odd ? 1.0 / k : 0.0;
  }
  return 0.0;
}

void recipe_pad(float* buffer, int index) {
  constexpr double DETUNE[2] = {0.9959648048147479, 1.004051543955916};  // -7 and +7 cents
  const PadRow& row = PAD_ROWS[index];
  for (int s : row.chord) {
    const double f = row.base * power_of_two(s / 12.0);
    for (double factor : DETUNE) {
      const double fv = f * factor;
      float amplitudes[40];
      for (int k = 1; k <= 40; ++k) {
        // The exponential darkens high partials by their frequency rather than their number: one
        // at 4500 Hz is down to 37 percent, whichever note it belongs to.
        amplitudes[k - 1] =
            static_cast<float>(shape_amplitude(row.shape, k) * 0.05 * std::exp(-k * fv / 4500.0));
      }
      const float r = bank_noise();
      voice_additive(buffer, amplitudes, 40, fv, 0.0015f, 0.2f + 0.3f * r, 0.35f);
    }
  }
}

// ---- Recipe 1: GLASS BELL ----

void recipe_glass_bell(float* buffer) {
  constexpr int NOTES[8] = {69, 72, 74, 76, 79, 81, 84, 86};
  constexpr double RATIOS[5] = {1.0, 2.756, 5.404, 8.933, 13.34};
  constexpr float GAINS[5] = {1.0f, 0.5f, 0.25f, 0.12f, 0.06f};
  constexpr float DECAYS[5] = {3.2f, 1.6f, 0.9f, 0.5f, 0.3f};
  float t = 0.05f;
  do {
    const float r1 = bank_noise();
    // The product is cut to an index, so r1 must stay below 1: 0.99 gives 7, the last note, while
    // 1.0 would read past the table.
    const double f = note_frequency(NOTES[static_cast<int>(r1 * 8.0f)]);
    const float r2 = bank_noise();
    const float a = 0.18f + 0.12f * r2;
    const int start = start_sample(t);
    for (int p = 0; p < 5; ++p) {
      struck_partial(buffer, start, f * RATIOS[p], a * GAINS[p], DECAYS[p]);
      // A half-loud copy 0.13 percent higher makes the partial beat slowly: at 440 Hz the two are
      // 0.57 Hz apart, one beat in about 1.7 s.
      struck_partial(buffer, start, f * RATIOS[p] * 1.0013, a * GAINS[p] * 0.5f, DECAYS[p]);
    }
    const float r3 = bank_noise();
    t = t + 0.45f + 0.25f * r3;
  } while (t < 9.5f);
}

// ---- Recipes 2 and 3: CHOIR AH, CHOIR OO ----

void recipe_choir_ah(float* buffer) {
  const int notes[4] = {50, 57, 62, 65};
  const float centres[3] = {800.0f, 1150.0f, 2900.0f};
  const float widths[3] = {80.0f, 90.0f, 120.0f};
  const float gains[3] = {1.0f, 0.5f, 0.25f};
  voice_formant(buffer, notes, centres, widths, gains);
}

void recipe_choir_oo(float* buffer) {
  const int notes[4] = {45, 52, 57, 61};
  const float centres[3] = {300.0f, 870.0f, 2240.0f};
  const float widths[3] = {60.0f, 80.0f, 110.0f};
  const float gains[3] = {1.0f, 0.3f, 0.1f};
  voice_formant(buffer, notes, centres, widths, gains);
}

// ---- Recipe 4: DEEP DRONE ----

void recipe_deep_drone(float* buffer) {
  constexpr int NOTES[3] = {26, 38, 45};
  for (int note : NOTES) {
    const double f = note_frequency(note);
    float amplitudes[16];
    for (int k = 1; k <= 16; ++k) {
      amplitudes[k - 1] =
          static_cast<float>(0.2 * std::pow(static_cast<double>(k), -1.2) * std::exp(-k * f / 400.0));
    }
    voice_additive(buffer, amplitudes, 16, f, 0.0008f, 0.1f, 0.35f);
    // The second voice lies 0.3 percent higher. On note 26, about 36.7 Hz, that is a beat of 0.11
    // Hz, or one slow swell in 9 s.
    voice_additive(buffer, amplitudes, 16, f * 1.003, 0.0008f, 0.13f, 0.35f);
  }
  noise_svf(buffer, 0.021370973f, 0.7f, SVF_LOW, 0.08f);  // 150 Hz rumble
}

// ---- Recipe 6: GLASS RAIN ----

void recipe_glass_rain(float* buffer) {
  constexpr int DEGREES[5] = {2, 5, 7, 9, 12};
  float t = 0.0f;
  do {
    const float r1 = bank_noise();
    const float r2 = bank_noise();
    const int degree = DEGREES[static_cast<int>(r1 * 5.0f)];
    const int octave = static_cast<int>(r2 * 2.0f);
    // Degrees 2..12 plus an octave of 0 or 1 give notes 86 to 108.
    const double f = note_frequency(degree + 12 * octave + 84);
    const float r3 = bank_noise();
    const float r4 = bank_noise();
    const float a = 0.05f + 0.15f * r3;
    const float d = 0.05f + 0.2f * r4;
    const int start = start_sample(t);
    struck_partial(buffer, start, f, a, d);
    struck_partial(buffer, start, f * 2.76, a * 0.4f, d * 0.6f);
    const float r5 = bank_noise();
    // Exponential gaps, about 1/18 s on average; a draw of 0.5 gives 0.038 s. The 0.001 keeps the
    // logarithm finite at 0 and so limits a gap to 0.38 s.
    t = t + logf(r5 + 0.001f) / -18.0f;
  } while (t < 10.0f);
  noise_svf(buffer, 0.8290624f, 1.5f, SVF_BAND, 0.012f);  // 6 kHz hiss
}

// ---- Recipe 7: BOWED METAL ----

void recipe_bowed_metal(float* buffer) {
  for (int k = 1; k <= 18; ++k) {
    const float amplitude = 0.07f / powf(static_cast<float>(k), 0.6f);
    // The power 1.18 stretches the series away from whole multiples: partial 2 lies at 249 Hz, not
    // 220. As a voice of its own, a partial also gets its own phase, drift and swell.
    voice_additive(buffer, &amplitude, 1, 110.0 * std::pow(static_cast<double>(k), 1.18), 0.0004f,
                   0.2f, 0.8f);
  }
  for (int k = 1; k <= 18; ++k) {
    const float amplitude = 0.04f / powf(static_cast<float>(k), 0.6f);
    voice_additive(buffer, &amplitude, 1, 165.0 * std::pow(static_cast<double>(k), 1.18), 0.0004f,
                   0.2f, 0.8f);
  }
}

// ---- Recipe 9: OCEAN AIR ----

void recipe_ocean_air(float* buffer) {
  constexpr float FB = 0.07122286f;  // 500 Hz
  constexpr float QB = 0.7f;
  // The loop steps a local copy of the generator, which must be stored back at the end or later
  // draws would repeat these numbers.
  uint32_t x = bank_rng;
  float low_a = 0.0f, band_a = 0.0f, low_b = 0.0f, band_b = 0.0f;
  for (int i = 0; i < FRAMES; ++i) {
    const float t = static_cast<float>(i) / 44100.0f;
    const float na = 2.0f * bank_noise_step(x) - 1.0f;
    const float nb = 2.0f * bank_noise_step(x) - 1.0f;

    // Sweeps the band between 300 and 2500 Hz, once in about 8.3 s.
    const float fc_a = 300.0f + 2200.0f * (0.5f + 0.5f * sinf(0.753984f * t));
    const float fa = fminf(2.0f * sinf(PI_F * fc_a / 44100.0f), 1.2f);
    low_a = low_a + fa * band_a;
    const float high_a = na - low_a - band_a / 2.0f;
    band_a = band_a + fa * high_a;

    low_b = low_b + FB * band_b;
    const float high_b = nb - low_b - band_b / QB;
    band_b = band_b + FB * high_b;

    const float s1 = sinf(6.2832f * t / 6.0f);
    const float s2 = sinf(6.2832f * t / 6.0f + 1.7f);
    // The squared sines repeat every 3 s, half the period of the sines, and move the gains between
    // 0.3 and 1. The 1.7 rad offset sets the two layers' peaks apart.
    buffer[i] += band_a * (0.3f + 0.7f * (s1 * s1)) * 0.25f + low_b * (0.3f + 0.7f * (s2 * s2)) * 0.3f;
  }
  bank_rng = x;
}

// ---- Recipe 10: CRYSTAL ----

void recipe_crystal(float* buffer) {
  constexpr int NOTES[6] = {76, 80, 83, 87, 90, 95};
  // 0.09 / sqrt(j) and 0.072 / sqrt(j) for j = 1 ... 6.
  constexpr float AMPLITUDES[12] = {0.09f,       0.072f,      0.06363961f, 0.05091169f,
                                    0.05196152f, 0.04156922f, 0.045f,      0.036f,
                                    0.04024922f, 0.03219938f, 0.03674234f, 0.02939388f};
  for (int j = 0; j < 6; ++j) {
    const double f = note_frequency(NOTES[j]);
    voice_additive(buffer, &AMPLITUDES[2 * j], 1, f, 0.0005f, 0.3f, 0.9f);
    // A fixed 0.7 Hz offset, unlike a ratio, gives the same beat rate on low and high notes.
    voice_additive(buffer, &AMPLITUDES[2 * j + 1], 1, f + 0.7, 0.0005f, 0.25f, 0.9f);
  }
}

// ---- Recipe 12: BREATH FLUTE ----

void recipe_breath_flute(float* buffer) {
  constexpr int NOTE_FRAMES = 55125;  // 1.25 s
  constexpr int MELODY[8] = {74, 77, 81, 79, 76, 74, 72, 74};
  double targets[8];
  for (int k = 0; k < 8; ++k) targets[k] = note_frequency(MELODY[k]);

  uint32_t x = bank_rng;
  // The pitch of the first note, 74, so the melody starts without a glide.
  double freq = 587.3295358348151;
  uint32_t p1 = 0, p2 = 0, p3 = 0;
  float low = 0.0f, band = 0.0f;
  for (int i = 0; i < FRAMES; ++i) {
    // Eight notes of 55125 frames cover 441000 frames; a longer FRAMES would index past targets.
    const int k = i / NOTE_FRAMES;
    const double target = targets[k];
    const int pos = i - NOTE_FRAMES * k;
    const float tn = static_cast<float>(pos) / 44100.0f;
    const float att = tn < 0.12f ? tn / 0.12f : 1.0f;
    // The last 2199 frames of a note fall towards 0.75 of its level; the next note's attack then
    // starts from 0.
    const float rel =
        pos >= 52926 ? 0.75f + 0.25f * static_cast<float>(NOTE_FRAMES - pos) / 2200.0f : 1.0f;
    // The vibrato runs at 5 Hz. At 0.4 s its sine has made two whole turns, so it comes in near
    // zero, without a jump.
    const float vib = tn > 0.4f ? 0.004f * sinf(31.416f * tn) : 0.0f;
    // Glides to the new note with a time constant of 2500 frames, about 57 ms.
    freq = freq + (target - freq) * 0.0004;

    const float osc = SineTable[p1 >> 20] + 0.25f * SineTable[p2 >> 20] + 0.1f * SineTable[p3 >> 20];

    const float n = 2.0f * bank_noise_step(x) - 1.0f;
    // The noise filter is tuned to the gliding pitch, so the breath follows the melody.
    const float f = fminf(2.0f * sinf(static_cast<float>(std::numbers::pi * freq / 44100.0)), 1.2f);
    low = low + f * band;
    const float high = n - low - band / 2.0f;
    band = band + f * high;

    buffer[i] += att * rel * (0.3f * osc + 0.25f * band);

    const uint32_t inc =
        static_cast<uint32_t>(freq * static_cast<double>(1.0f + vib) * 4294967296.0 / 44100.0);
    p1 += inc;
    // Whole multiples of the same increment keep the overtones locked to the fundamental; wrapping
    // past 2^32 does no harm, since that is a whole turn.
    p2 += 2u * inc;
    p3 += 3u * inc;
  }
  bank_rng = x;
}

// ---- Recipe 13: STAR DUST ----

void recipe_star_dust(float* buffer) {
  constexpr double PAD[4] = {220.0, 277.1826309768721, 329.6275569128699, 440.0};
  const float pad_amplitude = 0.07f;
  for (double f : PAD) voice_additive(buffer, &pad_amplitude, 1, f, 0.001f, 0.2f, 0.6f);

  float t = 0.0f;
  do {
    // The three values are drawn before the start is checked, so a grain that falls outside the
    // buffer uses up the same draws.
    const float r1 = bank_noise();
    const float r2 = bank_noise();
    const float r3 = bank_noise();
    const int start = start_sample(t);
    if (start < FRAMES) {
      struck_partial(buffer, start, 2000.0f + 5000.0f * r1, 0.03f + 0.08f * r2, 0.03f + 0.09f * r3);
    }
    const float r4 = bank_noise();
    t = t + logf(r4 + 0.001f) / -25.0f;
  } while (t < 10.0f);

  // Sparse crackle: a second draw only when an impulse fires.
  uint32_t x = bank_rng;
  float y = 0.0f;
  for (int i = 0; i < FRAMES; ++i) {
    const float u = bank_noise_step(x);
    float imp = 0.0f;
    if (u < 0.0004f) imp = (2.0f * bank_noise_step(x) - 1.0f) * 0.5f;
    // Smooths the single-sample impulse into a short click: an impulse of 0.5 gives 0.15, then
    // 0.105, and so on down.
    y = y + 0.3f * (imp - y);
    buffer[i] += y;
  }
  bank_rng = x;
}

}  // namespace

void bank_seed(int k) {
  bank_rng = static_cast<uint32_t>(k) * 7919u + 625341585u;
}

void sine_table_build() {
  // A function-local static is built exactly once even when the bank's threads
  // all ask for the table at the same moment.
  static const bool built = [] {
    for (int i = 0; i < SINE_TABLE_SIZE; ++i) {
      SineTable[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * i / SINE_TABLE_SIZE));
    }
    return true;
  }();
  (void)built;
}

// Equal temperament with note 69 at 440 Hz; twelve notes up, note 81 gives 880.
double note_frequency(int note) { return 440.0 * power_of_two((note - 69) / 12.0); }

void voice_additive(float* buffer, const float* amplitudes, int count, double frequency,
                    float drift_depth, float drift_rate, float swell_depth) {
  // Limits the count to the local arrays, then drops harmonics above the frequency limit, which
  // could otherwise fold back as false tones. A dropped harmonic draws no phase, so the frequency
  // also affects the draws that follow.
  int n = count < VOICE_MAX_HARMONICS ? count : VOICE_MAX_HARMONICS;
  if (n < 0) n = 0;
  while (n > 0 && n * frequency > BANK_HARMONIC_LIMIT_HZ) --n;

  uint32_t phases[VOICE_MAX_HARMONICS];
  for (int k = 0; k < n; ++k) {
    phases[k] = static_cast<uint32_t>(static_cast<double>(bank_noise()) * 4294967295.0);
  }
  const float drift_phase = bank_noise() * 6.283f;
  const float swell_phase = bank_noise() * 6.283f;
  const float swell_rate = (0.05f + 0.15f * bank_noise()) * 6.2832f;
  // Returns after the drift and swell draws, so a voice with no harmonics still uses those three.
  if (n == 0) return;

  const float half_swell = swell_depth / 2.0f;
  const float drift_omega = drift_rate * 6.2832f;
  float voice_amplitudes[VOICE_MAX_HARMONICS];
  for (int k = 0; k < n; ++k) voice_amplitudes[k] = amplitudes[k];
  const float* table = SineTable;

  // Per block, the sounding harmonics are gathered and then added four at a
  // time, in ascending order, so every sample still sums them as k = 1 ... n.
  uint32_t active_inc[VOICE_MAX_HARMONICS];
  uint32_t active_phase[VOICE_MAX_HARMONICS];
  float active_a[VOICE_MAX_HARMONICS];
  int active_k[VOICE_MAX_HARMONICS];
  for (int s = 0; s < FRAMES; s += BLOCK) {
    const int len = FRAMES - s < BLOCK ? FRAMES - s : BLOCK;
    const float t = static_cast<float>(s) / 44100.0f;
    // Moves between 1 and 1 - swell_depth: a depth of 0.35 keeps the gain within 0.65..1, so a
    // swell never raises the level.
    const float gain = 1.0f - half_swell * (sinf(swell_rate * t + swell_phase) + 1.0f);
    const double m = 1.0f + drift_depth * sinf(drift_omega * t + drift_phase);
    int active = 0;
    for (int k = 0; k < n; ++k) {
      const float a = gain * voice_amplitudes[k];
      if (a < 0.00001f) continue;  // silent this block: its phase stays
      active_a[active] = a;
      active_inc[active] = static_cast<uint32_t>((k + 1) * frequency * m * 4294967296.0 / 44100.0);
      active_phase[active] = phases[k];
      active_k[active] = k;
      ++active;
    }
    float* out = buffer + s;
    int h = 0;
    for (; h + 4 <= active; h += 4) {
      const float a0 = active_a[h], a1 = active_a[h + 1], a2 = active_a[h + 2], a3 = active_a[h + 3];
      const uint32_t i0 = active_inc[h], i1 = active_inc[h + 1], i2 = active_inc[h + 2],
                     i3 = active_inc[h + 3];
      uint32_t p0 = active_phase[h], p1 = active_phase[h + 1], p2 = active_phase[h + 2],
               p3 = active_phase[h + 3];
      for (int j = 0; j < len; ++j) {
        // Starts from the sample already there and adds one product at a time. Summing the four
        // first would round differently and change the last bits.
        float acc = out[j];
        acc += a0 * table[p0 >> 20];
        acc += a1 * table[p1 >> 20];
        acc += a2 * table[p2 >> 20];
        acc += a3 * table[p3 >> 20];
        out[j] = acc;
        p0 += i0;
        p1 += i1;
        p2 += i2;
        p3 += i3;
      }
      active_phase[h] = p0;
      active_phase[h + 1] = p1;
      active_phase[h + 2] = p2;
      active_phase[h + 3] = p3;
    }
    for (; h < active; ++h) {
      const float a = active_a[h];
      const uint32_t inc = active_inc[h];
      uint32_t p = active_phase[h];
      for (int j = 0; j < len; ++j) {
        out[j] += a * table[p >> 20];
        p += inc;
      }
      active_phase[h] = p;
    }
    // Silent harmonics leave gaps in the gathered list, so the phases go back by harmonic number,
    // not by position.
    for (int q = 0; q < active; ++q) phases[active_k[q]] = active_phase[q];
  }
}

void voice_formant(float* buffer, const int notes[4], const float centres[3],
                   const float widths[3], const float gains[3]) {
  for (int note = 0; note < 4; ++note) {
    const double f0 = note_frequency(notes[note]);
    // Harmonics up to 6000 Hz: note 50, at 146.8 Hz, gets 40 before the array limit applies.
    const int c = static_cast<int>(6000.0 / f0);
    const int count = c < VOICE_MAX_HARMONICS ? c : VOICE_MAX_HARMONICS;
    for (int v = 0; v < 3; ++v) {
      const float r = bank_noise();
      // Three voices per note at -6, 0 and +6 cents, each moved by up to 2 cents more, so they do
      // not beat in step.
      const float cents = static_cast<float>((v - 1) * 6) + 2.0f * (2.0f * r - 1.0f);
      const double f = f0 * power_of_two(static_cast<double>(cents / 1200.0f));
      float amplitudes[VOICE_MAX_HARMONICS] = {};
      if (c >= 1) {
        for (int k = 1; k <= count; ++k) {
          const double h = k * f;
          double shape = 0.0;
          for (int p = 0; p < 3; ++p) {
            const double d = (h - centres[p]) / widths[p];
            // A resonance falls to half its gain one width from its centre: with centre 800 and
            // width 80, a harmonic at 880 Hz gets 0.5. The 0.02 below is added once per harmonic,
            // so those between the peaks stay faintly present.
            shape += gains[p] / (1.0 + d * d);
            if (p == 0) shape += 0.02;
          }
          amplitudes[k - 1] =
              static_cast<float>(std::pow(static_cast<double>(k), -0.7) * 0.12 * shape);
        }
      }
      const float r2 = bank_noise();
      voice_additive(buffer, amplitudes, count, f, 0.006f, 4.8f + 0.8f * r2, 0.25f);
    }
  }
}

void struck_partial(float* buffer, int start, double frequency, float amplitude, float decay) {
  // A negative start would write before the buffer; no recipe makes one.
  if (start < 0 || start >= FRAMES || frequency >= BANK_HARMONIC_LIMIT_HZ) return;
  // The factor per sample that brings the level to 1/e after `decay` seconds.
  const float c = expf(-1.0f / (decay * 44100.0f));
  if (amplitude <= 0.0001f) return;
  const uint32_t inc = static_cast<uint32_t>(frequency * 4294967296.0 / 44100.0);
  const float* table = SineTable;
  float* out = buffer + start;
  const int last = LAST_FRAME - start;
  uint32_t phase = 0;
  float e = amplitude;
  int i = 0;
  // The 88-sample attack ramp.
  for (; i <= 87; ++i) {
    // The ramp starts at 0 and takes about 2 ms, which avoids a click; the decay already runs
    // during it.
    const float w = e * static_cast<float>(i) / 88.0f;
    out[i] += w * table[phase >> 20];
    if (i >= last) return;
    e *= c;
    phase += inc;
    // Ends the partial once it is inaudible: from 0.1 with a decay of 0.1 s this takes about 0.69
    // s. Written as a negation, the test also stops on NaN.
    if (!(e > 0.0001f)) return;
  }
  for (;; ++i) {
    out[i] += e * table[phase >> 20];
    if (i >= last) return;
    e *= c;
    phase += inc;
    if (!(e > 0.0001f)) return;
  }
}

void noise_svf(float* buffer, float f, float q, SvfTap tap, float gain) {
  uint32_t x = bank_rng;
  float low = 0.0f, band = 0.0f;
  const bool take_low = tap == SVF_LOW;
  for (int i = 0; i < FRAMES; ++i) {
    const float n = 2.0f * bank_noise_step(x) - 1.0f;
    // The order matters: low takes the old band, high takes the new low, and band takes the new
    // high. Other orders make a different filter.
    low = low + f * band;
    const float high = n - low - band / q;
    band = band + f * high;
    buffer[i] += gain * (take_low ? low : band);
  }
  bank_rng = x;
}

void bank_finish(float* buffer) {
  constexpr int FADE_IN_END = 11024;   // last sample of the 0.25 s fade-in
  constexpr int FADE_OUT_FROM = 423360;  // the 0.4 s fade-out starts after it
  float x1 = 0.0f, y1 = 0.0f, peak = 0.0f;
  for (int i = 0; i < FRAMES; ++i) {
    const float x = buffer[i];
    // Removes any constant offset and rumble below about 20 Hz. The peak is measured on this
    // filtered signal, so the gain fits what is kept.
    const float y = x - x1 + 0.9972f * y1;
    x1 = x;
    y1 = y;
    buffer[i] = y;
    const float magnitude = fabsf(y);
    if (magnitude > peak) peak = magnitude;
  }
  // Brings the peak to 0.89: a peak of 0.5 gets a gain of 1.78. A silent buffer gets 0 instead of
  // a division by zero.
  const float gain = peak > 0.000001f ? 0.89f / peak : 0.0f;
  for (int i = 0; i <= FADE_IN_END; ++i) {
    buffer[i] *= gain * (static_cast<float>(i) / 11025.0f);
  }
  for (int i = FADE_IN_END + 1; i <= FADE_OUT_FROM; ++i) buffer[i] *= gain;
  for (int i = FADE_OUT_FROM + 1; i < FRAMES; ++i) {
    // With 441000 frames the fade runs from 17639/17640 down to 1/17640 on the last sample.
    buffer[i] *= gain * (static_cast<float>(FRAMES - i) / 17640.0f);
  }
}

// An index without a recipe leaves the buffer as it was.
void bank_recipe_run(int index, float* buffer) {
  switch (index) {
    case 0: case 1: case 2: case 3: recipe_pad(buffer, index); break;
    case 4: recipe_glass_bell(buffer); break;
    case 5: recipe_choir_ah(buffer); break;
    case 6: recipe_choir_oo(buffer); break;
    case 7: recipe_deep_drone(buffer); break;
    case 8: recipe_glass_rain(buffer); break;
    case 9: recipe_bowed_metal(buffer); break;
    case 10: recipe_ocean_air(buffer); break;
    case 11: recipe_crystal(buffer); break;
    case 12: recipe_breath_flute(buffer); break;
    case 13: recipe_star_dust(buffer); break;
    default: break;
  }
}
