/*
 * Runs an effects chain in plain floats on state the caller owns, for comparison with another
 * implementation. A block moves the tape amount, renders the cue voices, smooths the parameters,
 * derives one set of coefficients from them, then runs the frames in order: filter, drive, bit
 * reducer, echo, reverb, tone, limiter. The reverb runs inside each frame and leaves a shimmer
 * sample in the state that feeds its own input one frame later. The state must be initialised
 * first, because the delay lengths are set there; cue requests merely mark voices for the next
 * block to render.
 */
#include "tests/engine/effects_reference.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

constexpr float PI = 3.1415927f;
constexpr float RATE = 44100.0f;
constexpr float TINY = 1e-20f;

const int32_t COMB_LENGTHS[16] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617,
                                  1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640};
const int32_t ALLPASS_LENGTHS[8] = {556, 441, 341, 225, 579, 464, 364, 248};

// Strict comparison: exactly 1e-20 is kept, a tiny negative value becomes +0, and a NaN passes
// through because the test is false for it.
float zero_if_tiny(float v) { return std::fabs(v) < TINY ? 0.0f : v; }

float clip3(float x) { return x > 3.0f ? 3.0f : (x < -3.0f ? -3.0f : x); }

// The clip comes first because the rational curve reaches 1 at 3: 3 * 36 / 108 = 1. Beyond that it
// would climb again instead of staying limited.
float soft(float x) {
  const float c = clip3(x);
  return c * (c * c + 27.0f) / (9.0f * (c * c) + 27.0f);
}

float larger(float a, float b) { return a > b ? a : b; }

// Linear interpolation on a ring of `size` (a power of two) at a float position.
float ring_at(const float* ring, int32_t size, float position) {
  // Floor, not truncation, since positions go negative while the write index is smaller than the
  // delay. On a ring of 4096, -2.25 gives base -3, cells 4093 and 4094, and fraction 0.75.
  const float base = std::floor(position);
  const int32_t i = static_cast<int32_t>(base);
  const float a = ring[i & (size - 1)];
  const float b = ring[(i + 1) & (size - 1)];
  return a + (b - a) * (position - base);
}

struct Svf {
  float a1, a2, a3, k;
};

// Trapezoidal filter coefficients; the tangent makes the cutoff land exactly where asked. The
// cutoff must stay below RATE / 2, where the tangent has its pole. A smaller k means a higher
// peak: the low-pass gain at the cutoff is 1 / k.
Svf svf_for(float cutoff, float k, bool tangent_in_double) {
  const float angle = PI * cutoff / RATE;
  const float g = tangent_in_double ? static_cast<float>(std::tan(static_cast<double>(angle)))
                                    : std::tan(angle);
  Svf s;
  s.k = k;
  s.a1 = 1.0f / (1.0f + g * (g + k));
  s.a2 = g * s.a1;
  s.a3 = g * s.a2;
  return s;
}

// One step; low-pass output returned, band-pass in `band`.
float svf_step(RefSvf& st, const Svf& c, float x, float& band) {
  // Both outputs must be formed from the old ic1 and ic2 before either is advanced.
  const float d = x - st.ic2;
  band = c.a1 * st.ic1 + c.a2 * d;
  const float low = st.ic2 + c.a2 * st.ic1 + c.a3 * d;
  st.ic1 = 2.0f * band - st.ic1;
  st.ic2 = 2.0f * low - st.ic2;
  return low;
}

// Values held constant for one block. A levels of 0 means no rounding, and hold counts the extra
// frames a reduced value is repeated.
struct Coefficients {
  Svf filter, tone_low, tone_high;
  float drive, makeup;
  float levels;
  int32_t hold;
  bool reduce;
  float echo_target, feedback, echo_level;
  float room, damp, diffusion, shimmer;
  float wet, dry, same, cross;
};

// Reads the smoothed values and the tape amount, so both must already have taken this block's
// step.
Coefficients coefficients(const ReferenceChain& ch, float echo_ms) {
  const float* s = ch.smoothed;
  const bool dbl = ch.departures.tangent_in_double;
  // a x S^2, grouped as written or rounded left to right.
  const auto times_square = [&ch](float a, float v) {
    return ch.departures.left_to_right_products ? a * v * v : a * (v * v);
  };
  Coefficients c;
  c.filter = svf_for(200.0f + times_square(7800.0f, s[PARAM_FILTER]),
                     1.0f / (0.707f + 8.0f * s[PARAM_RESO]), dbl);

  c.drive = 1.0f + times_square(7.0f, s[PARAM_DRIVE]) + (0.5f + 2.0f * s[PARAM_DRIFT]) * ch.tape;
  // Partly offsets the louder drive: at drive 8, quiet signals still gain 8 / sqrt(8) = 2.83,
  // while clipped peaks drop to 0.354.
  c.makeup = 1.0f / std::sqrt(c.drive);

  // Knob 0.6 gives 20 bits and 2^19 = 524288 levels per unit. From 24 bits up the rounding is
  // switched off.
  const float bits = 32.0f - 20.0f * s[PARAM_BITS];
  c.levels = bits < 24.0f ? std::exp2(bits - 1.0f) : 0.0f;
  // Truncation makes the top value depend on reaching the knob's end: 1 gives 3 extra frames,
  // while 0.999 gives 2.99 and so 2.
  c.hold = static_cast<int32_t>(std::trunc(times_square(3.0f, s[PARAM_BITS])));
  c.reduce = c.levels > 0.0f || c.hold > 0;

  c.echo_target = echo_ms * RATE / 1000.0f;
  // Feedback runs from 0.15 to 0.77 over a knob range of 0 to 1, staying below 1 so repeats die
  // away. At 0 the lines are still fed, but echo_level mutes them.
  c.feedback = 0.15f + 0.62f * s[PARAM_ECHO];
  c.echo_level = 0.85f * s[PARAM_ECHO];

  // Maps 0.1..1 to 0..1. The clamp keeps room within 0.7..0.98, below 1, so the comb loops decay.
  float decay = (s[PARAM_DECAY] - 0.1f) / 0.9f;
  decay = decay < 0.0f ? 0.0f : (decay > 1.0f ? 1.0f : decay);
  c.room = 0.7f + 0.28f * decay;
  c.damp = 0.55f - 0.2f * s[PARAM_DIFFUSE];
  c.diffusion = 0.35f + 0.25f * s[PARAM_DIFFUSE];
  c.shimmer = s[PARAM_SHIMMER];

  // Shimmer alone also opens the wet path: with reverb 0 and shimmer 1, wet is 2.7 * 0.6 = 1.62.
  c.wet = 2.7f * larger(s[PARAM_REVERB], 0.6f * s[PARAM_SHIMMER]);
  c.dry = 1.0f - 0.35f * s[PARAM_REVERB];
  c.same = 0.5f + 0.5f * s[PARAM_WIDTH];
  c.cross = 0.5f - 0.5f * s[PARAM_WIDTH];

  const float t = s[PARAM_TONE];
  // The absolute value is needed because a negative base with exponent 1.5 would give NaN.
  const float q = std::pow(std::fabs(t), 1.5f);
  const float k = 1.0f / (0.707f + 1.1f * q);
  // Only one cutoff moves at a time: tone -1 pulls the low-pass to 300 Hz and leaves the high-pass
  // at 20 Hz; tone 1 lifts the high-pass to 3000 Hz and leaves the low-pass at 16 kHz.
  c.tone_low = svf_for(16000.0f * std::pow(0.01875f, larger(-t, 0.0f)), k, dbl);
  c.tone_high = svf_for(20.0f * std::pow(150.0f, larger(t, 0.0f)), k, dbl);
  return c;
}

// --- reverb and shimmer, one frame ---

void reverb(ReferenceChain& ch, const Coefficients& c, float input, float& left, float& right) {
  float sums[2] = {0.0f, 0.0f};
  for (int i = 0; i < 16; ++i) {
    RefComb& comb = ch.combs[i];
    // Read before write, so the cell still holds the value from exactly `length` frames ago.
    const float out = comb.line[comb.at];
    comb.store = zero_if_tiny(c.damp * comb.store + (1.0f - c.damp) * out);
    comb.line[comb.at] = input + c.room * comb.store;
    comb.at = comb.at + 1 == comb.length ? 0 : comb.at + 1;
    sums[i / 8] += out;
  }
  for (int i = 0; i < 8; ++i) {
    RefAllPass& pass = ch.passes[i];
    // A reference into sums, so each all-pass takes the previous one's output; four run in series
    // per side.
    float& x = sums[i / 4];
    const float b = pass.line[pass.at];
    const float stored = x + c.diffusion * b;
    pass.line[pass.at] = ch.departures.allpass_flush ? zero_if_tiny(stored) : stored;
    pass.at = pass.at + 1 == pass.length ? 0 : pass.at + 1;
    x = b - x;
  }
  left = sums[0];
  right = sums[1];

  const int32_t w = ch.shimmer_at;
  ch.shimmer_ring[w] = (left + right) / 2.0f;
  // The delay shrinks by one frame while the write index advances by one, so each tap reads at
  // double speed, an octave up.
  ch.shimmer_phase += 1.0f / 2048.0f;
  if (ch.shimmer_phase >= 1.0f) ch.shimmer_phase -= 1.0f;
  float p2 = ch.shimmer_phase + 0.5f;
  if (p2 >= 1.0f) p2 -= 1.0f;
  const float t1 = ring_at(ch.shimmer_ring, REF_SHIMMER_FRAMES,
                           static_cast<float>(w) - ((1.0f - ch.shimmer_phase) * 2048.0f + 2.0f));
  const float t2 = ring_at(ch.shimmer_ring, REF_SHIMMER_FRAMES,
                           static_cast<float>(w) - ((1.0f - p2) * 2048.0f + 2.0f));
  // The weights sum to 1 and hide each tap's jump. At phase 0.5 the second tap wraps with weight 0
  // while the first, 1026 frames back, has weight 1.
  const float s = std::sin(PI * ch.shimmer_phase);
  const float v = s * s * t1 + (1.0f - s * s) * t2;
  ch.shimmer_low += (v - ch.shimmer_low) * 0.028f;
  ch.shimmer_band += ((v - ch.shimmer_low) - ch.shimmer_band) * 0.62f;
  const bool flush_first = ch.departures.shimmer_flush_first;
  if (flush_first) {
    ch.shimmer_low = zero_if_tiny(ch.shimmer_low);
    ch.shimmer_band = zero_if_tiny(ch.shimmer_band);
  }
  ch.shimmer_out = soft(c.shimmer * ch.shimmer_band * 2.6f);
  if (!flush_first) {
    ch.shimmer_low = zero_if_tiny(ch.shimmer_low);
    ch.shimmer_band = zero_if_tiny(ch.shimmer_band);
  }
  ch.shimmer_at = (w + 1) & (REF_SHIMMER_FRAMES - 1);
}

// --- the chain, one frame ---

void chain_frame(ReferenceChain& ch, const Coefficients& c, float in_left, float in_right,
                 float& out_left, float& out_right) {
  float band;
  float y[2] = {svf_step(ch.filter[0], c.filter, in_left, band),
                svf_step(ch.filter[1], c.filter, in_right, band)};
  for (float& v : y) v = soft(c.drive * v) * c.makeup;

  if (c.reduce) {
    // With hold 3 the counter is set to 4 and drops to 3 in the same frame, so three more frames
    // repeat the value before a new one is taken.
    if (ch.hold_left < 1) {
      for (int j = 0; j < 2; ++j) {
        if (c.levels > 0.0f) y[j] = std::round(y[j] * c.levels) / c.levels;
        ch.held[j] = y[j];
      }
      ch.hold_left = c.hold + 1;
    } else {
      y[0] = ch.held[0];
      y[1] = ch.held[1];
    }
    ch.hold_left -= 1;
  }

  // Closes 0.04% of the gap per frame, so a new echo time slides in: from 12348 towards 26460 the
  // first step is about 5.64 frames.
  ch.echo_delay += (c.echo_target - ch.echo_delay) * 0.0004f;
  const float p = static_cast<float>(ch.echo_at) - ch.echo_delay;
  const float e_left = ring_at(ch.echo_left, REF_ECHO_FRAMES, p);
  const float e_right = ring_at(ch.echo_right, REF_ECHO_FRAMES, p);
  // The dry signal enters the left line alone and each line is fed from the other, so repeats
  // alternate sides. This must precede adding the echoes to y, or they would recirculate a second
  // time.
  ch.feed_left += ((y[0] + y[1]) / 2.0f + c.feedback * e_right - ch.feed_left) * 0.45f;
  ch.feed_right += (c.feedback * e_left - ch.feed_right) * 0.45f;
  ch.feed_left = zero_if_tiny(ch.feed_left);
  ch.feed_right = zero_if_tiny(ch.feed_right);
  y[0] += c.echo_level * e_left;
  y[1] += c.echo_level * e_right;
  ch.echo_left[ch.echo_at] = ch.feed_left;
  ch.echo_right[ch.echo_at] = ch.feed_right;

  float r_left, r_right;
  reverb(ch, c, (y[0] + y[1] + ch.shimmer_out) * 0.015f, r_left, r_right);
  float mixed[2] = {c.dry * y[0] + c.wet * (c.same * r_left + c.cross * r_right),
                    c.dry * y[1] + c.wet * (c.same * r_right + c.cross * r_left)};

  for (int j = 0; j < 2; ++j) {
    const float low = svf_step(ch.tone_low[j], c.tone_low, mixed[j], band);
    const float high_low = svf_step(ch.tone_high[j], c.tone_high, low, band);
    // The high-pass part is input - k * band - low, so `band` must be the one left by the second
    // svf_step, not the first.
    const float toned = (low - c.tone_high.k * band - high_low) * 0.85f;
    const float blocked = toned - ch.dc_in[j] + 0.995f * ch.dc_out[j];
    ch.dc_in[j] = toned;
    ch.dc_out[j] = blocked;
    mixed[j] = blocked;
  }

  // One envelope serves both channels, so limiting does not shift the stereo balance. It jumps up
  // at once, so the gained peak never exceeds 0.9, and falls slowly.
  const float peak = larger(std::fabs(mixed[0]), std::fabs(mixed[1]));
  if (peak > ch.envelope) {
    ch.envelope = peak;
  } else {
    ch.envelope = 0.99985f * ch.envelope + (1.0f - 0.99985f) * peak;
  }
  const float gain = ch.envelope > 0.9f ? 0.9f / ch.envelope : 1.0f;
  out_left = soft(1.1f * gain * mixed[0]) / 1.1f;
  out_right = soft(1.1f * gain * mixed[1]) / 1.1f;
  ch.echo_at = (ch.echo_at + 1) & (REF_ECHO_FRAMES - 1);
}

// Covers the recirculating filter states. dc_in is left out because each frame overwrites it with
// the newest input.
void flush_block(ReferenceChain& ch) {
  for (RefSvf* st : {ch.filter, ch.tone_low, ch.tone_high}) {
    for (int j = 0; j < 2; ++j) {
      st[j].ic1 = zero_if_tiny(st[j].ic1);
      st[j].ic2 = zero_if_tiny(st[j].ic2);
    }
  }
  ch.dc_out[0] = zero_if_tiny(ch.dc_out[0]);
  ch.dc_out[1] = zero_if_tiny(ch.dc_out[1]);
  if (ch.departures.limiter_flush) ch.envelope = zero_if_tiny(ch.envelope);
}

// --- cue voices ---

struct CueKind {
  float level;
  int32_t frames;
  float seconds;
};

const CueKind CUE_KINDS[3] = {{0.07f, 1146, 0.026f}, {0.18f, 4410, 0.1f}, {0.12f, 10584, 0.24f}};
const float CHIME_NOTES[4] = {523.25f, 659.25f, 783.99f, 1046.5f};
const int32_t CHIME_WAITS[4] = {0, 1411, 2822, 4233};

// Glide of the click (980 Hz to 240 Hz in 22 ms) and the drop (220 Hz to 55 Hz in 90 ms).
struct Glide {
  float from, ratio, seconds;
};
const Glide GLIDES[2] = {{980.0f, 0.24489796f, 0.022f}, {220.0f, 0.25f, 0.09f}};

float cue_pitch_now(const RefCue& v) {
  const float t = static_cast<float>(v.age) / RATE;
  if (v.kind == 0) return 980.0f * std::pow(0.24489796f, std::fmin(t / 0.022f, 1.0f));
  if (v.kind == 1) return 220.0f * std::exp2(-2.0f * std::fmin(t / 0.09f, 1.0f));
  return v.pitch;
}

// Chimes go into the mix and so pass through the effects; clicks and drops go to the bus, which
// bypasses them.
void render_cues(ReferenceChain& ch, float* mix_left, float* mix_right, float* bus, int n) {
  const bool stepped = ch.departures.cue_block_curves;
  for (RefCue& v : ch.cues) {
    if (!v.playing) continue;
    const CueKind& kind = CUE_KINDS[v.kind];
    // The stepped curves, from the voice's age at the block's first frame.
    const float rate = -6.9f / (RATE * kind.seconds);
    float decay = std::exp(rate * static_cast<float>(v.age));
    const float decay_ratio = std::exp(rate);
    float pitch = v.pitch, pitch_ratio = 1.0f, pitch_end = v.pitch, glide_frames = 0.0f;
    if (v.kind != 2) {
      const Glide& g = GLIDES[v.kind];
      glide_frames = g.seconds * RATE;
      const float log_ratio = std::log(g.ratio);
      pitch = g.from * std::exp(log_ratio * std::fmin(static_cast<float>(v.age) / glide_frames, 1.0f));
      pitch_ratio = std::exp(log_ratio / glide_frames);
      pitch_end = g.from * g.ratio;
    }
    for (int i = 0; i < n; ++i) {
      // Waiting frames skip the age, phase and curve steps, so a delayed note starts from age 0
      // even in mid-block.
      if (v.wait >= 1) {
        v.wait -= 1;
        continue;
      }
      const float t = static_cast<float>(v.age) / RATE;
      const float f = stepped ? pitch : cue_pitch_now(v);
      const float wave = v.kind == 0 ? (v.phase < 0.5f ? 1.0f : -1.0f)
                                     : std::fabs(v.phase - 0.5f) * 4.0f - 1.0f;
      const float attack = std::fmin(static_cast<float>(v.age) / 40.0f, 1.0f);
      const float fall = stepped ? decay : std::exp(-6.9f * t / kind.seconds);
      const float s = ch.departures.left_to_right_products ? wave * attack * fall * v.level
                                                          : wave * (attack * fall * v.level);
      if (v.kind == 2) {
        mix_left[i] += s;
        mix_right[i] += s;
      } else {
        bus[2 * i] += s;
        bus[2 * i + 1] += s;
      }
      v.phase += f / RATE;
      if (v.phase >= 1.0f) v.phase -= 1.0f;
      v.age += 1;
      decay *= decay_ratio;
      // Runs after the age advances, so it sets the next frame's pitch and lands on the exact end
      // value rather than a product with rounding drift.
      if (v.kind != 2) pitch = static_cast<float>(v.age) < glide_frames ? pitch * pitch_ratio : pitch_end;
      if (v.age == kind.frames) {
        v.playing = false;
        break;
      }
    }
  }
}

// Takes the first idle voice in array order, or null when all are playing, so voice assignment is
// repeatable.
RefCue* idle_cue(ReferenceChain& ch) {
  for (RefCue& v : ch.cues) {
    if (!v.playing) return &v;
  }
  return nullptr;
}

}  // namespace

void reference_init(ReferenceChain& ch, const ReferenceDepartures& departures,
                    const float* smoothed) {
  // Must come before the assignments below, which it would otherwise wipe.
  memset(&ch, 0, sizeof ch);
  ch.departures = departures;
  memcpy(ch.smoothed, smoothed, sizeof ch.smoothed);
  ch.echo_delay = 12348.0f;
  for (int i = 0; i < 16; ++i) ch.combs[i].length = COMB_LENGTHS[i];
  for (int i = 0; i < 8; ++i) ch.passes[i].length = ALLPASS_LENGTHS[i];
}

// A chime claims four voices with staggered waits. When none is idle the remaining notes are
// dropped; playing voices are not cut off. The kind must be 0 to 2, as it indexes the cue table.
void reference_cue(ReferenceChain& ch, int kind) {
  const int notes = kind == 2 ? 4 : 1;
  for (int note = 0; note < notes; ++note) {
    RefCue* v = idle_cue(ch);
    if (!v) return;
    v->playing = true;
    v->kind = kind;
    v->age = 0;
    v->wait = kind == 2 ? CHIME_WAITS[note] : 0;
    v->phase = 0.0f;
    v->pitch = kind == 2 ? CHIME_NOTES[note] : 0.0f;
    v->level = CUE_KINDS[kind].level;
  }
}

void reference_block(ReferenceChain& ch, const float* param_values, int scene, float echo_ms,
                     const float* mix_left, const float* mix_right, float* out, int n) {
  ch.tape += ((scene == SCENE_TAPE ? 1.0f : 0.0f) - ch.tape) * 0.1f;

  float left[64], right[64], bus[128] = {};
  // Copies, because chimes are added in place and the caller's mix is const.
  memcpy(left, mix_left, sizeof(float) * n);
  memcpy(right, mix_right, sizeof(float) * n);
  render_cues(ch, left, right, bus, n);

  for (int p = 0; p < PARAM_COUNT; ++p) {
    const float before = ch.smoothed[p];
    ch.smoothed[p] += (param_values[p] - before) * 0.2f;
    // Near the target a fifth of the gap can be too small to change the float, which would stall
    // just short of it.
    if (ch.departures.smoothing_snap && ch.smoothed[p] == before) ch.smoothed[p] = param_values[p];
  }
  const Coefficients c = coefficients(ch, echo_ms);
  for (int i = 0; i < n; ++i) chain_frame(ch, c, left[i], right[i], out[2 * i], out[2 * i + 1]);
  flush_block(ch);
  // Added after the limiter, so clicks and drops do not duck the music and are not held to its
  // ceiling.
  for (int i = 0; i < 2 * n; ++i) out[i] += bus[i];
}
