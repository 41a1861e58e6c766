// WAV files from arbitrary bytes: a sound that loads is one the engine can
// play (finite samples within +-8, sane rate and length) with an overview in
// 0..1; a file that fails leaves the sound, its name and overview as they were.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/engine.h"
#include "sources/sample_buffer.h"
#include "controls/sound_load.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void check_samples(const float* samples, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    FUZZ_CHECK(samples[i] > -8.0f && samples[i] < 8.0f);  // NaN fails too
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static EngineState* engine = engine_create();
  static ControlState* controls = control_state_new("/nonexistent-r5vk2-fuzz", engine);
  FUZZ_CHECK(engine != nullptr && controls != nullptr);
  static float overview_before[640];
  static char name_before[64];
  memcpy(overview_before, controls->sound.overview, sizeof overview_before);
  memcpy(name_before, controls->sound.name, sizeof name_before);
  controls->status.text[0] = '\0';

  const int result = wav_load(*controls, memory_file_fill(data, size), "fuzz", WAV_LEVEL_USER);
  SampleBuffer* sound = engine->current_sample;
  FUZZ_CHECK((result == 0) == (sound != nullptr));
  FUZZ_CHECK(engine->pending_sample == nullptr);
  if (result != 0) {
    FUZZ_CHECK(result == -1);
    FUZZ_CHECK(strncmp(controls->status.text, "LOAD FAILED: ", 13) == 0);
    FUZZ_CHECK(memcmp(overview_before, controls->sound.overview, sizeof overview_before) == 0);
    FUZZ_CHECK(memcmp(name_before, controls->sound.name, sizeof name_before) == 0);
    return 0;
  }
  FUZZ_CHECK(sound->sample_rate >= 4000 && sound->sample_rate <= 192000);
  FUZZ_CHECK(sound->channels == 1 || sound->channels == 2);
  FUZZ_CHECK((sound->channels == 1) == (sound->left == sound->right));
  FUZZ_CHECK(sound->frame_count >= 512);
  FUZZ_CHECK(sound->frame_count <= 60u * static_cast<uint32_t>(sound->sample_rate));
  check_samples(sound->left, sound->frame_count);
  if (sound->right != sound->left) check_samples(sound->right, sound->frame_count);
  float top = 0.0f;
  for (float v : controls->sound.overview) {
    FUZZ_CHECK(v >= 0.0f && v <= 1.0f);
    top = v > top ? v : top;
  }
  // The loudest bin reaches 1 unless the whole sound is below the normaliser's floor.
  if (top != 1.0f) {
    for (uint32_t i = 0; i < sound->frame_count; ++i) {
      FUZZ_CHECK(fabsf(sound->left[i]) + fabsf(sound->right[i]) <= 1e-6f);
    }
  }
  FUZZ_CHECK(terminated(controls->sound.name, sizeof controls->sound.name));
  // The next input starts with no sound, as the first one did.
  engine->current_sample = nullptr;
  sample_buffer_free(sound);
  return 0;
}
