/*
 * Runs the SDL output device that pulls sound through audio_callback. A device_id of 0 means no
 * device; locking, unpausing and closing then do nothing, so the engine can run silent without
 * checks in the callers.
 */
#include "engine/audio_device.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "engine/engine.h"

namespace {

SDL_AudioDeviceID device_id = 0;

}  // namespace

// While the lock is held SDL keeps the callback from running, so engine state cannot change under
// a block being rendered.
void engine_lock() {
  if (device_id != 0) SDL_LockAudioDevice(device_id);
}

void engine_unlock() {
  if (device_id != 0) SDL_UnlockAudioDevice(device_id);
}

int audio_device_open(EngineState* engine, int32_t buffer_frames) {
  SDL_AudioSpec want;
  SDL_AudioSpec have;
  memset(&want, 0, sizeof want);
  memset(&have, 0, sizeof have);
  want.freq = 44100;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = static_cast<Uint16>(buffer_frames > 0 && buffer_frames <= 65535 ? buffer_frames
                                                                                 : 1024);
  want.callback = audio_callback;
  want.userdata = nullptr;

  // No changes are allowed, so SDL converts for the hardware and the callback can count on 4 bytes
  // per frame.
  device_id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  int32_t obtained = 0;
  if (device_id != 0) {
    obtained = have.samples;
    fprintf(stderr, "r5vk2: audio %d Hz, %d frames per buffer\n", have.freq, have.samples);
  } else {
    fprintf(stderr, "r5vk2: no audio device: %s (running silent)\n", SDL_GetError());
  }

  // Preparing after the opening works because SDL opens devices paused. The larger size counts:
  // 512 asked and 1024 obtained gives a scratch of 2048 frames.
  if (audio_callback_prepare(engine, obtained > buffer_frames ? obtained : buffer_frames) != 0) {
    if (device_id != 0) SDL_CloseAudioDevice(device_id);
    device_id = 0;
    return -1;
  }
  return 0;
}

void audio_device_unpause() {
  if (device_id != 0) SDL_PauseAudioDevice(device_id, 0);
}

// The scratch buffer stays allocated; audio_device_free_scratch must wait until this has stopped
// the callback.
void audio_device_close() {
  if (device_id == 0) return;
  SDL_PauseAudioDevice(device_id, 1);
  SDL_CloseAudioDevice(device_id);
  device_id = 0;
}

uint32_t audio_device_id() { return device_id; }

