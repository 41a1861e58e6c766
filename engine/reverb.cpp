#if defined(__GNUC__) && !defined(__clang__)
// The block loops are element-wise across frames; vectorising them leaves
// every value's operations and their order as they are.
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")
#endif
#include "engine/reverb.h"

#include <cmath>

namespace {

constexpr float PI = 3.1415927f;
constexpr int SHIMMER_MASK = SHIMMER_RING - 1;
constexpr float FLUSH_LEVEL = 1e-20f;

inline float flush_small(float v) { return fabsf(v) < FLUSH_LEVEL ? 0.0f : v; }

inline float comb_frame(Comb& comb, float input, float room, float damp, float undamp) {
  const int32_t index = comb.index;
  const float out = comb.buffer[index];
  comb.store = flush_small(damp * comb.store + undamp * out);
  comb.buffer[index] = input + room * comb.store;
  comb.index = index + 1 >= comb.length ? 0 : index + 1;
  return out;
}

inline float allpass_frame(AllPass& pass, float x, float diffusion) {
  const int32_t index = pass.index;
  const float b = pass.buffer[index];
  // The all-pass buffers recirculate like the combs, so they are flushed the
  // same way instead of relying on the thread's floating-point mode.
  pass.buffer[index] = flush_small(x + diffusion * b);
  pass.index = index + 1 >= pass.length ? 0 : index + 1;
  return b - x;
}

inline float ring_read(const float* ring, float pos) {
  int32_t p0 = static_cast<int32_t>(pos);
  if (static_cast<float>(p0) > pos) p0 -= 1;
  const float w = pos - static_cast<float>(p0);
  const float a = ring[p0 & SHIMMER_MASK];
  const float b = ring[(p0 + 1) & SHIMMER_MASK];
  return a + (b - a) * w;
}

// Octave-up shifter: advances the sweep one frame and mixes its two taps,
// whose delays shrink by a frame per frame, half a sweep apart, each faded
// out where it jumps back.
inline float shimmer_taps(const float* ring, int32_t w, float& phase) {
  phase = phase + 0.00048828125f;
  if (phase >= 1.0f) phase -= 1.0f;
  float p2 = phase + 0.5f;
  if (p2 >= 1.0f) p2 -= 1.0f;
  const float wf = static_cast<float>(w);
  const float t1 = ring_read(ring, wf - ((1.0f - phase) * 2048.0f + 2.0f));
  const float t2 = ring_read(ring, wf - ((1.0f - p2) * 2048.0f + 2.0f));
  const float s2 = shimmer_fade(phase);
  return s2 * t1 + (1.0f - s2) * t2;
}

using F32X4 = float __attribute__((vector_size(16)));
using I32X4 = int32_t __attribute__((vector_size(16)));

// flush_small on four lanes: the sign is cleared for the test, and a flushed
// lane becomes +0 as the scalar form gives.
inline F32X4 flush_small4(F32X4 v) {
  const I32X4 bits = __builtin_bit_cast(I32X4, v);
  const F32X4 size = __builtin_bit_cast(F32X4, bits & 0x7fffffff);
  const I32X4 small = size < FLUSH_LEVEL;
  return __builtin_bit_cast(F32X4, bits & ~small);
}

inline F32X4 load4(const float* p) {
  F32X4 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

inline void store4(float* p, F32X4 v) { __builtin_memcpy(p, &v, sizeof v); }

// Frames i..i+3 of four rows become four vectors, one frame each, a lane per row.
inline void transpose4(const float* r0, const float* r1, const float* r2, const float* r3, int i,
                       F32X4* t) {
  const F32X4 v0 = load4(r0 + i), v1 = load4(r1 + i), v2 = load4(r2 + i), v3 = load4(r3 + i);
  const F32X4 a = __builtin_shufflevector(v0, v1, 0, 4, 1, 5);
  const F32X4 b = __builtin_shufflevector(v2, v3, 0, 4, 1, 5);
  const F32X4 c = __builtin_shufflevector(v0, v1, 2, 6, 3, 7);
  const F32X4 d = __builtin_shufflevector(v2, v3, 2, 6, 3, 7);
  t[0] = __builtin_shufflevector(a, b, 0, 1, 4, 5);
  t[1] = __builtin_shufflevector(a, b, 2, 3, 6, 7);
  t[2] = __builtin_shufflevector(c, d, 0, 1, 4, 5);
  t[3] = __builtin_shufflevector(c, d, 2, 3, 6, 7);
}

// The way back: four frame vectors into frames i..i+3 of four rows.
inline void untranspose4(const F32X4* t, int i, float* r0, float* r1, float* r2, float* r3) {
  const F32X4 a = __builtin_shufflevector(t[0], t[1], 0, 4, 1, 5);
  const F32X4 b = __builtin_shufflevector(t[2], t[3], 0, 4, 1, 5);
  const F32X4 c = __builtin_shufflevector(t[0], t[1], 2, 6, 3, 7);
  const F32X4 d = __builtin_shufflevector(t[2], t[3], 2, 6, 3, 7);
  store4(r0 + i, __builtin_shufflevector(a, b, 0, 1, 4, 5));
  store4(r1 + i, __builtin_shufflevector(a, b, 2, 3, 6, 7));
  store4(r2 + i, __builtin_shufflevector(c, d, 0, 1, 4, 5));
  store4(r3 + i, __builtin_shufflevector(c, d, 2, 3, 6, 7));
}

// The fade for every phase the shimmer visits: it starts at 0 and steps by
// exactly 1/2048, so it only takes the values k/2048.
constexpr int FADE_STEPS = 2048;

struct FadeTable {
  float s2[FADE_STEPS];
  FadeTable() {
    for (int k = 0; k < FADE_STEPS; ++k) {
      const float s = sinf(PI * (static_cast<float>(k) * 0.00048828125f));
      s2[k] = s * s;
    }
  }
};

const FadeTable FADE;

// The next index of a line after `index`, as the per-frame walk steps it.
inline int32_t line_step(int32_t index, int32_t length) {
  return index + 1 >= length ? 0 : index + 1;
}

// True when m frames from `index` run straight through the line without a wrap.
inline bool line_straight(int32_t index, int32_t length, int m) {
  return index >= 0 && index + m <= length;
}

inline int32_t line_after(int32_t index, int32_t length, int m) {
  return index + m >= length ? 0 : index + m;
}

// Copies the m values the walk reads from `index` on; returns the index after them.
int32_t line_read(const float* __restrict buffer, int32_t index, int32_t length,
                  float* __restrict to, int m) {
  if (line_straight(index, length, m)) {
    const float* from = buffer + index;
    for (int i = 0; i < m; ++i) to[i] = from[i];
    return line_after(index, length, m);
  }
  for (int i = 0; i < m; ++i) {
    to[i] = buffer[index];
    index = line_step(index, length);
  }
  return index;
}

// The comb writes of m frames from `index`: send plus room times the damped store.
void comb_write(float* __restrict buffer, int32_t index, int32_t length,
                const float* __restrict send, const float* __restrict store, float room, int m) {
  if (line_straight(index, length, m)) {
    float* to = buffer + index;
    for (int i = 0; i < m; ++i) to[i] = send[i] + room * store[i];
    return;
  }
  for (int i = 0; i < m; ++i) {
    buffer[index] = send[i] + room * store[i];
    index = line_step(index, length);
  }
}

// One all-pass over m frames of x, in place; returns the index after them.
int32_t allpass_block(float* __restrict buffer, int32_t index, int32_t length,
                      float* __restrict x, float diffusion, int m) {
  if (line_straight(index, length, m)) {
    float* line = buffer + index;
    for (int i = 0; i < m; ++i) {
      const float b = line[i];
      line[i] = flush_small(x[i] + diffusion * b);
      x[i] = b - x[i];
    }
    return line_after(index, length, m);
  }
  for (int i = 0; i < m; ++i) {
    const float b = buffer[index];
    buffer[index] = flush_small(x[i] + diffusion * b);
    x[i] = b - x[i];
    index = line_step(index, length);
  }
  return index;
}

// Frames that can run as one stretch: no line may be shorter, so that no read
// of the stretch lands on a value the same stretch writes.
int reverb_stretch(const EngineState& engine) {
  int32_t m = BLOCK_FRAMES;
  for (const Comb& comb : engine.combs) m = comb.length < m ? comb.length : m;
  for (const AllPass& pass : engine.allpasses) m = pass.length < m ? pass.length : m;
  return m < 1 ? 1 : m;
}

// m frames of the reverb, m no more than reverb_stretch. Every comb output and
// store depends only on values written a line's length ago, and so does every
// all-pass, so each line runs through the stretch on its own; only the
// shimmer, whose taps can be three frames short, goes frame by frame, and the
// comb writes, which need its output, come last.
void reverb_stretch_render(EngineState& engine, const EffectsBlock& block, const float* dry,
                           float* out_left, float* out_right, int m) {
  const float room = block.room, damp = block.damp, undamp = 1.0f - block.damp;
  const float diffusion = block.diffusion, shimmer = block.shimmer;

  float outs[COMB_COUNT][BLOCK_FRAMES];
  float stores[COMB_COUNT][BLOCK_FRAMES];
  int32_t starts[COMB_COUNT];
  for (int c = 0; c < COMB_COUNT; ++c) {
    Comb& comb = engine.combs[c];
    starts[c] = comb.index;
    comb.index = line_read(comb.buffer, comb.index, comb.length, outs[c], m);
  }

  // Eight combs at a time: enough independent chains to keep the processor
  // busy, few enough to stay in registers. Four frames of four combs turn
  // into four combs' frames by a transpose, so each step is one lane per comb.
  const int whole = m & ~3;
  for (int first = 0; first < COMB_COUNT; first += 8) {
    F32X4 low = {engine.combs[first].store, engine.combs[first + 1].store,
                 engine.combs[first + 2].store, engine.combs[first + 3].store};
    F32X4 high = {engine.combs[first + 4].store, engine.combs[first + 5].store,
                  engine.combs[first + 6].store, engine.combs[first + 7].store};
    const F32X4 damps = {damp, damp, damp, damp};
    const F32X4 undamps = {undamp, undamp, undamp, undamp};
    for (int i = 0; i < whole; i += 4) {
      F32X4 a[4], b[4];
      transpose4(outs[first], outs[first + 1], outs[first + 2], outs[first + 3], i, a);
      transpose4(outs[first + 4], outs[first + 5], outs[first + 6], outs[first + 7], i, b);
      for (int k = 0; k < 4; ++k) {
        low = flush_small4(damps * low + undamps * a[k]);
        high = flush_small4(damps * high + undamps * b[k]);
        a[k] = low;
        b[k] = high;
      }
      untranspose4(a, i, stores[first], stores[first + 1], stores[first + 2], stores[first + 3]);
      untranspose4(b, i, stores[first + 4], stores[first + 5], stores[first + 6],
                   stores[first + 7]);
    }
    for (int i = whole; i < m; ++i) {
      const F32X4 a = {outs[first][i], outs[first + 1][i], outs[first + 2][i],
                       outs[first + 3][i]};
      const F32X4 b = {outs[first + 4][i], outs[first + 5][i], outs[first + 6][i],
                       outs[first + 7][i]};
      low = flush_small4(damps * low + undamps * a);
      high = flush_small4(damps * high + undamps * b);
      for (int c = 0; c < 4; ++c) {
        stores[first + c][i] = low[c];
        stores[first + 4 + c][i] = high[c];
      }
    }
    for (int c = 0; c < 4; ++c) {
      engine.combs[first + c].store = low[c];
      engine.combs[first + 4 + c].store = high[c];
    }
  }

  // Summed in comb order, from zero, as frame by frame.
  float* const left = out_left;
  float* const right = out_right;
  // One pass with the sums in registers; the zero start stays, so a -0 comb
  // output still sums to +0.
  const int quads = m & ~3;
  for (int i = 0; i < quads; i += 4) {
    F32X4 l = {0.0f, 0.0f, 0.0f, 0.0f}, r = l;
    for (int c = 0; c < 8; ++c) l += load4(outs[c] + i);
    for (int c = 8; c < 16; ++c) r += load4(outs[c] + i);
    store4(left + i, l);
    store4(right + i, r);
  }
  for (int i = quads; i < m; ++i) {
    float l = 0.0f, r = 0.0f;
    for (int c = 0; c < 8; ++c) l += outs[c][i];
    for (int c = 8; c < 16; ++c) r += outs[c][i];
    left[i] = l;
    right[i] = r;
  }
  for (int a = 0; a < ALLPASS_COUNT; ++a) {
    AllPass& pass = engine.allpasses[a];
    pass.index = allpass_block(pass.buffer, pass.index, pass.length, a < 4 ? left : right,
                               diffusion, m);
  }

  float* const ring = engine.shimmer_ring;
  int32_t w = engine.shimmer_write;
  float phase = engine.shimmer_phase;
  float low = engine.shimmer_low;
  float band = engine.shimmer_band;
  float bands[BLOCK_FRAMES];
  for (int i = 0; i < m; ++i) {
    ring[w] = (left[i] + right[i]) * 0.5f;
    const float v = shimmer_taps(ring, w, phase);
    low += (v - low) * 0.028f;
    band += ((v - low) - band) * 0.62f;
    low = flush_small(low);
    band = flush_small(band);
    bands[i] = band;
    w = (w + 1) & SHIMMER_MASK;
  }
  engine.shimmer_write = w;
  engine.shimmer_phase = phase;
  engine.shimmer_low = low;
  engine.shimmer_band = band;

  float shimmer_out[BLOCK_FRAMES];
  for (int i = 0; i < m; ++i) shimmer_out[i] = softclip(shimmer * bands[i] * 2.6f);
  float send[BLOCK_FRAMES];
  send[0] = (dry[0] + engine.shimmer_out) * 0.015f;
  for (int i = 1; i < m; ++i) send[i] = (dry[i] + shimmer_out[i - 1]) * 0.015f;
  engine.shimmer_out = shimmer_out[m - 1];

  for (int c = 0; c < COMB_COUNT; ++c) {
    Comb& comb = engine.combs[c];
    comb_write(comb.buffer, starts[c], comb.length, send, stores[c], room, m);
  }
}

}  // namespace

float shimmer_fade(float phase) {
  const float steps = phase * 2048.0f;  // exact: a power-of-two scale
  if (steps >= 0.0f && steps < 2048.0f) {
    const int32_t k = static_cast<int32_t>(steps);
    if (static_cast<float>(k) == steps) return FADE.s2[k];
  }
  const float s = sinf(PI * phase);
  return s * s;
}

void reverb_render(EngineState& engine, const EffectsBlock& block, const float* dry,
                   float* out_left, float* out_right, int n) {
  const int stretch = reverb_stretch(engine);
  for (int done = 0; done < n; done += stretch) {
    const int m = n - done < stretch ? n - done : stretch;
    reverb_stretch_render(engine, block, dry + done, out_left + done, out_right + done, m);
  }
}

void reverb_frame(EngineState& engine, const EffectsBlock& block, float input, float& out_left,
                  float& out_right) {
  const float room = block.room, damp = block.damp, undamp = 1.0f - block.damp;
  const float diffusion = block.diffusion;

  float left = 0.0f, right = 0.0f;
  for (int c = 0; c < 8; ++c) left += comb_frame(engine.combs[c], input, room, damp, undamp);
  for (int c = 8; c < 16; ++c) right += comb_frame(engine.combs[c], input, room, damp, undamp);
  for (int a = 0; a < 4; ++a) left = allpass_frame(engine.allpasses[a], left, diffusion);
  for (int a = 4; a < 8; ++a) right = allpass_frame(engine.allpasses[a], right, diffusion);

  float* const ring = engine.shimmer_ring;
  const int32_t w = engine.shimmer_write;
  ring[w] = (left + right) * 0.5f;
  float phase = engine.shimmer_phase;
  const float v = shimmer_taps(ring, w, phase);

  float low = engine.shimmer_low;
  float band = engine.shimmer_band;
  low += (v - low) * 0.028f;
  band += ((v - low) - band) * 0.62f;
  // Flushed before use so that nothing below the flush level re-enters the
  // reverb and keeps the loop ticking over after silence.
  low = flush_small(low);
  band = flush_small(band);
  engine.shimmer_low = low;
  engine.shimmer_band = band;
  engine.shimmer_out = softclip(block.shimmer * band * 2.6f);
  engine.shimmer_phase = phase;
  engine.shimmer_write = (w + 1) & SHIMMER_MASK;

  out_left = left;
  out_right = right;
}
