#include "sources/levels.h"

#include <cmath>
#include <cstdint>

// Found with tools/levels.py --suggest, in two rounds from all gains 1: each
// sound's level (RMS after the first second of a 6 s render) against its
// scene's mean, averaged over the six scenes, taken away; the whole table then
// shifted so that the quietest sound (GLASS RAIN) keeps 0 dB.
const float BANK_SOUND_GAINS[BANK_SOUND_COUNT] = {
    0.7079458f,  // ORBIT, -3.0 dB
    0.6683439f,  // SATURN, -3.5 dB
    0.7413102f,  // CYBER, -2.6 dB
    0.724436f,   // SUB-32, -2.8 dB
    0.8222426f,  // GLASS BELL, -1.7 dB
    0.6456542f,  // CHOIR AH, -3.8 dB
    0.5688529f,  // CHOIR OO, -4.9 dB
    0.6531306f,  // DEEP DRONE, -3.7 dB
    1.0f,        // GLASS RAIN, +0.0 dB
    0.8035261f,  // BOWED METAL, -1.9 dB
    0.9660509f,  // OCEAN AIR, -0.3 dB
    0.5308844f,  // CRYSTAL, -5.5 dB
    0.3427678f,  // BREATH FLUTE, -9.3 dB
    0.7852356f,  // STAR DUST, -2.1 dB
};

namespace {
constexpr double GATE_ABSOLUTE = 1e-7;  // -70 dBFS, in power
constexpr double GATE_RELATIVE = 0.01;  // -20 dB under the mean of the blocks above that

// Mean power of frames [begin, end) over both channels (a mono sound counts its one twice).
double block_power(const SampleBuffer& buffer, uint32_t begin, uint32_t end) {
  double sum = 0.0;
  for (uint32_t i = begin; i < end; ++i) {
    const double l = buffer.left[i];
    const double r = buffer.right[i];
    sum += l * l + r * r;
  }
  return sum / (2.0 * (end - begin));
}

// Mean of the block powers above `gate`; the last, shorter block counts by its length.
// Returns 0 when none is above it.
double gated_mean(const SampleBuffer& buffer, uint32_t block, double gate) {
  double sum = 0.0;
  double frames = 0.0;
  for (uint32_t begin = 0; begin < buffer.frame_count; begin += block) {
    const uint32_t end = buffer.frame_count - begin < block ? buffer.frame_count : begin + block;
    const double power = block_power(buffer, begin, end);
    if (power > gate) {
      sum += power * (end - begin);
      frames += end - begin;
    }
  }
  return frames > 0.0 ? sum / frames : 0.0;
}
}  // namespace

float sound_loudness(const SampleBuffer& buffer) {
  if (buffer.frame_count == 0) return 0.0f;
  const int32_t rate = buffer.sample_rate > 10 ? buffer.sample_rate : 10;
  const uint32_t block = static_cast<uint32_t>(rate / 10);
  const double above_floor = gated_mean(buffer, block, GATE_ABSOLUTE);
  if (above_floor <= 0.0) return 0.0f;
  const double gate = above_floor * GATE_RELATIVE > GATE_ABSOLUTE ? above_floor * GATE_RELATIVE
                                                                  : GATE_ABSOLUTE;
  return static_cast<float>(sqrt(gated_mean(buffer, block, gate)));
}

float sound_peak(const SampleBuffer& buffer) {
  float peak = 0.0f;
  for (uint32_t i = 0; i < buffer.frame_count; ++i) {
    peak = fmaxf(peak, fabsf(buffer.left[i]));
    peak = fmaxf(peak, fabsf(buffer.right[i]));
  }
  return peak;
}

float user_sound_gain(const SampleBuffer& buffer) {
  const float loudness = sound_loudness(buffer);
  if (loudness <= 0.0f) return 1.0f;
  float gain = BANK_LOUDNESS / loudness;
  if (gain <= 1.0f) return gain;
  const float peak = sound_peak(buffer);
  if (gain > LEVEL_MAX_BOOST) gain = LEVEL_MAX_BOOST;
  if (peak * gain > LEVEL_PEAK_CEILING) {
    // A peak already over the ceiling is left where it is, not cut.
    if (peak >= LEVEL_PEAK_CEILING) return 1.0f;
    gain = LEVEL_PEAK_CEILING / peak;
    while (peak * gain > LEVEL_PEAK_CEILING) gain = nextafterf(gain, 0.0f);
  }
  return gain > 1.0f ? gain : 1.0f;
}

void sample_buffer_scale(SampleBuffer& buffer, float gain) {
  for (uint32_t i = 0; i < buffer.frame_count; ++i) buffer.left[i] *= gain;
  if (buffer.right != buffer.left) {
    for (uint32_t i = 0; i < buffer.frame_count; ++i) buffer.right[i] *= gain;
  }
}
