#pragma once
#include <cmath>
#include <cstdint>

#include "engine/effects.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Four floats side by side (GCC/clang vector extensions: SSE2 here, NEON on
// ARM). Every lane does the very IEEE operation of the scalar rule, so a loop
// run four frames or four lines at a time gives the same floats.
using F32X4 = float __attribute__((vector_size(16)));
using I32X4 = int32_t __attribute__((vector_size(16)));

// Feedback states below this are taken as silence, so tails end in exact zeros.
constexpr float FLUSH_LEVEL = 1e-20f;

inline float flush_small(float v) { return fabsf(v) < FLUSH_LEVEL ? 0.0f : v; }

inline F32X4 splat(float v) { return F32X4{v, v, v, v}; }

// Lanes I0..I3 of a and b side by side (0-3 from a, 4-7 from b). clang has
// only __builtin_shufflevector, GCC before 12 only __builtin_shuffle.
template <int I0, int I1, int I2, int I3>
inline F32X4 shuffle4(F32X4 a, F32X4 b) {
#if defined(__clang__)
  return __builtin_shufflevector(a, b, I0, I1, I2, I3);
#else
  return __builtin_shuffle(a, b, I32X4{I0, I1, I2, I3});
#endif
}

inline F32X4 load4(const float* p) {
  F32X4 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

inline void store4(float* p, F32X4 v) { __builtin_memcpy(p, &v, sizeof v); }

// flush_small on four lanes: the sign is cleared for the test, and a flushed
// lane becomes +0 as the scalar form gives.
inline F32X4 flush_small4(F32X4 v) {
  const I32X4 bits = (I32X4)v;
  const F32X4 size = (F32X4)(bits & 0x7fffffff);
  const I32X4 small = size < FLUSH_LEVEL;
  return (F32X4)(bits & ~small);
}

// a < b ? a : b and a > b ? a : b lane by lane, b where either is NaN: the
// processor's own min and max where it has them (GCC does not form them from
// the comparison without fast-math), the comparison elsewhere.
inline F32X4 min_lanes(F32X4 a, F32X4 b) {
#if defined(__SSE2__)
  return _mm_min_ps(a, b);
#else
  return a < b ? a : b;
#endif
}

inline F32X4 max_lanes(F32X4 a, F32X4 b) {
#if defined(__SSE2__)
  return _mm_max_ps(a, b);
#else
  return a > b ? a : b;
#endif
}

// softclip lane by lane; a NaN passes both limits as in the scalar form.
inline F32X4 softclip4(F32X4 x) {
  x = min_lanes(splat(3.0f), x);   // x > 3 ? 3 : x
  x = max_lanes(splat(-3.0f), x);  // x < -3 ? -3 : x
  const F32X4 x2 = x * x;
  return x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
}
