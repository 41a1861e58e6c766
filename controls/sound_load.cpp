/*
 * Both routes for a new sound end in wav_offer: wav_load decodes a file and passes the buffer on,
 * and a sound made in memory goes straight there. A failed decode returns before the current
 * sound's name, overview or length is touched.
 */
#include "controls/sound_load.h"

#include <cstdio>
#include <cstring>

#include "controls/control_state.h"
#include "controls/status.h"

namespace {
constexpr uint32_t FAILURE_COLOUR = 0xE05A2B;
}  // namespace

int wav_load(ControlState& controls, const char* path, const char* display_name, int level) {
  SampleBuffer* buffer = nullptr;
  int32_t file_seconds = 0;
  const WavError error = wav_decode(path, &buffer, &file_seconds);
  if (error != WavError::NONE) {
    char text[64];
    snprintf(text, sizeof text, "LOAD FAILED: %s", wav_error_text(error));
    show_status(controls.status, text, FAILURE_COLOUR);
    return -1;
  }
  wav_offer(controls, buffer, display_name, level);
  // Set after wav_offer, which zeroes this field; in the other order the file's length would be
  // lost.
  controls.sound.file_seconds = file_seconds;
  return 0;
}

void wav_offer(ControlState& controls, SampleBuffer* buffer, const char* display_name, int level) {
  wav_overview(*buffer, controls.sound.overview);  // the sound's own shape, before its level
  wav_level(*buffer, level);
  const char* name = display_name ? display_name : "";
  const size_t name_length = strnlen(name, sizeof controls.sound.name - 1);
  // memmove, so display_name may point into this same array.
  memmove(controls.sound.name, name, name_length);
  controls.sound.name[name_length] = '\0';
  controls.sound.file_seconds = 0;  // a sound made in memory is whole
  engine_offer_sample(controls, buffer);
}
