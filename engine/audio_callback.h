#pragma once
#include <cstdint>
#include "engine/engine_state.h"

// The callback renders `engine`, with a scratch buffer for twice
// buffer_frames; the device's opening calls this, and rendering without a
// device calls it alone. -1 when the buffer cannot be allocated.
int audio_callback_prepare(EngineState* engine, int32_t buffer_frames);
// The float frames of the last callback before their 16-bit conversion.
const float* audio_scratch();
void audio_device_free_scratch();
int32_t audio_max_frames();

// The device callback; also callable directly by the renderer, tests and benchmarks.
void audio_callback(void* userdata, uint8_t* stream, int len);

// The final conversion: wav_pcm16 of each float.
void audio_convert(const float* samples, int16_t* out, int count);

// Renders n <= 64 frames into out (interleaved stereo float): the block steps.
void engine_render_block(EngineState& engine, float* out, int n);
