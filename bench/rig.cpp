/*
 * Builds an engine and its control state, gives them a synthetic sound and drives the audio
 * callback directly from the calling thread. A rig is opened first, since the other calls use the
 * engine or controls that rig_open stores in it. Voices are filled before a second is rendered,
 * because their stretched grains cover just that much. The busy screen needs no engine: it writes
 * its values straight into the control state, where a later exchange would replace the snapshot
 * part.
 */
#include "bench/rig.h"

#include <cmath>

#include "controls/status.h"
#include "engine/audio_device.h"
#include "engine/grains.h"
#include "sources/bank_table.h"

SampleBuffer* rig_sound() {
  SampleBuffer* b = sample_buffer_create(RIG_SOUND_FRAMES, 44100, 1);
  if (!b) return nullptr;
  uint32_t x = 0x9E3779B9u;
  for (uint32_t k = 0; k < RIG_SOUND_FRAMES; ++k) {
    x = rng_next(x);
    // At 44100 frames a second the partials lie near 220 Hz (0.0313 * 44100 / 2 pi) and 611 Hz.
    // The fixed seed makes the noise the same on each run.
    b->left[k] = 0.4f * sinf(0.0313f * k) + 0.2f * sinf(0.0871f * k) + 0.05f * (rng_uniform(x) - 0.5f);
  }
  return b;
}

bool rig_open(Rig& rig, int scene, int started) {
  rig.engine = engine_create();
  rig.controls = control_state_new(".", rig.engine);
  if (!rig.engine || !rig.controls) return false;
  if (audio_device_open(rig.engine, 1024) != 0) return false;  // silent: no audio subsystem
  if (scene >= 0) {
    rig.controls->scene = scene;
    apply_scene(rig.controls->params, scene);
  }
  rig.controls->started = started;
  // The exchange copies parameters, scene and gate out of the controls, so they are set before it.
  // The reset leaves the latch on, so a non-zero started opens the gate.
  engine_offer_sample(*rig.controls, rig_sound());
  engine_exchange(*rig.controls);
  return true;
}

void rig_close(Rig& rig) {
  audio_device_free_scratch();
  control_state_delete(rig.controls);
  engine_destroy(rig.engine);
}

void rig_render_second(Rig& rig) {
  for (int call = 0; call < 100; ++call) {
    // The stream holds 441 stereo frames of 16 bits, 1764 bytes, so 100 calls make 44100 frames.
    audio_callback(nullptr, reinterpret_cast<uint8_t*>(rig.stream), sizeof rig.stream);
  }
}

void rig_fill_voices(EngineState& engine) {
  for (int i = 0; i < GRAIN_VOICES; ++i) {
    spawn_grain(engine, 0, static_cast<int64_t>(engine.step_counter) + i, 0);
  }
  for (int slot = 0; slot < GRAIN_VOICES; ++slot) {
    GrainVoice& v = engine.voices[slot];
    v.active = 1;
    // 48000 frames outlast the 44100 of one rendered second.
    v.length = 48000;
    v.age = 0;
    if (v.increment == 0.0) v.increment = 1.0;
    // Forward grains start near the beginning and backward ones near the end, which leaves room to
    // travel: slot 63 starts at 7300 or at 433700.
    v.position = v.increment > 0 ? 1000.0 + 100.0 * slot : RIG_SOUND_FRAMES - 1000.0 - 100.0 * slot;
    if (v.amplitude == 0.0f) v.amplitude = 0.1f;
  }
}

void rig_busy_screen(ControlState& controls, int view) {
  controls.started = 1;
  controls.vis = view;
  controls.pad_present = 1;
  controls.game.score = 1200;
  bank_display_name(controls.sound.name, sizeof controls.sound.name, 4);
  show_status(controls.status, "HARMONIC LOCK +100", 0x2DA866);
  EngineSnapshot& s = controls.snapshot;
  s.grain_count = 64;
  s.active_voices = 64;
  s.out_level = 0.3f;
  uint32_t x = 0x9E3779B9u;
  for (int i = 0; i < 64; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    GrainSnapshot& g = s.grains[i];
    // The shift leaves 24 bits and the divisor is 2 to the 24th, so positions lie in 0 up to but
    // not including 1.
    g.position = static_cast<float>(x >> 8) / 16777216.0f;
    g.pan = (i % 2) ? 0.5f : -0.5f;
    g.pitch = static_cast<float>(i % 25) - 12.0f;
    g.level = 0.2f;
    g.span = 0.01f;
    g.burst = i % 8 == 0;
  }
  for (int i = 0; i < SCOPE_FRAMES; ++i) {
    const float t = static_cast<float>(i) / 44100.0f;
    s.scope_frames[i][0] = 0.5f * sinf(6.2831853f * 220.0f * t);
    s.scope_frames[i][1] = 0.5f * sinf(6.2831853f * 331.0f * t);
  }
  for (int i = 0; i < 640; ++i) controls.sound.overview[i] = 0.5f + 0.4f * sinf(0.05f * i);
}
