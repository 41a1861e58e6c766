#pragma once
// Layers, bottom first: sources, engine, controls, display, app; each includes only itself and those below.
#include <cstddef>
#include <cstdint>

// A sound in memory. Both arrays hold frame_count + 2 floats, the last two
// zero guards; for mono, right is the same array as left.
struct SampleBuffer {
  float* left;
  float* right;
  uint32_t frame_count;
  int32_t sample_rate;
  int32_t channels;
};

SampleBuffer* sample_buffer_create(uint32_t frame_count, int32_t sample_rate, int32_t channels);
void sample_buffer_free(SampleBuffer* buffer);

// Tests replace the allocator to see every allocation and release; null
// restores calloc and free.
using SampleAllocFn = void* (*)(size_t count, size_t size);
using SampleReleaseFn = void (*)(void* block);
void sample_buffer_set_allocator(SampleAllocFn alloc, SampleReleaseFn release);
