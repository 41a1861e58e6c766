#if defined(__GNUC__) && !defined(__clang__)
// The block loops are element-wise across frames; vectorising them leaves
// every value's operations and their order as they are.
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")
#endif
#include "engine/reverb.h"

#include <cmath>

#include "engine/lanes.h"

namespace {

constexpr float PI = 3.1415927f;
constexpr int SHIMMER_MASK = SHIMMER_RING - 1;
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

// Frames i..i+3 of four rows become four vectors, one frame each, a lane per row.
inline void transpose4(const float* r0, const float* r1, const float* r2, const float* r3, int i,
                       F32X4* t) {
  const F32X4 v0 = load4(r0 + i), v1 = load4(r1 + i), v2 = load4(r2 + i), v3 = load4(r3 + i);
  const F32X4 a = shuffle4<0, 4, 1, 5>(v0, v1);
  const F32X4 b = shuffle4<0, 4, 1, 5>(v2, v3);
  const F32X4 c = shuffle4<2, 6, 3, 7>(v0, v1);
  const F32X4 d = shuffle4<2, 6, 3, 7>(v2, v3);
  t[0] = shuffle4<0, 1, 4, 5>(a, b);
  t[1] = shuffle4<2, 3, 6, 7>(a, b);
  t[2] = shuffle4<0, 1, 4, 5>(c, d);
  t[3] = shuffle4<2, 3, 6, 7>(c, d);
}

// The way back: four frame vectors into frames i..i+3 of four rows.
inline void untranspose4(const F32X4* t, int i, float* r0, float* r1, float* r2, float* r3) {
  const F32X4 a = shuffle4<0, 4, 1, 5>(t[0], t[1]);
  const F32X4 b = shuffle4<0, 4, 1, 5>(t[2], t[3]);
  const F32X4 c = shuffle4<2, 6, 3, 7>(t[0], t[1]);
  const F32X4 d = shuffle4<2, 6, 3, 7>(t[2], t[3]);
  store4(r0 + i, shuffle4<0, 1, 4, 5>(a, b));
  store4(r1 + i, shuffle4<2, 3, 6, 7>(a, b));
  store4(r2 + i, shuffle4<0, 1, 4, 5>(c, d));
  store4(r3 + i, shuffle4<2, 3, 6, 7>(c, d));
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

// The index m frames after `index` on a line at least m long.
inline int32_t line_after(int32_t index, int32_t length, int m) {
  return index + m >= length ? index + m - length : index + m;
}

// True when m frames from `index` make at most two straight pieces.
inline bool line_two_pieces(int32_t index, int32_t length, int m) {
  return index >= 0 && index < length && m <= length;
}

// Copies the m values the walk reads from `index` on; returns the index after them.
int32_t line_read(const float* __restrict buffer, int32_t index, int32_t length,
                  float* __restrict to, int m) {
  if (line_two_pieces(index, length, m)) {
    const int first = length - index < m ? length - index : m;
    for (int i = 0; i < first; ++i) to[i] = buffer[index + i];
    for (int i = first; i < m; ++i) to[i] = buffer[i - first];
    return line_after(index, length, m);
  }
  for (int i = 0; i < m; ++i) {
    to[i] = buffer[index];
    index = line_step(index, length);
  }
  return index;
}

// The way back: m values into the places the walk visits from `index` on.
void line_write(float* __restrict buffer, int32_t index, int32_t length,
                const float* __restrict from, int m) {
  if (line_two_pieces(index, length, m)) {
    const int first = length - index < m ? length - index : m;
    for (int i = 0; i < first; ++i) buffer[index + i] = from[i];
    for (int i = first; i < m; ++i) buffer[i - first] = from[i];
    return;
  }
  for (int i = 0; i < m; ++i) {
    buffer[index] = from[i];
    index = line_step(index, length);
  }
}

inline void allpass_run(float* __restrict line, float* __restrict x, float diffusion, int m) {
  const F32X4 diffusions = splat(diffusion);
  int i = 0;
  for (; i + 4 <= m; i += 4) {
    const F32X4 b = load4(line + i), in = load4(x + i);
    store4(line + i, flush_small4(in + diffusions * b));
    store4(x + i, b - in);
  }
  for (; i < m; ++i) {
    const float b = line[i];
    line[i] = flush_small(x[i] + diffusion * b);
    x[i] = b - x[i];
  }
}

// One all-pass over m frames of x, in place; returns the index after them. A
// stretch no longer than the line wraps at most once, so it runs as two pieces.
int32_t allpass_block(float* __restrict buffer, int32_t index, int32_t length,
                      float* __restrict x, float diffusion, int m) {
  if (!line_two_pieces(index, length, m)) {
    for (int i = 0; i < m; ++i) {
      const float b = buffer[index];
      buffer[index] = flush_small(x[i] + diffusion * b);
      x[i] = b - x[i];
      index = line_step(index, length);
    }
    return index;
  }
  const int first = length - index < m ? length - index : m;
  allpass_run(buffer + index, x, diffusion, first);
  allpass_run(buffer, x + first, diffusion, m - first);
  return line_after(index, length, m);
}

// Frames that can run as one stretch: no line may be shorter, so that no read
// of the stretch lands on a value the same stretch writes.
int reverb_stretch(const EngineState& engine) {
  int32_t m = BLOCK_FRAMES;
  for (const Comb& comb : engine.combs) m = comb.length < m ? comb.length : m;
  for (const AllPass& pass : engine.allpasses) m = pass.length < m ? pass.length : m;
  return m < 1 ? 1 : m;
}

// shimmer_taps for frame i of a stretch that starts at ring index w with the
// phase k0/2048: the same floats, the read positions worked out in integers.
inline float grid_taps(const float* ring, int32_t w, int32_t k0, int i) {
  const int32_t k1 = (k0 + 1 + i) & (FADE_STEPS - 1);
  const int32_t k2 = (k1 + FADE_STEPS / 2) & (FADE_STEPS - 1);
  const int32_t at = w + i - 2050;
  const float a1 = ring[(at + k1) & SHIMMER_MASK], b1 = ring[(at + k1 + 1) & SHIMMER_MASK];
  const float a2 = ring[(at + k2) & SHIMMER_MASK], b2 = ring[(at + k2 + 1) & SHIMMER_MASK];
  const float t1 = a1 + (b1 - a1) * 0.0f;
  const float t2 = a2 + (b2 - a2) * 0.0f;
  const float s2 = FADE.s2[k1];
  return s2 * t1 + (1.0f - s2) * t2;
}

// The shimmer's octave-up taps over a stretch whose all-pass outputs are
// known: v[i] for each frame, with the ring written and the sweep advanced.
// The band filter after the taps is left to the caller.
void shimmer_taps_stretch(EngineState& engine, const float* left, const float* right, float* v,
                          int m) {
  float* const ring = engine.shimmer_ring;
  int32_t w = engine.shimmer_write;
  float phase = engine.shimmer_phase;
  if (!(phase >= 0.0f && phase < 1.0f) || w < 0 || w >= SHIMMER_RING) {
    for (int i = 0; i < m; ++i) {
      w &= SHIMMER_MASK;
      ring[w] = (left[i] + right[i]) * 0.5f;
      v[i] = shimmer_taps(ring, w, phase);
      w = (w + 1) & SHIMMER_MASK;
    }
    engine.shimmer_write = w;
    engine.shimmer_phase = phase;
    return;
  }
  // With the phase in 0..1 every tap reads between 1 and 2051 frames back
  // (its delay is above 2 frames, less the rounding of the position), never a
  // value this stretch writes at or after the frame, so the ring is written first.
  const int first = SHIMMER_RING - w < m ? SHIMMER_RING - w : m;
  float* const to = ring + w;
  for (int i = 0; i < first; ++i) to[i] = (left[i] + right[i]) * 0.5f;
  for (int i = first; i < m; ++i) ring[i - first] = (left[i] + right[i]) * 0.5f;

  const float steps = phase * 2048.0f;  // exact: a power-of-two scale
  const int32_t grid = static_cast<int32_t>(steps);
  if (static_cast<float>(grid) != steps) {
    for (int i = 0; i < m; ++i) v[i] = shimmer_taps(ring, (w + i) & SHIMMER_MASK, phase);
    engine.shimmer_write = (w + m) & SHIMMER_MASK;
    engine.shimmer_phase = phase;
    return;
  }
  // On its 1/2048 grid the sweep's delays are whole frames, 2050 - k for the
  // phase k/2048, so each tap is one ring value (its weight 0) and the phase
  // counts as an integer. Frame by frame a tap steps two ring values on (it
  // plays twice as fast), so four frames read eight neighbours: the even ones
  // and the odd ones after them, unless the tap jumps back or the ring wraps.
  const int32_t k0 = grid;
  int i = 0;
  for (; i + 4 <= m; i += 4) {
    const int32_t k = k0 + 1 + i;  // the phase step of frame i, unwrapped
    const int32_t k1 = k & (FADE_STEPS - 1);
    const int32_t k2 = (k + FADE_STEPS / 2) & (FADE_STEPS - 1);
    const int32_t p1 = (w + i - 2050 + k1) & SHIMMER_MASK;
    const int32_t p2 = (w + i - 2050 + k2) & SHIMMER_MASK;
    if (k1 + 3 >= FADE_STEPS || k2 + 3 >= FADE_STEPS || p1 + 8 > SHIMMER_RING ||
        p2 + 8 > SHIMMER_RING) {
      for (int j = i; j < i + 4; ++j) v[j] = grid_taps(ring, w, k0, j);
      continue;
    }
    const F32X4 lo1 = load4(ring + p1), hi1 = load4(ring + p1 + 4);
    const F32X4 lo2 = load4(ring + p2), hi2 = load4(ring + p2 + 4);
    const F32X4 a1 = shuffle4<0, 2, 4, 6>(lo1, hi1);
    const F32X4 b1 = shuffle4<1, 3, 5, 7>(lo1, hi1);
    const F32X4 a2 = shuffle4<0, 2, 4, 6>(lo2, hi2);
    const F32X4 b2 = shuffle4<1, 3, 5, 7>(lo2, hi2);
    const F32X4 t1 = a1 + (b1 - a1) * 0.0f;
    const F32X4 t2 = a2 + (b2 - a2) * 0.0f;
    const F32X4 s2 = load4(FADE.s2 + k1);
    store4(v + i, s2 * t1 + (1.0f - s2) * t2);
  }
  for (; i < m; ++i) v[i] = grid_taps(ring, w, k0, i);
  engine.shimmer_write = (w + m) & SHIMMER_MASK;
  engine.shimmer_phase =
      static_cast<float>((k0 + m) & (FADE_STEPS - 1)) * 0.00048828125f;
}

// The shimmer's band filter for one frame's taps; returns the band.
inline float shimmer_band_step(float v, float& low, float& band) {
  low += (v - low) * 0.028f;
  band += ((v - low) - band) * 0.62f;
  // Flushed before use so that nothing below the flush level re-enters the
  // reverb and keeps the loop ticking over after silence.
  low = flush_small(low);
  band = flush_small(band);
  return band;
}

struct CombLanes {
  F32X4 damps, undamps, rooms;
};

// Eight combs over frames i..i+3: four frames of four combs turn into four
// combs' frames by a transpose, so each step is one lane per comb; the writes
// go back the same way.
inline void comb_quad(float* const* row, int i, F32X4 sends, F32X4& low, F32X4& high,
                      const CombLanes& c) {
  F32X4 a[4], b[4];
  transpose4(row[0], row[1], row[2], row[3], i, a);
  transpose4(row[4], row[5], row[6], row[7], i, b);
  for (int k = 0; k < 4; ++k) {
    const F32X4 input = splat(sends[k]);
    low = flush_small4(c.damps * low + c.undamps * a[k]);
    high = flush_small4(c.damps * high + c.undamps * b[k]);
    a[k] = input + c.rooms * low;
    b[k] = input + c.rooms * high;
  }
  untranspose4(a, i, row[0], row[1], row[2], row[3]);
  untranspose4(b, i, row[4], row[5], row[6], row[7]);
}

// Eight combs over the one frame i.
inline void comb_single(float* const* row, int i, float send, F32X4& low, F32X4& high,
                        const CombLanes& c) {
  const F32X4 a = {row[0][i], row[1][i], row[2][i], row[3][i]};
  const F32X4 b = {row[4][i], row[5][i], row[6][i], row[7][i]};
  const F32X4 input = splat(send);
  low = flush_small4(c.damps * low + c.undamps * a);
  high = flush_small4(c.damps * high + c.undamps * b);
  const F32X4 to_low = input + c.rooms * low;
  const F32X4 to_high = input + c.rooms * high;
  for (int k = 0; k < 4; ++k) {
    row[k][i] = to_low[k];
    row[4 + k][i] = to_high[k];
  }
}

inline void comb_stores_load(const EngineState& engine, int first, F32X4& low, F32X4& high) {
  low = F32X4{engine.combs[first].store, engine.combs[first + 1].store,
              engine.combs[first + 2].store, engine.combs[first + 3].store};
  high = F32X4{engine.combs[first + 4].store, engine.combs[first + 5].store,
               engine.combs[first + 6].store, engine.combs[first + 7].store};
}

inline void comb_stores_keep(EngineState& engine, int first, F32X4 low, F32X4 high) {
  for (int k = 0; k < 4; ++k) {
    engine.combs[first + k].store = low[k];
    engine.combs[first + 4 + k].store = high[k];
  }
}

// m frames of the reverb, m no more than reverb_stretch. Every comb output
// depends only on values written a line's length ago, and so does every
// all-pass, so each line runs through the stretch on its own; only the
// shimmer's band filter, whose output feeds the next frame's send, goes frame
// by frame. The comb stores and writes, which need the sends, come last.
void reverb_stretch_render(EngineState& engine, const EffectsBlock& block, const float* dry,
                           float* out_left, float* out_right, int m) {
  const float diffusion = block.diffusion;

  // Each comb's m values, read and then overwritten in place: the line itself
  // where they run straight, else a copy that goes back after the writes.
  float spill[COMB_COUNT][BLOCK_FRAMES];
  float* rows[COMB_COUNT];
  int32_t starts[COMB_COUNT];
  for (int c = 0; c < COMB_COUNT; ++c) {
    Comb& comb = engine.combs[c];
    starts[c] = comb.index;
    if (line_straight(comb.index, comb.length, m)) {
      rows[c] = comb.buffer + comb.index;
      comb.index = line_after(comb.index, comb.length, m);
    } else {
      rows[c] = spill[c];
      comb.index = line_read(comb.buffer, comb.index, comb.length, spill[c], m);
    }
  }

  // Summed in comb order, from zero, as frame by frame; the zero start stays,
  // so a -0 comb output still sums to +0.
  float* const left = out_left;
  float* const right = out_right;
  const int whole = m & ~3;
  for (int i = 0; i < whole; i += 4) {
    F32X4 l = {0.0f, 0.0f, 0.0f, 0.0f}, r = l;
    for (int c = 0; c < 8; ++c) l += load4(rows[c] + i);
    for (int c = 8; c < 16; ++c) r += load4(rows[c] + i);
    store4(left + i, l);
    store4(right + i, r);
  }
  for (int i = whole; i < m; ++i) {
    float l = 0.0f, r = 0.0f;
    for (int c = 0; c < 8; ++c) l += rows[c][i];
    for (int c = 8; c < 16; ++c) r += rows[c][i];
    left[i] = l;
    right[i] = r;
  }
  for (int a = 0; a < ALLPASS_COUNT; ++a) {
    AllPass& pass = engine.allpasses[a];
    pass.index = allpass_block(pass.buffer, pass.index, pass.length, a < 4 ? left : right,
                               diffusion, m);
  }

  float taps[BLOCK_FRAMES];
  shimmer_taps_stretch(engine, left, right, taps, m);

  // The shimmer's band filter and the sends run four frames ahead of the first
  // eight combs, which need them, so the two chains overlap; the other eight
  // combs follow with the sends kept.
  const CombLanes lanes = {splat(block.damp), splat(1.0f - block.damp), splat(block.room)};
  const F32X4 shimmers = splat(block.shimmer);
  float low = engine.shimmer_low, band = engine.shimmer_band;
  float last_out = engine.shimmer_out;
  float send[BLOCK_FRAMES];
  F32X4 comb_low, comb_high;
  comb_stores_load(engine, 0, comb_low, comb_high);
  for (int i = 0; i < whole; i += 4) {
    // Gathered in registers: through memory the four scalar stores would not
    // forward to the one vector load.
    const float b0 = shimmer_band_step(taps[i], low, band);
    const float b1 = shimmer_band_step(taps[i + 1], low, band);
    const float b2 = shimmer_band_step(taps[i + 2], low, band);
    const float b3 = shimmer_band_step(taps[i + 3], low, band);
    const F32X4 outs = softclip4(shimmers * F32X4{b0, b1, b2, b3} * 2.6f);
    const F32X4 before = {last_out, outs[0], outs[1], outs[2]};
    const F32X4 sends = (load4(dry + i) + before) * 0.015f;
    last_out = outs[3];
    store4(send + i, sends);
    comb_quad(rows, i, sends, comb_low, comb_high, lanes);
  }
  for (int i = whole; i < m; ++i) {
    const float b = shimmer_band_step(taps[i], low, band);
    send[i] = (dry[i] + last_out) * 0.015f;
    last_out = softclip(block.shimmer * b * 2.6f);
    comb_single(rows, i, send[i], comb_low, comb_high, lanes);
  }
  comb_stores_keep(engine, 0, comb_low, comb_high);
  engine.shimmer_low = low;
  engine.shimmer_band = band;
  engine.shimmer_out = last_out;

  comb_stores_load(engine, 8, comb_low, comb_high);
  for (int i = 0; i < whole; i += 4) {
    comb_quad(rows + 8, i, load4(send + i), comb_low, comb_high, lanes);
  }
  for (int i = whole; i < m; ++i) comb_single(rows + 8, i, send[i], comb_low, comb_high, lanes);
  comb_stores_keep(engine, 8, comb_low, comb_high);

  for (int c = 0; c < COMB_COUNT; ++c) {
    if (rows[c] != spill[c]) continue;
    Comb& comb = engine.combs[c];
    line_write(comb.buffer, starts[c], comb.length, spill[c], m);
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
  shimmer_band_step(v, low, band);
  engine.shimmer_low = low;
  engine.shimmer_band = band;
  engine.shimmer_out = softclip(block.shimmer * band * 2.6f);
  engine.shimmer_phase = phase;
  engine.shimmer_write = (w + 1) & SHIMMER_MASK;

  out_left = left;
  out_right = right;
}
