#pragma once

#include <cstdint>
#include <cstdlib>

#include "sources/sample_buffer.h"

// A silent sound built by hand with calloc, so these tests do not depend on
// the loader; the engine releases it the same way sample_buffer_free does. Two
// spare frames past the end, as the loader leaves them.
inline SampleBuffer* make_sound(uint32_t frames, int32_t rate = 44100, int32_t channels = 1) {
  auto* b = static_cast<SampleBuffer*>(calloc(1, sizeof(SampleBuffer)));
  b->frame_count = frames;
  b->sample_rate = rate;
  b->channels = channels;
  b->left = static_cast<float*>(calloc(frames + 2, sizeof(float)));
  b->right = channels >= 2 ? static_cast<float*>(calloc(frames + 2, sizeof(float))) : b->left;
  return b;
}
