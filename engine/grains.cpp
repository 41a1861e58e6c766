#include "engine/grains.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "engine/lanes.h"

#if defined(__aarch64__)
#include <arm_neon.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

float GrainWindows[WINDOW_COUNT][WINDOW_POINTS];

namespace {

bool windows_built = false;

constexpr double PI_D = 3.14159265358979323846;
constexpr float QUARTER_PI = 0.7853982f;
constexpr float BLOOM_CHORD[7] = {0, 0, 7, 12, 12, 19, 24};

double window_value(int kind, double v) {
  switch (kind) {
    case WINDOW_HANN:
      return 0.5 - 0.5 * cos(2.0 * PI_D * v);
    case WINDOW_GAUSS: {
      const double e = 0.0075756774442599355;
      const double z = (v - 0.5) / 0.16;
      return (exp(-0.5 * z * z) - e) / (1.0 - e);
    }
    case WINDOW_PLUCK: {
      double value = v < 0.03 ? 0.5 - 0.5 * cos(PI_D * v / 0.03) : exp(-5.5 * (v - 0.03) / 0.97);
      if (v > 0.85) value *= 0.5 + 0.5 * cos(PI_D * (v - 0.85) / 0.15);
      return value;
    }
    case WINDOW_SWELL: {
      if (v < 0.7) {
        const double s = sin(0.5 * PI_D * v / 0.7);
        return s * s;
      }
      const double c = cos(0.5 * PI_D * (v - 0.7) / 0.3);
      return c * c;
    }
    default:  // WINDOW_PLATEAU
      if (v < 0.25) return 0.5 - 0.5 * cos(4.0 * PI_D * v);
      if (v > 0.75) return 0.5 - 0.5 * cos(4.0 * PI_D * (1.0 - v));
      return 1.0;
  }
}

}  // namespace

void grain_windows_build() {
  if (windows_built) return;
  for (int kind = 0; kind < WINDOW_COUNT; ++kind) {
    for (int i = 0; i < WINDOW_POINTS; ++i) {
      GrainWindows[kind][i] = static_cast<float>(window_value(kind, i / 2048.0));
    }
    // Rounding leaves tiny non-zero ends; a grain must start and stop in silence.
    GrainWindows[kind][0] = 0.0f;
    GrainWindows[kind][WINDOW_POINTS - 1] = 0.0f;
  }
  windows_built = true;
}

void spawn_grain(EngineState& engine, int frame_offset, int64_t step, int burst) {
  spawn_grain_for(engine, frame_offset, step, burst, 0, 0.0f, 1.0f);
}

void spawn_note_grain(EngineState& engine, int frame_offset, int64_t step, float transpose,
                      float velocity) {
  spawn_grain_for(engine, frame_offset, step, 0, 1, transpose, velocity);
}

void spawn_grain_for(EngineState& engine, int frame_offset, int64_t step, int burst, int note,
                     float transpose, float velocity) {
  const SampleBuffer* sample = engine.current_sample;
  if (!sample || sample->frame_count < 512) return;

  GrainVoice* voice = nullptr;
  for (GrainVoice& v : engine.voices) {
    if (!v.active) {
      voice = &v;
      break;
    }
  }
  // A new grain never steals a playing one; no draw is made either.
  if (!voice) return;

  const float* p = engine.param_values;
  const uint32_t x0 = rng_next(engine.rng_state);
  const uint32_t x1 = rng_next(x0);
  float size = p[PARAM_SIZE];
  double position;
  float pitch;
  float pan;
  float amp;
  int window;
  bool backwards = false;
  double grain_rate;

  if (engine.scene_index == SCENE_PULSE) {
    // Bursts reach here with step -1 as well: index the pattern modulo 8 from below.
    const int slot = static_cast<int>(((step % 8) + 8) % 8);
    const int64_t division = engine.step_division > 0 ? engine.step_division : 1;
    const float accent = step % division == 0 ? 2.0f : 1.24f;
    const float side = (step & 1) ? 0.6f : -0.6f;
    const uint32_t x2 = rng_next(x1);
    engine.rng_state = x2;
    const float t = p[PARAM_SPEED] * 120.0f;
    const float beats_per_second =
        engine.clock_tempo > 0.0 ? static_cast<float>(engine.clock_tempo / 60.0)
                                 : (t < 40.0f ? 0.6666667f : fminf(t, 240.0f) / 60.0f);
    position = engine.play_head +
               0.5 * static_cast<double>(p[PARAM_SCATTER]) * engine.pattern_offset[slot];
    pan = p[PARAM_WIDTH] * 0.15f * (2.0f * rng_uniform(x2) - 1.0f) + p[PARAM_WIDTH] * side;
    pitch = p[PARAM_PITCH] + engine.pattern_pitch[slot];
    amp = accent;
    window = WINDOW_PLUCK;
    grain_rate = static_cast<double>(beats_per_second) * static_cast<double>(division);
  } else {
    const float jitter = p[PARAM_JITTER];
    const uint32_t x2 = rng_next(x1);
    engine.rng_state = x2;
    position = engine.play_head + 0.5 * static_cast<double>(p[PARAM_SCATTER]) *
                                      (2.0 * static_cast<double>(rng_uniform(x1)) - 1.0);
    pitch = p[PARAM_PITCH] + jitter * jitter * 0.6f * (2.0f * rng_uniform(x2) - 1.0f);
    pan = (0.4f + 0.6f * p[PARAM_SCATTER]) * p[PARAM_WIDTH] * (2.0f * rng_uniform(x0) - 1.0f);
    amp = 1.0f;
    window = WINDOW_HANN;
    grain_rate = p[PARAM_DENSITY];

    switch (engine.scene_index) {
      case SCENE_CLOUD: {
        const uint32_t x3 = rng_next(x2);
        size *= 0.8f + 0.4f * rng_uniform(x3);
        engine.rng_state = x3;
        break;
      }
      case SCENE_DUST: {
        const uint32_t x3 = rng_next(x2);
        const uint32_t x4 = rng_next(x3);
        const uint32_t x5 = rng_next(x4);
        const uint32_t x6 = rng_next(x5);
        const uint32_t x7 = rng_next(x6);
        const uint32_t x8 = rng_next(x7);
        const float r3 = rng_uniform(x3);
        if (r3 < 0.1f + 0.35f * jitter) {
          pitch += 12.0f;
        } else if (r3 > 0.9f) {
          pitch -= 12.0f;
        }
        window = rng_uniform(x5) < 0.5f ? WINDOW_GAUSS : WINDOW_PLUCK;
        size *= 0.5f + rng_uniform(x4);
        amp = 1.8f * (0.25f + 0.75f * rng_uniform(x6) * rng_uniform(x7));
        backwards = rng_uniform(x8) < 0.3f;
        engine.rng_state = x8;
        break;
      }
      case SCENE_TAPE: {
        const uint32_t x3 = rng_next(x2);
        size *= 0.9f + 0.2f * rng_uniform(x3);
        window = WINDOW_PLATEAU;
        engine.rng_state = x3;
        break;
      }
      case SCENE_BLOOM: {
        const uint32_t x3 = rng_next(x2);
        // Limited before the cast, so a DRIFT outside its range cannot index past the chord.
        const float chord = (4.0f * p[PARAM_DRIFT] + 3.0f) * rng_uniform(x3);
        const int k = chord >= 6.0f ? 6 : (chord > 0.0f ? static_cast<int>(chord) : 0);
        pitch += BLOOM_CHORD[k];
        const uint32_t x4 = rng_next(x3);
        size *= 0.85f + 0.3f * rng_uniform(x4);
        amp = 0.55f + 0.45f * (0.5f + 0.5f * sinf(engine.lfo_phase[1]));
        window = WINDOW_SWELL;
        engine.rng_state = x4;
        break;
      }
      case SCENE_DRIFT: {
        const float drift = p[PARAM_DRIFT];
        const float lfo = engine.lfo_phase[0];
        pitch += 0.4f * drift * sinf(lfo);
        size *= 1.0f + 0.4f * drift * sinf(0.7f * lfo + 1.0f);
        const uint32_t x3 = rng_next(x2);
        pan = p[PARAM_WIDTH] * sinf(1.5f * rng_uniform(x3) + 1.3f * lfo);
        pan = fminf(fmaxf(pan, -1.0f), 1.0f);
        window = WINDOW_GAUSS;
        engine.rng_state = x3;
        break;
      }
      default:
        break;
    }
  }

  if (note) pitch += transpose;  // the scene's own offsets ride on the note

  if (burst) {
    window = WINDOW_HANN;
    size *= 1.5f;
    pitch += 12.0f;
    amp *= 2.1f;
    backwards = false;
  }

  size = fminf(fmaxf(size, 4.0f), 2000.0f);
  int32_t length = static_cast<int32_t>(static_cast<double>(size) * 44100.0 / 1000.0);

  const double frames = sample->frame_count;
  // pow, not exp2: glibc's exp2 gives x86-64 and aarch64 different last bits for about 1 in
  // 2000 pitches, pow(2, x) the same ones.
  const double ratio = pow(2.0, static_cast<double>(pitch) / 12.0) * sample->sample_rate / 44100.0;
  // The margin leaves room for the TAPE speed wobble.
  const double reach = fabs(ratio) * 1.03;
  if (reach * length > frames - 8.0) length = static_cast<int32_t>((frames - 8.0) / reach);
  if (length < 32) return;

  const double total = reach * length;
  double start = (position - floor(position)) * frames - total / 2.0;
  start = fmax(start, 1.0);
  start = fmin(start, frames - total - 3.0);

  const double overlap = grain_rate * static_cast<double>(size) / 1000.0;
  double norm = overlap >= 1.0 ? 0.8 / sqrt(overlap) : 0.8 * pow(fmax(overlap, 0.05), -0.4);
  if (norm > 2.0) norm = 2.0;

  pan = fminf(fmaxf(pan, -1.0f), 1.0f);

  voice->active = 1;
  voice->start_offset = frame_offset;
  voice->length = length;
  voice->age = 0;
  voice->window = window;
  voice->burst = burst;
  voice->position = backwards ? start + total : start;
  voice->increment = backwards ? -ratio : ratio;
  voice->gain_left = cosf((pan + 1.0f) * QUARTER_PI);
  voice->gain_right = sinf((pan + 1.0f) * QUARTER_PI);
  // A note's grains follow its velocity, not the drone's gate.
  voice->amplitude =
      static_cast<float>(amp * norm) * (burst ? 1.0f : (note ? velocity : engine.gate_level));
  voice->pan = pan;
  voice->pitch = pitch;
}

namespace {

// The read position of a voice within a block is a 32.32 fixed-point frame
// number: frame P >> 32, fraction the low 32 bits. Frame i of the block reads
// at P_s + round(increment x 2^32 x (S_i - S_s)) (to nearest, ties to even), where S is the block's
// running sum of rate factors (S_0 = 0, S_{i+1} = S_i + rate[i], in double)
// and s the voice's first frame: one multiply per frame and no chain of
// additions, so an in-order core never waits on the previous frame. The
// envelope index is age x ceil(2^43 / length) >> 32, at most 2048 for every
// age below the length. Between blocks the
// position is kept in `position` as a double.
constexpr double FIXED_ONE = 4294967296.0;             // 2^32
constexpr double FIXED_INV = 1.0 / 4294967296.0;       // exact
// 2^51 (half a million frames): beyond it the grain has left, and below it the
// rounding trick of round_offset holds.
constexpr double OFFSET_LIMIT = 2251799813685248.0;
// Frames from 2^30 on are out of the reader's reach, so P + offset never overflows.
constexpr int64_t FRAME_REACH = int64_t{1} << 30;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "lane halves assume little endian");

using F64X2 = double __attribute__((vector_size(16)));
using I64X2 = int64_t __attribute__((vector_size(16)));
using U32X4 = uint32_t __attribute__((vector_size(16)));

// x rounded to the nearest integer, ties to even, for |x| < 2^51: added to
// 1.5 x 2^52 the sum's last bit is the unit, and the bit patterns differ by
// the integer. Plain IEEE arithmetic, so every processor agrees, and it stays
// in vector lanes where SSE2 has no conversion to 64-bit integers.
constexpr double ROUNDER = 6755399441055744.0;  // 1.5 x 2^52

inline int64_t round_offset(double x) {
#if defined(__aarch64__)
  return vcvtnd_s64_f64(x);  // the same integer in one instruction
#endif
  const double sum = x + ROUNDER;
  int64_t a, b;
  memcpy(&a, &sum, sizeof a);
  memcpy(&b, &ROUNDER, sizeof b);
  return a - b;
}

// The fraction as a float: its top 24 bits, exactly.
inline float fraction_of(int64_t p) {
  return static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(p) >> 8)) *
         (1.0f / 16777216.0f);
}

// One block's rate sums, shared by every voice.
struct RateSums {
  double sum[BLOCK_FRAMES + 1];
  double lowest, highest;  // over the whole block
  bool finite;
};

struct VoiceRun {
  const float* left;
  const float* right;
  const float* table;
  int64_t start;       // P_s
  double step;         // increment x 2^32
  uint64_t window_step;
  uint64_t window;     // age x window_step
  float left_gain, right_gain;
};

using U64X2 = uint64_t __attribute__((vector_size(16)));

// The read positions base + round(x) of two frames. base is the start P_s
// where a conversion rounds (aarch64), else P_s less the rounder's bits, so
// that one addition (modulo 2^64) both removes them and adds the start.
inline U64X2 position_base(int64_t start) {
#if defined(__aarch64__)
  const uint64_t b = static_cast<uint64_t>(start);
#else
  uint64_t rounder;
  memcpy(&rounder, &ROUNDER, sizeof rounder);
  const uint64_t b = static_cast<uint64_t>(start) - rounder;
#endif
  return U64X2{b, b};
}

inline I64X2 positions_of(F64X2 x, U64X2 base) {
#if defined(__aarch64__)
  return (I64X2)(base + (U64X2)vcvtnq_s64_f64(x));
#else
  return (I64X2)(base + (U64X2)(x + ROUNDER));
#endif
}

#if defined(__aarch64__)
inline const float* at_bytes(const float* src, uint32_t offset) {
  return reinterpret_cast<const float*>(reinterpret_cast<const char*>(src) + offset);
}
#endif

// The frame numbers (the positions' high words, each below 2^30, so their
// byte offsets fit 32 bits) of a step's four frames, as the gathers take them.
struct StepFrames {
#if defined(__SSE2__) && !defined(__aarch64__)
  // SSE2 has no lane extraction to a general register but the lowest: the
  // positions are stored and the high words loaded back (forwarded from the
  // stores), which also spares the split into high words.
  uint32_t words[8];
#else
  U32X4 at;
#endif
};

inline void step_frames(I64X2 p01, I64X2 p23, StepFrames& f) {
#if defined(__SSE2__) && !defined(__aarch64__)
  memcpy(f.words, &p01, sizeof p01);
  memcpy(f.words + 4, &p23, sizeof p23);
  asm("" : "+m"(f.words));
#else
  const U32X4 h01 = (U32X4)p01, h23 = (U32X4)p23;
#if defined(__clang__)
  f.at = __builtin_shufflevector(h01, h23, 1, 3, 5, 7);
#else
  f.at = __builtin_shuffle(h01, h23, U32X4{1, 3, 5, 7});
#endif
#endif
}

// The pairs at the step's four frames of src, split into firsts and seconds.
inline void gather_pairs(const float* src, const StepFrames& f, F32X4& a, F32X4& b) {
#if defined(__aarch64__)
  // Byte offsets go straight into the loads' addresses. Two frames' pairs to
  // a register each, then split.
  const U32X4 bytes = f.at << 2;
  const float32x4_t q01 = vcombine_f32(vld1_f32(at_bytes(src, bytes[0])), vld1_f32(at_bytes(src, bytes[1])));
  const float32x4_t q23 = vcombine_f32(vld1_f32(at_bytes(src, bytes[2])), vld1_f32(at_bytes(src, bytes[3])));
  a = vuzp1q_f32(q01, q23);
  b = vuzp2q_f32(q01, q23);
#elif defined(__SSE2__)
  const uint32_t* k = f.words;
  __m128 q01 = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(src + k[1]));
  q01 = _mm_loadh_pi(q01, reinterpret_cast<const __m64*>(src + k[3]));
  __m128 q23 = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(src + k[5]));
  q23 = _mm_loadh_pi(q23, reinterpret_cast<const __m64*>(src + k[7]));
  a = _mm_shuffle_ps(q01, q23, _MM_SHUFFLE(2, 0, 2, 0));
  b = _mm_shuffle_ps(q01, q23, _MM_SHUFFLE(3, 1, 3, 1));
#else
  const float* p0 = src + f.at[0];
  const float* p1 = src + f.at[1];
  const float* p2 = src + f.at[2];
  const float* p3 = src + f.at[3];
  a = F32X4{p0[0], p1[0], p2[0], p3[0]};
  b = F32X4{p0[1], p1[1], p2[1], p3[1]};
#endif
}

// p[0] and p[1] each in every lane: on SSE2 one load for both.
inline void splat_pair(const float* p, I32X4& first, I32X4& second) {
#if defined(__SSE2__) && !defined(__aarch64__)
  const __m128i both = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  first = (I32X4)_mm_shuffle_epi32(both, _MM_SHUFFLE(0, 0, 0, 0));
  second = (I32X4)_mm_shuffle_epi32(both, _MM_SHUFFLE(1, 1, 1, 1));
#elif defined(__aarch64__)
  // One load that fills every lane.
  first = (I32X4)vld1q_dup_f32(p);
  second = (I32X4)vld1q_dup_f32(p + 1);
#else
  first = (I32X4)splat(p[0]);
  second = (I32X4)splat(p[1]);
#endif
}

// The fractions' top 24 bits as floats, exactly.
inline F32X4 fractions_of(U32X4 low) {
#if defined(__aarch64__)
  return vcvtq_n_f32_u32(low >> 8, 24);
#else
  return __builtin_convertvector((I32X4)(low >> 8), F32X4) * (1.0f / 16777216.0f);
#endif
}

// One frame read at p with envelope value e, added into the mix.
inline void mix_frame(const VoiceRun& run, bool mono, int64_t p, float e, float* mix_left,
                      float* mix_right) {
  const int64_t k = p >> 32;
  const float f = fraction_of(p);
  const float l0 = run.left[k];
  const float l = l0 + f * (run.left[k + 1] - l0);
  float r = l;
  if (!mono) {
    const float r0 = run.right[k];
    r = r0 + f * (run.right[k + 1] - r0);
  }
  *mix_left += l * e * run.left_gain;
  *mix_right += r * e * run.right_gain;
}

// Frames [i, end) of a voice whose every read position this block is known to
// lie inside the sound. r holds S_j - S_s for each frame j. PAIR: four frames
// move the envelope index by at most one, so one two-entry load and a carry
// test give the four envelope values.
template <bool MONO, bool PAIR>
__attribute__((always_inline)) inline void render_inside(const VoiceRun run, const double* __restrict r, float* __restrict mix_left,
                   float* __restrict mix_right, int i, int end) {
  const float* __restrict table = run.table;
  const int64_t start = run.start;
  const double step = run.step;
  const uint64_t window_step = run.window_step;
  uint64_t window = run.window;
  const float left_gain = run.left_gain, right_gain = run.right_gain;
  const F64X2 steps = {step, step};
  const U64X2 base = position_base(start);
  const uint32_t ws = static_cast<uint32_t>(window_step);
  // Lane j of a step carries into the next envelope entry when the first
  // frame's low word w plus j x ws wraps, that is when w > 2^32 - 1 - j x ws
  // (never for lane 0). Both sides less 2^31, so that a signed comparison
  // (all SSE2 has) orders them as unsigned.
  const uint32_t w0 = static_cast<uint32_t>(window) ^ 0x80000000u;
  I32X4 lead = (I32X4)U32X4{w0, w0, w0, w0};
  const I32X4 lead_step = (I32X4)U32X4{4 * ws, 4 * ws, 4 * ws, 4 * ws};
  const I32X4 wraps = (I32X4)(U32X4{0xFFFFFFFFu, 0xFFFFFFFFu - ws, 0xFFFFFFFFu - 2 * ws,
                                    0xFFFFFFFFu - 3 * ws} ^ 0x80000000u);
  for (; i + 4 <= end; i += 4) {
    F64X2 r01, r23;
    memcpy(&r01, r + i, sizeof r01);
    memcpy(&r23, r + i + 2, sizeof r23);
    const I64X2 p01 = positions_of(r01 * steps, base);
    const I64X2 p23 = positions_of(r23 * steps, base);
    const U32X4 h01 = (U32X4)p01, h23 = (U32X4)p23;
#if defined(__clang__)
    const U32X4 low = __builtin_shufflevector(h01, h23, 0, 2, 4, 6);
#else
    const U32X4 low = __builtin_shuffle(h01, h23, U32X4{0, 2, 4, 6});
#endif
    StepFrames frames;
    step_frames(p01, p23, frames);
    const F32X4 f = fractions_of(low);

    F32X4 e;
    if (PAIR) {
      // A lane whose low word wrapped below the first lane's has moved on by one entry.
      const float* at = table + (window >> 32);
      const I32X4 carry = lead > wraps;
      lead = (I32X4)((U32X4)lead + (U32X4)lead_step);
      I32X4 now, next;
      splat_pair(at, now, next);
      e = (F32X4)((now & ~carry) | (next & carry));
    } else {
      const uint64_t w1 = window + window_step, w2 = w1 + window_step, w3 = w2 + window_step;
      e = F32X4{table[window >> 32], table[w1 >> 32], table[w2 >> 32], table[w3 >> 32]};
    }
    window += 4 * window_step;

    F32X4 a, b;
    gather_pairs(run.left, frames, a, b);
    const F32X4 l = (a + f * (b - a)) * e;
    F32X4 rr = l;
    if (!MONO) {
      gather_pairs(run.right, frames, a, b);
      rr = (a + f * (b - a)) * e;
    }
    store4(mix_left + i, load4(mix_left + i) + l * left_gain);
    store4(mix_right + i, load4(mix_right + i) + rr * right_gain);
  }
  for (; i < end; ++i) {
    mix_frame(run, MONO, start + round_offset(r[i] * step), table[window >> 32], mix_left + i,
              mix_right + i);
    window += window_step;
  }
}

#if defined(__x86_64__)
// The pairs at eight frames of src, whose numbers are the odd words, split
// into firsts and seconds. The processor's own gathers were slower here.
__attribute__((target("avx2"), always_inline)) inline void gather_pairs8(const float* src,
                                                                         const uint32_t* words,
                                                                         __m256& a, __m256& b) {
  const auto pair = [src](__m128 into, const uint32_t k, bool high) {
    const __m64* at = reinterpret_cast<const __m64*>(src + k);
    return high ? _mm_loadh_pi(into, at) : _mm_loadl_pi(into, at);
  };
  const __m128 zero = _mm_setzero_ps();
  const __m128 q01 = pair(pair(zero, words[1], false), words[3], true);
  const __m128 q23 = pair(pair(zero, words[5], false), words[7], true);
  const __m128 q45 = pair(pair(zero, words[9], false), words[11], true);
  const __m128 q67 = pair(pair(zero, words[13], false), words[15], true);
  const __m256 x = _mm256_set_m128(q45, q01), y = _mm256_set_m128(q67, q23);
  a = _mm256_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0));
  b = _mm256_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1));
}

// render_inside with PAIR, eight frames a step in AVX2: every lane does the
// operation the four-frame step does on the same frame, so the mix is the
// same to the bit. The last frames of the run (fewer than eight) go to
// render_inside.
template <bool MONO>
__attribute__((target("avx2"))) void render_inside_avx2(VoiceRun run, const double* __restrict r,
                                                        float* __restrict mix_left,
                                                        float* __restrict mix_right, int i,
                                                        int end) {
  const float* __restrict table = run.table;
  const uint64_t window_step = run.window_step;
  uint64_t window = run.window;
  uint64_t rounder_bits;
  memcpy(&rounder_bits, &ROUNDER, sizeof rounder_bits);
  const __m256d steps = _mm256_set1_pd(run.step);
  const __m256d rounder = _mm256_set1_pd(ROUNDER);
  const __m256i base =
      _mm256_set1_epi64x(static_cast<long long>(static_cast<uint64_t>(run.start) - rounder_bits));
  const __m256 left_gain = _mm256_set1_ps(run.left_gain);
  const __m256 right_gain = _mm256_set1_ps(run.right_gain);
  const __m256 unit = _mm256_set1_ps(1.0f / 16777216.0f);
  // The carry test of render_inside, for two groups of four lanes: the
  // second group's first frame is four steps on.
  const uint32_t ws = static_cast<uint32_t>(window_step);
  const uint32_t w0 = static_cast<uint32_t>(window) ^ 0x80000000u;
  const uint32_t w4 = w0 + 4 * ws;
  __m256i lead = _mm256_setr_epi32(static_cast<int>(w0), static_cast<int>(w0),
                                   static_cast<int>(w0), static_cast<int>(w0),
                                   static_cast<int>(w4), static_cast<int>(w4),
                                   static_cast<int>(w4), static_cast<int>(w4));
  const __m256i lead_step = _mm256_set1_epi32(static_cast<int>(8 * ws));
  const __m128i wraps4 = _mm_setr_epi32(static_cast<int>(0xFFFFFFFFu ^ 0x80000000u),
                                        static_cast<int>((0xFFFFFFFFu - ws) ^ 0x80000000u),
                                        static_cast<int>((0xFFFFFFFFu - 2 * ws) ^ 0x80000000u),
                                        static_cast<int>((0xFFFFFFFFu - 3 * ws) ^ 0x80000000u));
  const __m256i wraps = _mm256_set_m128i(wraps4, wraps4);
  for (; i + 8 <= end; i += 8) {
    const __m256d x03 = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(r + i), steps), rounder);
    const __m256d x47 = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(r + i + 4), steps), rounder);
    const __m256 p03 = _mm256_castsi256_ps(_mm256_add_epi64(_mm256_castpd_si256(x03), base));
    const __m256 p47 = _mm256_castsi256_ps(_mm256_add_epi64(_mm256_castpd_si256(x47), base));
    // Stored and read back as words, as render_inside does on SSE2: eight
    // lane extractions would cost more than the forwarded loads.
    uint32_t words[16];
    memcpy(words, &p03, sizeof p03);
    memcpy(words + 8, &p47, sizeof p47);
    asm("" : "+m"(words));
    const __m256i low = _mm256_permute4x64_epi64(
        _mm256_castps_si256(_mm256_shuffle_ps(p03, p47, _MM_SHUFFLE(2, 0, 2, 0))),
        _MM_SHUFFLE(3, 1, 2, 0));
    const __m256 f = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(low, 8)), unit);

    // Envelope entries at the first frame of each group of four, and the next.
    const uint64_t w4_full = window + 4 * window_step;
    const __m128i at0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + (window >> 32)));
    const __m128i at4 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + (w4_full >> 32)));
    const __m256i pairs = _mm256_set_m128i(at4, at0);
    const __m256i now = _mm256_shuffle_epi32(pairs, _MM_SHUFFLE(0, 0, 0, 0));
    const __m256i next = _mm256_shuffle_epi32(pairs, _MM_SHUFFLE(1, 1, 1, 1));
    const __m256i carry = _mm256_cmpgt_epi32(lead, wraps);
    lead = _mm256_add_epi32(lead, lead_step);
    const __m256 e = _mm256_castsi256_ps(_mm256_blendv_epi8(now, next, carry));
    window += 8 * window_step;

    __m256 a, b;
    gather_pairs8(run.left, words, a, b);
    const __m256 l = _mm256_mul_ps(_mm256_add_ps(a, _mm256_mul_ps(f, _mm256_sub_ps(b, a))), e);
    __m256 rr = l;
    if (!MONO) {
      gather_pairs8(run.right, words, a, b);
      rr = _mm256_mul_ps(_mm256_add_ps(a, _mm256_mul_ps(f, _mm256_sub_ps(b, a))), e);
    }
    _mm256_storeu_ps(mix_left + i,
                     _mm256_add_ps(_mm256_loadu_ps(mix_left + i), _mm256_mul_ps(l, left_gain)));
    _mm256_storeu_ps(mix_right + i,
                     _mm256_add_ps(_mm256_loadu_ps(mix_right + i), _mm256_mul_ps(rr, right_gain)));
  }
  run.window = window;
  render_inside<MONO, true>(run, r, mix_left, mix_right, i, end);
}
#endif

// The read position of frame j (r = S_j - S_s), or false once it has left the
// sound: an offset beyond 2^51 or not a number, or a frame outside 0..reach - 1.
inline bool position_at(const VoiceRun& run, double r, int64_t reach, int64_t& p) {
  const double x = r * run.step;
  if (!(x > -OFFSET_LIMIT && x < OFFSET_LIMIT)) return false;
  p = run.start + round_offset(x);
  return p >= 0 && (p >> 32) < reach;
}

// Frame by frame with every test, for the voices near an end of the sound;
// returns the frame at which the grain left it, or end.
int render_checked(const VoiceRun& run, const double* r, int64_t reach, bool mono,
                   float* mix_left, float* mix_right, int i, int end) {
  uint64_t window = run.window;
  for (; i < end; ++i) {
    int64_t p;
    if (!position_at(run, r[i], reach, p)) return i;
    mix_frame(run, mono, p, run.table[window >> 32], mix_left + i, mix_right + i);
    window += run.window_step;
  }
  return end;
}

// Every voice for one block; AVX2 runs the inside stretches eight frames a
// step. On x86-64 inlined whole into each copy, so the AVX2 one is AVX2
// throughout (an eighth faster); on ARM forcing it costs the inner loops a
// register.
#if defined(__x86_64__)
#define VOICES_INLINE __attribute__((always_inline)) inline
#else
#define VOICES_INLINE
#endif
template <bool AVX2>
VOICES_INLINE void render_voices(EngineState& engine, const float* rate, float* mix_left,
                                 float* mix_right, int n) {
  const SampleBuffer* sample = engine.current_sample;
  if (!sample) {
    engine.active_voices = 0;
    return;
  }
  if (n > BLOCK_FRAMES) n = BLOCK_FRAMES;
  RateSums sums;
  sums.sum[0] = 0.0;
  for (int i = 0; i < n; ++i) sums.sum[i + 1] = sums.sum[i] + static_cast<double>(rate[i]);
  sums.lowest = sums.highest = 0.0;
  sums.finite = true;
  for (int i = 1; i <= n; ++i) {
    const double v = sums.sum[i];
    sums.finite = sums.finite && v - v == 0.0;  // false for infinities and NaN
    sums.lowest = v < sums.lowest ? v : sums.lowest;
    sums.highest = v > sums.highest ? v : sums.highest;
  }
  const bool mono = sample->left == sample->right;
  const int64_t last = static_cast<int64_t>(sample->frame_count) - 1;
  const int64_t reach = last < FRAME_REACH ? last : FRAME_REACH;
  const double top = static_cast<double>(reach);
  int32_t counted = 0;
  double shifted[BLOCK_FRAMES + 1];

  for (GrainVoice& voice : engine.voices) {
    if (!voice.active) continue;
    ++counted;
    const int s = voice.start_offset;
    voice.start_offset = 0;
    if (s >= n) continue;
    const int remaining = voice.length - voice.age;
    const int end = remaining < n - s ? s + remaining : n;
    if (end <= s) {
      if (voice.age >= voice.length) voice.active = 0;
      continue;
    }

    VoiceRun run;
    run.left = sample->left;
    run.right = sample->right;
    run.table = GrainWindows[voice.window];
    run.left_gain = voice.gain_left * voice.amplitude;
    run.right_gain = voice.amplitude * voice.gain_right;
    run.step = voice.increment * FIXED_ONE;
    const uint64_t length = voice.length > 0 ? static_cast<uint64_t>(voice.length) : 1;
    if (voice.window_step == 0 || voice.window_step_of != voice.length) {
      voice.window_step = ((uint64_t{1} << 43) + length - 1) / length;
      voice.window_step_of = voice.length;
    }
    run.window_step = voice.window_step;
    run.window = static_cast<uint64_t>(voice.age > 0 ? voice.age : 0) * run.window_step;

    // The position of the block's first frame must lie inside, or the grain ends here.
    if (!(voice.position >= 0.0 && voice.position < top)) {
      voice.age = voice.length;
      voice.active = 0;
      continue;
    }
    run.start = static_cast<int64_t>(voice.position * FIXED_ONE);

    const double* r = sums.sum;
    double base = 0.0;
    if (s > 0) {
      base = sums.sum[s];
      for (int i = s; i <= end; ++i) shifted[i] = sums.sum[i] - base;
      r = shifted;
    }
    // Offsets only grow with S (or only fall, going backwards), so the two
    // extremes of the block bound every frame's read position.
    bool inside = false;
    if (sums.finite) {
      const double a = (sums.lowest - base) * run.step, b = (sums.highest - base) * run.step;
      const double lo = a < b ? a : b, hi = a < b ? b : a;
      if (lo > -OFFSET_LIMIT && hi < OFFSET_LIMIT) {
        const int64_t p_lo = run.start + round_offset(lo);
        const int64_t p_hi = run.start + round_offset(hi);
        inside = p_lo >= 0 && (p_hi >> 32) < reach;
      }
    }
    int stop;
    if (inside) {
      // Every index of the grain's envelope stays below the last entry, and
      // four frames move it by at most one.
      const bool pair = (length - 1) * run.window_step < (uint64_t{2048} << 32) &&
                        run.window_step < (uint64_t{1} << 32) / 3;
#if defined(__x86_64__)
      if (AVX2 && pair) {
        if (mono)
          render_inside_avx2<true>(run, r, mix_left, mix_right, s, end);
        else
          render_inside_avx2<false>(run, r, mix_left, mix_right, s, end);
      } else
#endif
      if (mono) {
        if (pair)
          render_inside<true, true>(run, r, mix_left, mix_right, s, end);
        else
          render_inside<true, false>(run, r, mix_left, mix_right, s, end);
      } else if (pair) {
        render_inside<false, true>(run, r, mix_left, mix_right, s, end);
      } else {
        render_inside<false, false>(run, r, mix_left, mix_right, s, end);
      }
      stop = end;
    } else {
      stop = render_checked(run, r, reach, mono, mix_left, mix_right, s, end);
    }
    voice.age += stop - s;
    if (stop < end) {
      voice.age = voice.length;  // left the sound: the grain ends here
    } else {
      // Where the next block starts; outside, it ends the grain there.
      const double x = r[end] * run.step;
      voice.position = x > -OFFSET_LIMIT && x < OFFSET_LIMIT
                           ? static_cast<double>(run.start + round_offset(x)) * FIXED_INV
                           : NAN;
    }
    if (voice.age >= voice.length) voice.active = 0;
  }
  engine.active_voices = counted;
}

void render_base(EngineState& engine, const float* rate, float* mix_left, float* mix_right,
                 int n) {
  render_voices<false>(engine, rate, mix_left, mix_right, n);
}

#if defined(__x86_64__)
// The base copy with eight-frame steps and AVX2's three-operand encoding; no
// fused multiply-adds (contraction is off), so every bit is the same.
__attribute__((target("avx2"))) void render_avx2(EngineState& engine, const float* rate,
                                                 float* mix_left, float* mix_right, int n) {
  render_voices<true>(engine, rate, mix_left, mix_right, n);
}

bool cpu_has_avx2() {
  __builtin_cpu_init();  // may run before the constructor that fills the answer
  return __builtin_cpu_supports("avx2");
}

// Read once at start-up, so the audio callback only tests a flag.
const bool HAS_AVX2 = cpu_has_avx2();
#else
const bool HAS_AVX2 = false;
#endif

}  // namespace

bool grains_code_available(GrainCode code) {
  return code == GRAIN_CODE_BASE || (code == GRAIN_CODE_AVX2 && HAS_AVX2);
}

void grains_render_with(GrainCode code, EngineState& engine, const float* rate, float* mix_left,
                        float* mix_right, int n) {
#if defined(__x86_64__)
  if (code == GRAIN_CODE_AVX2 && HAS_AVX2) {
    render_avx2(engine, rate, mix_left, mix_right, n);
    return;
  }
#endif
  (void)code;
  render_base(engine, rate, mix_left, mix_right, n);
}

void grains_render(EngineState& engine, const float* rate, float* mix_left, float* mix_right,
                   int n) {
  grains_render_with(HAS_AVX2 ? GRAIN_CODE_AVX2 : GRAIN_CODE_BASE, engine, rate, mix_left,
                     mix_right, n);
}
