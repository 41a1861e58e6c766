// The scenes' trims scale the grain mix: a scene played with its trim against
// the same engine with every trim at 1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "controls/control_state.h"
#include "engine/audio_device.h"
#include "engine/engine.h"
#include "tests/support/hand_sound.h"

namespace {

// Quiet enough that the chain stays linear (no limiting, the soft clippers
// near straight), so a level change before it comes out as the same change.
SampleBuffer* quiet_chord() {
  SampleBuffer* b = make_sound(2 * 44100, 44100, 2);
  for (uint32_t k = 0; k < b->frame_count; ++k) {
    const double t = k / 44100.0;
    b->left[k] = static_cast<float>(0.0004 * (sin(2 * M_PI * 220 * t) + 0.5 * sin(2 * M_PI * 331 * t)));
    b->right[k] = static_cast<float>(0.0004 * (sin(2 * M_PI * 277 * t) + 0.5 * sin(2 * M_PI * 412 * t)));
  }
  return b;
}

// The interleaved frames of `blocks` blocks, after `settle` more, of scene `scene`
// with the drone on; every trim 1 when `untrimmed`.
std::vector<float> play(int scene, bool untrimmed, int settle, int blocks) {
  EngineState* engine = engine_create();
  ControlState* controls = control_state_new(".", engine);
  if (untrimmed) {
    for (float& trim : engine->scene_trims) trim = 1.0f;
    engine->mix_trim = 1.0f;
  }
  engine->cue_level = 0.0f;
  engine_offer_sample(*controls, quiet_chord());
  controls->scene = scene;
  apply_scene(controls->params, scene);
  controls->started = 1;
  controls->latch = 1;
  engine_exchange(*controls);
  std::vector<float> out;
  float block[2 * BLOCK_FRAMES];
  for (int b = 0; b < settle + blocks; ++b) {
    engine_render_block(*engine, block, BLOCK_FRAMES);
    if (b >= settle) out.insert(out.end(), block, block + 2 * BLOCK_FRAMES);
  }
  control_state_delete(controls);
  engine_destroy(engine);
  return out;
}

TEST(SceneTrim, EachSceneComesOutScaledByItsTrim) {
  for (int scene = 0; scene < SCENE_COUNT; ++scene) {
    SCOPED_TRACE(SCENE_NAMES[scene]);
    // From CLOUD's trim, where a new engine starts, to the scene's: settled after 300 blocks.
    const std::vector<float> trimmed = play(scene, false, 300, 400);
    const std::vector<float> reference = play(scene, true, 300, 400);
    const double trim = SCENE_TRIMS[scene];
    double energy = 0.0, reference_energy = 0.0, worst = 0.0, loudest = 0.0;
    for (size_t i = 0; i < trimmed.size(); ++i) {
      energy += static_cast<double>(trimmed[i]) * trimmed[i];
      reference_energy += static_cast<double>(reference[i]) * reference[i];
      worst = fmax(worst, fabs(trimmed[i] - trim * reference[i]));
      loudest = fmax(loudest, fabs(trim * reference[i]));
    }
    ASSERT_GT(loudest, 1e-4);  // grains are heard
    EXPECT_NEAR(sqrt(energy / reference_energy), trim, 1e-3 * trim);
    EXPECT_LT(worst, 1e-3 * loudest);
  }
}

TEST(SceneTrim, AChangeOfSceneGlidesToTheNewTrim) {
  EngineState* engine = engine_create();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->mix_trim, SCENE_TRIMS[SCENE_CLOUD]);
  engine->scene_index = SCENE_DUST;
  const float from = SCENE_TRIMS[SCENE_CLOUD];
  const float to = SCENE_TRIMS[SCENE_DUST];
  // A tenth of the way in the first block: no jump.
  EXPECT_NEAR(engine_mix_trim(*engine), from + 0.1f * (to - from), 1e-6f);
  for (int b = 1; b < 200; ++b) engine_mix_trim(*engine);
  EXPECT_NEAR(engine->mix_trim, to, 1e-5f);
  engine_destroy(engine);
}

}  // namespace
