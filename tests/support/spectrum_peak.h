#pragma once
// The pitch that comes out of a render: the strongest partial between lo and hi Hz of
// samples at 44.1 kHz, under a Hann window, by a 1 Hz scan and then a 0.02 Hz one.
#include <cmath>
#include <cstddef>
#include <vector>

#include "sources/params.h"

inline double spectrum_peak_hz(const std::vector<double>& x, double lo, double hi) {
  std::vector<double> windowed(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    windowed[i] = x[i] * (0.5 - 0.5 * cos(2.0 * M_PI * i / static_cast<double>(x.size())));
  }
  auto power = [&](double f) {
    // One turn of w per sample, by rotation rather than a sine and cosine each.
    const double w = 2.0 * M_PI * f / 44100.0;
    const double cw = cos(w), sw = sin(w);
    double c = 1.0, s = 0.0, re = 0.0, im = 0.0;
    for (double v : windowed) {
      re += v * c;
      im += v * s;
      const double next = c * cw - s * sw;
      s = s * cw + c * sw;
      c = next;
    }
    return re * re + im * im;
  };
  double best = lo, best_power = -1.0;
  for (int pass = 0; pass < 2; ++pass) {
    const double step = pass == 0 ? 1.0 : 0.02;
    const double from = pass == 0 ? lo : best - 1.0, to = pass == 0 ? hi : best + 1.0;
    for (double f = from; f <= to; f += step) {
      const double q = power(f);
      if (q > best_power) {
        best_power = q;
        best = f;
      }
    }
  }
  return best;
}

// Knob values under which a grain's pitch is its note's alone and the effects add no
// partials of their own: no random pitch, drive, bit reduction, resonance or tails.
inline void clean_pitch_knobs(float* p) {
  p[PARAM_JITTER] = 0.0f;
  p[PARAM_DRIVE] = 0.0f;
  p[PARAM_BITS] = 0.0f;
  p[PARAM_FILTER] = 1.0f;
  p[PARAM_RESO] = 0.0f;
  p[PARAM_REVERB] = 0.0f;
  p[PARAM_ECHO] = 0.0f;
  p[PARAM_SHIMMER] = 0.0f;
}
