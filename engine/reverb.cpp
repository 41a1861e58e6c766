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

}  // namespace

void reverb_frame(EngineState& engine, const EffectsBlock& block, float input, float& out_left,
                  float& out_right) {
  const float room = block.room, damp = block.damp, undamp = 1.0f - block.damp;
  const float diffusion = block.diffusion;

  float left = 0.0f, right = 0.0f;
  for (int c = 0; c < 8; ++c) left += comb_frame(engine.combs[c], input, room, damp, undamp);
  for (int c = 8; c < 16; ++c) right += comb_frame(engine.combs[c], input, room, damp, undamp);
  for (int a = 0; a < 4; ++a) left = allpass_frame(engine.allpasses[a], left, diffusion);
  for (int a = 4; a < 8; ++a) right = allpass_frame(engine.allpasses[a], right, diffusion);

  // Octave-up shifter: two taps whose delays shrink by a frame per frame,
  // half a sweep apart, each faded out where it jumps back.
  float* const ring = engine.shimmer_ring;
  const int32_t w = engine.shimmer_write;
  ring[w] = (left + right) * 0.5f;
  float phase = engine.shimmer_phase + 0.00048828125f;
  if (phase >= 1.0f) phase -= 1.0f;
  float p2 = phase + 0.5f;
  if (p2 >= 1.0f) p2 -= 1.0f;
  const float wf = static_cast<float>(w);
  const float t1 = ring_read(ring, wf - ((1.0f - phase) * 2048.0f + 2.0f));
  const float t2 = ring_read(ring, wf - ((1.0f - p2) * 2048.0f + 2.0f));
  const float s = sinf(PI * phase);
  const float s2 = s * s;
  const float v = s2 * t1 + (1.0f - s2) * t2;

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
