/*
 * Allocates and releases sounds as a struct plus one array per channel, with mono sharing a single
 * array. Every block passes through a replaceable pair of functions, so the pair must not change
 * while a buffer made by the old one is alive.
 */
#include "sources/sample_buffer.h"

#include <cstdlib>

namespace {
SampleAllocFn alloc_fn = calloc;
SampleReleaseFn release_fn = free;

// The allocator must return zeroed memory, as calloc does: nothing here writes the two guard
// samples.
float* alloc_channel(uint32_t frames) {
  // 64-bit count: frames + 2 must not wrap at 4 294 967 295.
  const uint64_t count = static_cast<uint64_t>(frames) + 2u;
  if (count > SIZE_MAX / sizeof(float)) return nullptr;
  return static_cast<float*>(alloc_fn(static_cast<size_t>(count), sizeof(float)));
}
}  // namespace

void sample_buffer_set_allocator(SampleAllocFn alloc, SampleReleaseFn release) {
  alloc_fn = alloc ? alloc : calloc;
  release_fn = release ? release : free;
}

SampleBuffer* sample_buffer_create(uint32_t frame_count, int32_t sample_rate, int32_t channels) {
  auto* buffer = static_cast<SampleBuffer*>(alloc_fn(1, sizeof(SampleBuffer)));
  if (!buffer) return nullptr;
  buffer->frame_count = frame_count;
  buffer->sample_rate = sample_rate;
  buffer->channels = channels;
  buffer->left = alloc_channel(frame_count);
  buffer->right = channels >= 2 ? alloc_channel(frame_count) : buffer->left;
  if (!buffer->left || !buffer->right) {
    // For mono both pointers are the same block, so they are compared first; otherwise it would be
    // released twice.
    if (buffer->right && buffer->right != buffer->left) release_fn(buffer->right);
    if (buffer->left) release_fn(buffer->left);
    release_fn(buffer);
    return nullptr;
  }
  return buffer;
}

void sample_buffer_free(SampleBuffer* buffer) {
  if (!buffer) return;
  if (buffer->right && buffer->right != buffer->left) release_fn(buffer->right);
  if (buffer->left) release_fn(buffer->left);
  release_fn(buffer);
}
