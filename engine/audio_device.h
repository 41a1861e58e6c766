#pragma once
#include <cstdint>
#include "engine/audio_callback.h"
#include "engine/engine_state.h"

// Opens the default output device paused and prepares the callback
// (audio_callback_prepare). Prints the device line or the running-silent
// line. Returns -1 only when the scratch buffer cannot be allocated.
int audio_device_open(EngineState* engine, int32_t buffer_frames);
void audio_device_unpause();
void audio_device_close();  // pause, close, device id 0
uint32_t audio_device_id();
