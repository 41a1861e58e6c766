// A fixed script played through the audio callback, pinned to a checksum of
// its 16-bit output, so a change of output on any processor (a libm function
// rounding differently, a fused multiply-add, a changed rule) fails here. With
// R5VK2_RENDER_OUT=FILE the rendered bytes are also written to FILE, so the
// builds of two processors can be compared byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "controls/control_state.h"
#include "engine/audio_device.h"
#include "engine/engine.h"
#include "tests/support/hand_sound.h"

namespace {

// Saw partials and xorshift noise bursts, in plain arithmetic only (no libm),
// so the sound itself is the same on every processor.
SampleBuffer* make_script_sound(uint32_t frames, int32_t rate, float step) {
  SampleBuffer* b = make_sound(frames, rate, 2);
  float saw = 0.0f;
  float sub = 0.0f;
  uint32_t noise = 0x9E3779B9u;
  for (uint32_t k = 0; k < frames; ++k) {
    saw += step;
    if (saw >= 1.0f) saw -= 2.0f;
    sub += 0.5f * step;
    if (sub >= 1.0f) sub -= 2.0f;
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    const float hiss = static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
    const float burst = (k / 2000) % 5 == 0 ? 0.3f : 0.0f;  // noise in every fifth stretch
    b->left[k] = 0.4f * saw + 0.2f * sub + burst * hiss;
    b->right[k] = 0.3f * saw - 0.25f * sub + 0.5f * burst * hiss;
  }
  return b;
}

void fnv1a(uint64_t& hash, const int16_t* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint16_t v = static_cast<uint16_t>(samples[i]);
    for (int byte = 0; byte < 2; ++byte) {
      hash ^= (v >> (8 * byte)) & 0xFFu;
      hash *= 0x100000001B3ull;
    }
  }
}

// About 4.3 s: every scene in turn with the drone on, bursts, cues of every
// kind, a knob sweep, freeze in two scenes, a sound swap in BLOOM; buffers of
// changing lengths and one exchange per buffer, as the program's frames do.
std::vector<int16_t> render_script(ControlState& controls) {
  std::vector<int16_t> out;
  engine_offer_sample(controls, make_script_sound(3 * 44100, 44100, 0.01f));
  controls.started = 1;
  controls.latch = 1;
  engine_exchange(controls);
  std::vector<int16_t> stream(2 * 2048);
  for (int scene = 0; scene < SCENE_COUNT; ++scene) {
    controls.scene = scene;
    apply_scene(controls.params, scene);
    for (int call = 0; call < 24; ++call) {
      if (call == 2) controls.burst_count += 1;
      if (call == 5 || call == 6) controls.cue_counts[(scene + call) % 3] += 1;
      if (call == 8) controls.params.values[PARAM_FILTER] *= 0.5f;
      if (call == 12) controls.frozen = scene == SCENE_TAPE || scene == SCENE_DRIFT;
      if (call == 14) controls.burst_count += 2;
      if (call == 18) controls.frozen = 0;
      if (call == 20 && scene == SCENE_BLOOM) {
        engine_offer_sample(controls, make_script_sound(44100, 22050, 0.0037f));
      }
      if (call == 21) controls.latch = scene % 2;
      engine_exchange(controls);
      const int frames = 256 + 37 * call;
      audio_callback(nullptr, reinterpret_cast<uint8_t*>(stream.data()), 4 * frames);
      out.insert(out.end(), stream.begin(), stream.begin() + 2 * frames);
    }
    controls.latch = 1;
  }
  engine_exchange(controls);
  return out;
}

TEST(PinnedRender, ScriptThroughTheCallbackGivesTheSameSamplesOnEveryProcessor) {
  // On its own thread, as the audio device runs it: the callback sets that
  // thread's float mode and this one's stays as it was.
  // The device is opened here: SDL's error text for the missing audio
  // subsystem belongs to the thread that asked.
  EngineState* engine = engine_create();
  ASSERT_NE(engine, nullptr);
  ControlState* controls = control_state_new(".", engine);
  ASSERT_NE(controls, nullptr);
  testing::internal::CaptureStderr();  // no audio subsystem: the device runs silent
  ASSERT_EQ(audio_device_open(engine, 1024), 0);
  testing::internal::GetCapturedStderr();
  std::vector<int16_t> out;
  std::thread audio([&] { out = render_script(*controls); });
  audio.join();
  audio_device_close();
  audio_device_free_scratch();
  control_state_delete(controls);
  engine_destroy(engine);
  ASSERT_EQ(out.size(), 2u * SCENE_COUNT * (24 * 256 + 37 * 276));

  if (const char* path = getenv("R5VK2_RENDER_OUT")) {
    FILE* f = fopen(path, "wb");
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(fwrite(out.data(), sizeof(int16_t), out.size(), f), out.size());
    EXPECT_EQ(fclose(f), 0);
  }

  int loud = 0;
  for (int16_t s : out) loud += s > 3000 || s < -3000;
  EXPECT_GT(loud, static_cast<int>(out.size() / 20));  // the script is heard, not silence

  uint64_t hash = 0xCBF29CE484222325ull;
  fnv1a(hash, out.data(), out.size());
  EXPECT_EQ(hash, 0x911E943886712201ull) << std::hex << "0x" << hash;
}

}  // namespace
