// r5vk2_count: one fixed piece of work per run, for instruction counters
// (callgrind natively, qemu for the cross builds). The difference between two
// repeat counts cancels the start-up, so
//   count(voices 2) - count(voices 1)       is one second of audio at 64 voices,
//   count(grains 2) - count(grains 1)       the grain loop alone over that second,
//   (count(frame V 11) - count(frame V 1)) / 10   one frame of view V,
//   count(bank) - count(none)               the whole bank on one core.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "controls/control_state.h"
#include "bench/rig.h"
#include "display/canvas.h"
#include "display/main_screen.h"
#include "display/orbit_view.h"
#include "display/screen_pass.h"
#include "engine/grains.h"
#include "engine/scheduler.h"
#include "sources/bank.h"
#include "sources/wav_writer.h"

namespace {

constexpr int TAPE = 2;  // the dearest scene in the callback benchmark

int count_voices(int seconds) {
  Rig rig;
  if (!rig_open(rig, TAPE, 1)) return 1;
  rig_render_second(rig);  // settle the gate and the smoothing
  for (int s = 0; s < seconds; ++s) {
    rig_fill_voices(*rig.engine);
    rig_render_second(rig);
  }
  const int voices = rig.engine->active_voices;
  rig_close(rig);
  std::printf("%d s at %d voices\n", seconds, voices);
  return 0;
}

// The callback's own blocks: 441 frames a call, 64 at most a block.
float grain_rates[44100];
float grain_mix[2][64];

int count_grains(int seconds) {
  Rig rig;
  if (!rig_open(rig, TAPE, 1)) return 1;
  rig_render_second(rig);
  EngineState& engine = *rig.engine;
  // A second of the scene's rate factors, made before the loop is counted.
  for (int at = 0; at < 44100; at += 63) scheduler_rate_factors(engine, grain_rates + at, 63);
  for (int s = 0; s < seconds; ++s) {
    rig_fill_voices(engine);
    for (int call = 0; call < 100; ++call) {
      for (int at = 0; at < RIG_CALL_FRAMES; at += 64) {
        const int n = RIG_CALL_FRAMES - at < 64 ? RIG_CALL_FRAMES - at : 64;
        grains_render(engine, grain_rates + call * RIG_CALL_FRAMES + at, grain_mix[0],
                      grain_mix[1], n);
      }
    }
  }
  const int voices = engine.active_voices;
  rig_close(rig);
  std::printf("grains %d s at %d voices, mix %g\n", seconds, voices, grain_mix[0][0]);
  return 0;
}

uint32_t PIXELS[CANVAS_WIDTH * CANVAS_HEIGHT];

int count_frames(int view, int frames) {
  ControlState* controls = control_state_new(".", nullptr);
  if (!controls) return 1;
  rig_busy_screen(*controls, view);
  backdrop_build();
  row_shade_build();
  spectrum_window_build();
  Canvas canvas{PIXELS, CANVAS_WIDTH, CANVAS_HEIGHT};
  for (int f = 0; f < frames; ++f) {
    controls->ui_time += 1.0f / 30.0f;
    draw_main_screen(canvas, *controls);
  }
  control_state_delete(controls);
  std::printf("%d frames of view %d, centre pixel %08x\n", frames, view,
              PIXELS[CANVAS_WIDTH * 188 + 320]);
  return 0;
}

int count_bank() {
  std::vector<float> buffer(BANK_FRAMES);
  double sum = 0.0;
  for (int i = 0; i < BANK_SOUND_COUNT; ++i) {
    bank_render_sound(i, buffer.data());
    sum += buffer[BANK_FRAMES / 2];
  }
  std::printf("bank, middle sum %g\n", sum);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* work = argc > 1 ? argv[1] : "";
  const int a = argc > 2 ? std::atoi(argv[2]) : 1;
  const int b = argc > 3 ? std::atoi(argv[3]) : 1;
  if (std::strcmp(work, "none") == 0) return 0;
  if (std::strcmp(work, "voices") == 0) return count_voices(a);
  if (std::strcmp(work, "grains") == 0) return count_grains(a);
  if (std::strcmp(work, "frame") == 0) return count_frames(a, b);
  if (std::strcmp(work, "bank") == 0) return count_bank();
  std::fprintf(stderr, "usage: r5vk2_count none | voices SECONDS | grains SECONDS | frame VIEW FRAMES | bank\n");
  return 2;
}
