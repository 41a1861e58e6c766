#include "engine/grains.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "engine/lanes.h"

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

// Lane-wise vectors: every lane does the same IEEE operation the scalar loop
// does, so four frames at once give the very same samples.
using F32X2 = float __attribute__((vector_size(8)));
using F64X2 = double __attribute__((vector_size(16)));
using I32X2 = int32_t __attribute__((vector_size(8)));

// Four frames whose read positions p and envelope indexes w are known to lie
// inside the sound and the table. The source pair k, k + 1 is one 8-byte load.
// Each index is truncated straight from its scalar, which costs less than
// taking it out of a vector lane.
template <bool MONO>
inline void render_four(const float* __restrict src_left, const float* __restrict src_right,
                        const float* __restrict table, const double* p, const double* w,
                        float left_gain, float right_gain, float* __restrict mix_left,
                        float* __restrict mix_right) {
  // In 64 bits the truncation needs no widening on the way to an address; the
  // value is the 32-bit truncation, as every index here fits.
  const int64_t k0 = static_cast<int64_t>(p[0]), k1 = static_cast<int64_t>(p[1]);
  const int64_t k2 = static_cast<int64_t>(p[2]), k3 = static_cast<int64_t>(p[3]);
  const F32X4 e = {table[static_cast<int64_t>(w[0])], table[static_cast<int64_t>(w[1])],
                   table[static_cast<int64_t>(w[2])], table[static_cast<int64_t>(w[3])]};
  const F64X2 pa = {p[0], p[1]};
  const F64X2 pb = {p[2], p[3]};
  const F64X2 da = pa - __builtin_convertvector(__builtin_convertvector(pa, I32X2), F64X2);
  const F64X2 db = pb - __builtin_convertvector(__builtin_convertvector(pb, I32X2), F64X2);
  const F32X4 f = {static_cast<float>(da[0]), static_cast<float>(da[1]), static_cast<float>(db[0]),
                   static_cast<float>(db[1])};

  F32X2 q0, q1, q2, q3;
  memcpy(&q0, src_left + k0, sizeof q0);
  memcpy(&q1, src_left + k1, sizeof q1);
  memcpy(&q2, src_left + k2, sizeof q2);
  memcpy(&q3, src_left + k3, sizeof q3);
  F32X4 q01 = {q0[0], q0[1], q1[0], q1[1]};
  F32X4 q23 = {q2[0], q2[1], q3[0], q3[1]};
  F32X4 a = shuffle4<0, 2, 4, 6>(q01, q23);
  F32X4 b = shuffle4<1, 3, 5, 7>(q01, q23);
  const F32X4 l = a + f * (b - a);
  F32X4 r = l;
  if (!MONO) {
    memcpy(&q0, src_right + k0, sizeof q0);
    memcpy(&q1, src_right + k1, sizeof q1);
    memcpy(&q2, src_right + k2, sizeof q2);
    memcpy(&q3, src_right + k3, sizeof q3);
    q01 = F32X4{q0[0], q0[1], q1[0], q1[1]};
    q23 = F32X4{q2[0], q2[1], q3[0], q3[1]};
    a = shuffle4<0, 2, 4, 6>(q01, q23);
    b = shuffle4<1, 3, 5, 7>(q01, q23);
    r = a + f * (b - a);
  }
  F32X4 out_left, out_right;
  memcpy(&out_left, mix_left, sizeof out_left);
  memcpy(&out_right, mix_right, sizeof out_right);
  out_left += l * e * left_gain;
  out_right += r * e * right_gain;
  memcpy(mix_left, &out_left, sizeof out_left);
  memcpy(mix_right, &out_right, sizeof out_right);
}

// Frames from the block's first that the voice certainly plays inside the sound:
// its position moves at most |increment| x rate_bound per frame, plus a margin
// far above the rounding of each addition (positions stay below 2^31 there).
inline int frames_inside(double position, double increment, double rate_bound, double top,
                         int most) {
  const double step = fabs(increment) * rate_bound;
  const double per_frame = step + step * 1e-9 + 1e-4;
  const double ahead = position + 1.0, behind = top - position;
  const double room = ahead < behind ? ahead : behind;  // a NaN position gives NaN
  if (!(room > 0.0) || !(per_frame < 1e300)) return 0;  // NaN fails both
  if (room > (most + 1) * per_frame) return most;  // the usual case, without a division
  const double frames = room / per_frame - 1.0;
  if (!(frames > 0.0)) return 0;
  return frames >= most ? most : static_cast<int>(frames);
}

// One voice over frames [s, end) of the block; returns the frames it played, or
// -1 when its read position left the sound. With a unit rate the increment is
// added as it is (x * 1.0 is x exactly); a mono sound (one array for both
// sides) is read and interpolated once. FITS_32 (every read index fits in 32
// bits): frames known to stay inside go four at a time without the bounds test.
template <bool UNIT_RATE, bool MONO, bool FITS_32>
int render_voice(GrainVoice& voice, const float* __restrict src_left,
                 const float* __restrict src_right, int64_t last, const float* __restrict rate,
                 double rate_bound, float* __restrict mix_left, float* __restrict mix_right,
                 int s, int end) {
  double position = voice.position;
  const double increment = voice.increment;
  const double d = 2048.0 / voice.length;
  double w = d * voice.age;
  const float* __restrict table = GrainWindows[voice.window];
  const float left_gain = voice.gain_left * voice.amplitude;
  const float right_gain = voice.amplitude * voice.gain_right;
  int i = s;
  // trunc(position) lies in [0, last) exactly when position lies in (-1, last).
  const double top = static_cast<double>(last);
  if (FITS_32) {
    const int inside = frames_inside(position, increment, rate_bound, top, end - s);
    const int stop = s + inside;
    for (; i + 4 <= stop; i += 4) {
      // The same additions in the same order as frame by frame, kept in registers.
      double p[5], v[5];
      p[0] = position;
      v[0] = w;
      for (int j = 0; j < 4; ++j) {
        p[j + 1] = UNIT_RATE ? p[j] + increment : p[j] + increment * rate[i + j];
        v[j + 1] = v[j] + d;
      }
      position = p[4];
      w = v[4];
      render_four<MONO>(src_left, src_right, table, p, v, left_gain, right_gain, mix_left + i,
                        mix_right + i);
    }
  }
  // Tested in double before the conversion, so a position far outside (or not a
  // number) ends the grain instead of overflowing the integer.
  for (; i < end; ++i) {
    if (!(position > -1.0 && position < top)) {
      voice.position = position;
      return -1;  // left the sound: the grain ends here
    }
    const int64_t k = static_cast<int64_t>(position);
    const float f = static_cast<float>(position - static_cast<double>(k));
    const float l0 = src_left[k];
    const float l = l0 + f * (src_left[k + 1] - l0);
    float r = l;
    if (!MONO) {
      const float r0 = src_right[k];
      r = r0 + f * (src_right[k + 1] - r0);
    }
    const float e = table[static_cast<int>(w)];
    mix_left[i] += l * e * left_gain;
    mix_right[i] += r * e * right_gain;
    if (UNIT_RATE) {
      position += increment;
    } else {
      position += increment * rate[i];
    }
    w += d;
  }
  voice.position = position;
  return i - s;
}

using RenderFn = int (*)(GrainVoice&, const float*, const float*, int64_t, const float*, double,
                         float*, float*, int, int);
// By [unit rate][mono][indexes fit in 32 bits].
constexpr RenderFn RENDERERS[2][2][2] = {
    {{render_voice<false, false, false>, render_voice<false, false, true>},
     {render_voice<false, true, false>, render_voice<false, true, true>}},
    {{render_voice<true, false, false>, render_voice<true, false, true>},
     {render_voice<true, true, false>, render_voice<true, true, true>}},
};

}  // namespace

void grains_render(EngineState& engine, const float* rate, float* mix_left, float* mix_right,
                   int n) {
  const SampleBuffer* sample = engine.current_sample;
  if (!sample) {
    engine.active_voices = 0;
    return;
  }
  const float* src_left = sample->left;
  const float* src_right = sample->right;
  const int64_t last = static_cast<int64_t>(sample->frame_count) - 1;
  const bool mono = src_left == src_right;
  // The largest |rate| (infinite if any is not a number), and whether every
  // rate is exactly 1: four frames a step, as no order matters here.
  F32X4 bound = {0.0f, 0.0f, 0.0f, 0.0f};
  I32X4 off_unit = {0, 0, 0, 0}, not_number = off_unit;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    F32X4 r;
    memcpy(&r, rate + i, sizeof r);
    const F32X4 a = (F32X4)((I32X4)r & 0x7fffffff);
    bound = a > bound ? a : bound;
    not_number |= a != a;
    off_unit |= r != 1.0f;
  }
  float most = bound[0];
  bool any_nan = false, unit_rate = true;
  for (int j = 0; j < 4; ++j) {
    most = bound[j] > most ? bound[j] : most;
    any_nan = any_nan || not_number[j] != 0;
    unit_rate = unit_rate && off_unit[j] == 0;
  }
  for (; i < n; ++i) {
    const float a = fabsf(rate[i]);
    most = a > most ? a : most;
    any_nan = any_nan || a != a;
    unit_rate = unit_rate && rate[i] == 1.0f;
  }
  const double rate_bound = any_nan ? INFINITY : static_cast<double>(most);
  // Indexes that fit in 32 bits let two frames convert in one go.
  const RenderFn render = RENDERERS[unit_rate][mono][last <= INT32_MAX];
  int32_t counted = 0;

  for (GrainVoice& voice : engine.voices) {
    if (!voice.active) continue;
    ++counted;
    const int s = voice.start_offset;
    voice.start_offset = 0;
    if (s >= n) continue;

    const int remaining = voice.length - voice.age;
    const int end = remaining < n - s ? s + remaining : n;
    const int played =
        render(voice, src_left, src_right, last, rate, rate_bound, mix_left, mix_right, s, end);
    if (played < 0) {
      voice.age = voice.length;
    } else {
      voice.age += played;
    }
    if (voice.age >= voice.length) voice.active = 0;
  }
  engine.active_voices = counted;
}
