/*
 * Turns the scope's samples into 96 smoothed band levels, once per frame. spectrum_update windows
 * the samples into the work buffers, transforms them in place, reads a magnitude at each band's
 * fractional bin and blends its level into bands, which carries over from frame to frame. The
 * window, bin positions and transform tables are built on first use if start-up has not done so.
 * All of it is unlocked static state, so calls must not overlap.
 */
#include "display/spectrum.h"

#include <cmath>
#include <cstring>

#include "display/orbit_view.h"
#include "engine/engine_snapshot.h"
#include "engine/lanes.h"

namespace {
constexpr float TWO_PI = 6.28318530717958647692f;

float window[SPECTRUM_FFT_SIZE];
int window_built = 0;
float work_re[SPECTRUM_FFT_SIZE];
float work_im[SPECTRUM_FFT_SIZE];
float bands[SPECTRUM_BAND_COUNT];

// Bin positions depend only on the band index; computed with the window.
float band_bins[SPECTRUM_BAND_COUNT];

// Mirrors the low 10 bits: 1 becomes 512 and 3 becomes 768.
unsigned reverse_bits(unsigned v) {
  unsigned r = 0;
  for (int b = 0; b < SPECTRUM_FFT_BITS; ++b) {
    r = (r << 1) | (v & 1u);
    v >>= 1;
  }
  return r;
}
}  // namespace

// Dividing by 1023 brings the window down to zero at both ends. The flag is set last, after the
// bin positions that spectrum_update also depends on.
void spectrum_window_build() {
  for (int i = 0; i < SPECTRUM_FFT_SIZE; ++i)
    window[i] = 0.5f - 0.5f * cosf(TWO_PI * static_cast<float>(i) / 1023.0f);
  for (int j = 0; j < SPECTRUM_BAND_COUNT; ++j) band_bins[j] = spectrum_band_bin(j);
  window_built = 1;
}

const float* spectrum_window() { return window; }
const float* spectrum_bands() { return bands; }

void spectrum_bands_set(float value) {
  for (float& band : bands) band = value;
}

namespace {

// The twiddles of each stage as the recurrence w(k + 1) = w(k) * step gives
// them, stage of half-length h at [h, 2h); the swaps of the bit reversal.
float twiddle_re[SPECTRUM_FFT_SIZE];
float twiddle_im[SPECTRUM_FFT_SIZE];
// Of 1024 indices 32 are their own mirror image, so 496 pairs are used.
uint16_t swap_pairs[SPECTRUM_FFT_SIZE][2];
int swap_count = 0;
bool fft_tables_built = false;

void fft_tables_build() {
  const int n = SPECTRUM_FFT_SIZE;
  swap_count = 0;
  for (int i = 0; i < n; ++i) {
    const int j = static_cast<int>(reverse_bits(static_cast<unsigned>(i)));
    // Takes each pair once; storing it from both sides would swap the values back.
    if (j > i) {
      swap_pairs[swap_count][0] = static_cast<uint16_t>(i);
      swap_pairs[swap_count][1] = static_cast<uint16_t>(j);
      ++swap_count;
    }
  }
  // Half-lengths 1, 2, 4 up to 512 fill slots 1, 2-3, 4-7 up to 512-1023, so the stages never
  // overlap and slot 0 stays unused.
  for (int len = 2; len <= n; len <<= 1) {
    const float angle = -TWO_PI / static_cast<float>(len);
    const float step_re = cosf(angle);
    const float step_im = sinf(angle);
    const int half = len >> 1;
    float w_re = 1.0f;
    float w_im = 0.0f;
    for (int k = 0; k < half; ++k) {
      twiddle_re[half + k] = w_re;
      twiddle_im[half + k] = w_im;
      // Held back in next_re because the line for w_im still needs the old w_re.
      const float next_re = w_re * step_re - w_im * step_im;
      w_im = w_re * step_im + w_im * step_re;
      w_re = next_re;
    }
  }
  fft_tables_built = true;
}

}  // namespace

// re and im must be separate arrays of 1024 floats. The result is not scaled by the length, which
// spectrum_level allows for.
void spectrum_fft(float* re, float* im) {
  if (!fft_tables_built) fft_tables_build();
  const int n = SPECTRUM_FFT_SIZE;
  for (int s = 0; s < swap_count; ++s) {
    const int i = swap_pairs[s][0];
    const int j = swap_pairs[s][1];
    const float tr = re[i];
    re[i] = re[j];
    re[j] = tr;
    const float ti = im[i];
    im[i] = im[j];
    im[j] = ti;
  }
  // Each stage joins neighbouring blocks of half points into blocks of len, so the stages must run
  // from short to long, after the swaps.
  for (int len = 2; len <= n; len <<= 1) {
    const int half = len >> 1;
    const float* wr = twiddle_re + half;
    const float* wi = twiddle_im + half;
    for (int start = 0; start < n; start += len) {
      int k = 0;
#if defined(__aarch64__) || defined(__x86_64__)
      // Four butterflies at once, lane for lane the scalar operations in the
      // same order (IEEE single precision on both, denormals kept), so the same bits.
      for (; k + 4 <= half; k += 4) {
        const int a = start + k;
        const int b = a + half;
        // All inputs are loaded before the first store, since the results go back to the same
        // places.
        const F32X4 w_re = load4(wr + k), w_im = load4(wi + k);
        const F32X4 re_b = load4(re + b), im_b = load4(im + b);
        const F32X4 re_a = load4(re + a), im_a = load4(im + a);
        const F32X4 t_re = w_re * re_b - w_im * im_b;
        const F32X4 t_im = w_re * im_b + w_im * re_b;
        store4(re + b, re_a - t_re);
        store4(im + b, im_a - t_im);
        store4(re + a, re_a + t_re);
        store4(im + a, im_a + t_im);
      }
#endif
      // Handles the stages of half-length 1 and 2, which are too short for four lanes, and every
      // stage where the block above is compiled out.
      for (; k < half; ++k) {
        const int a = start + k;
        const int b = a + half;
        const float t_re = wr[k] * re[b] - wi[k] * im[b];
        const float t_im = wr[k] * im[b] + wi[k] * re[b];
        // The b side is written first, while re[a] and im[a] still hold their old values.
        re[b] = re[a] - t_re;
        im[b] = im[a] - t_im;
        re[a] += t_re;
        im[a] += t_im;
      }
    }
  }
}

// The half centres each band in its step. Band 0 lands near bin 0.96 and band 95 near 315.3, so
// reading bin k + 1 stays well inside the lower half of the transform.
float spectrum_band_bin(int band) {
  const float e = (static_cast<float>(band) + 0.5f) / static_cast<float>(SPECTRUM_BAND_COUNT);
  return 40.0f * powf(350.0f, e) / SPECTRUM_BIN_HZ;
}

// A sine of amplitude 1 reaches about 256 after the window and transform, which counts as 0 dB and
// level 1. A magnitude of 25.6 is -20 dB and gives 46 / 66, about 0.70. The 1e-7 keeps the
// logarithm finite at zero.
float spectrum_level(float magnitude) {
  const float level = (20.0f * log10f(magnitude / 256.0f + 1e-7f) + 66.0f) / 66.0f;
  // Written so that a NaN (a broken scope frame) reads as silence instead of
  // sticking in a band for the rest of the run.
  if (!(level > 0.0f)) return 0.0f;
  return level < 1.0f ? level : 1.0f;
}

// Rates are per call, not per second: from 0 towards 1 a band goes 0.7, 0.91, and a full one takes
// about 25 calls to empty. An equal level counts as release, so a steady 0.5 dips to 0.46 and then
// rises to 0.488.
float spectrum_smooth(float band, float level) {
  if (level > band)
    band += 0.7f * (level - band);
  else
    band -= 0.04f;
  return band > 0.0f ? band : 0.0f;
}

void spectrum_update(const EngineSnapshot& snapshot) {
  if (!window_built) spectrum_window_build();
  // Takes the last 1024 entries of the scope array.
  const int first = SCOPE_FRAMES - SPECTRUM_FFT_SIZE;
  for (int i = 0; i < SPECTRUM_FFT_SIZE; ++i) {
    const float* frame = snapshot.scope_frames[first + i];
    // The two channels are averaged. The imaginary part must be cleared every time because the
    // transform left its output there.
    work_re[i] = window[i] * (frame[0] + frame[1]) * 0.5f;
    work_im[i] = 0.0f;
  }
  spectrum_fft(work_re, work_im);
  for (int j = 0; j < SPECTRUM_BAND_COUNT; ++j) {
    const float p = band_bins[j];
    const int k = static_cast<int>(p);
    const float f = p - static_cast<float>(k);
    const float m0 = sqrtf(work_re[k] * work_re[k] + work_im[k] * work_im[k]);
    const float m1 = sqrtf(work_re[k + 1] * work_re[k + 1] + work_im[k + 1] * work_im[k + 1]);
    // Interpolates between magnitudes, not complex values: at position 2.25 the result is m0 plus
    // a quarter of the way to m1.
    bands[j] = spectrum_smooth(bands[j], spectrum_level(m0 + f * (m1 - m0)));
  }
}
