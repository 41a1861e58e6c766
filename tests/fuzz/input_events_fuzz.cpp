// Arbitrary sequences of the player's input (keys, controller buttons and
// sticks) interleaved with frames, engine blocks and drawing: the control
// state stays within its ranges and the engine's output stays finite.
#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/main_loop.h"
#include "app/settings.h"
#include "controls/buttons.h"
#include "controls/input.h"
#include "controls/lock_game.h"
#include "controls/played_notes.h"
#include "display/main_screen.h"
#include "engine/audio_device.h"
#include "engine/engine.h"
#include "engine/notes.h"
#include "controls/sample_library.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Every key the program reads, and one it does not.
const SDL_Keycode KEYS[] = {
    SDLK_z, SDLK_x, SDLK_c, SDLK_v, SDLK_q, SDLK_w, SDLK_e, SDLK_r, SDLK_RETURN,
    SDLK_BACKSPACE, SDLK_RSHIFT, SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT, SDLK_j,
    SDLK_l, SDLK_i, SDLK_k, SDLK_f, SDLK_h, SDLK_t, SDLK_g, SDLK_F1, SDLK_F5, SDLK_u,
    SDLK_ESCAPE, SDLK_1, SDLK_2, SDLK_3, SDLK_4, SDLK_5, SDLK_6, SDLK_7, SDLK_8, SDLK_9,
    SDLK_0, SDLK_b, SDLK_a,
};
constexpr int KEY_COUNT = sizeof KEYS / sizeof KEYS[0];

// A short 16-bit mono WAV for the browser to list and load.
void write_user_wav(const char* path, int frames) {
  FILE* f = fopen(path, "wb");
  FUZZ_CHECK(f != nullptr);
  const uint32_t data_bytes = static_cast<uint32_t>(frames) * 2;
  const uint32_t riff = 36 + data_bytes, fmt_size = 16, rate = 44100, byte_rate = 88200;
  const uint16_t tag = 1, channels = 1, align = 2, bits = 16;
  fwrite("RIFF", 1, 4, f);
  fwrite(&riff, 4, 1, f);
  fwrite("WAVEfmt ", 1, 8, f);
  fwrite(&fmt_size, 4, 1, f);
  fwrite(&tag, 2, 1, f);
  fwrite(&channels, 2, 1, f);
  fwrite(&rate, 4, 1, f);
  fwrite(&byte_rate, 4, 1, f);
  fwrite(&align, 2, 1, f);
  fwrite(&bits, 2, 1, f);
  fwrite("data", 1, 4, f);
  fwrite(&data_bytes, 4, 1, f);
  for (int i = 0; i < frames; ++i) {
    const int16_t v = static_cast<int16_t>(8000.0 * sin(i * 0.05));
    fwrite(&v, 2, 1, f);
  }
  FUZZ_CHECK(fclose(f) == 0);
}

// The data folder: two user sounds, no bank (bank loads fail and say so).
const char* data_folder() {
  static bool made = false;
  const char* folder = scratch_folder();
  if (!made) {
    char path[256];
    snprintf(path, sizeof path, "%s/samples", folder);
    mkdir(path, 0755);
    snprintf(path, sizeof path, "%s/samples/first.wav", folder);
    write_user_wav(path, 600);
    snprintf(path, sizeof path, "%s/samples/second.wav", folder);
    write_user_wav(path, 1200);
    made = true;
  }
  return folder;
}

void check_controls(const ControlState& c) {
  check_params(c.params);
  FUZZ_CHECK(c.tab >= 0 && c.tab < TAB_COUNT);
  FUZZ_CHECK(c.knob >= 0 && c.knob < 4);
  FUZZ_CHECK(c.scene >= 0 && c.scene < SCENE_COUNT);
  FUZZ_CHECK(c.preset >= 0 && c.preset < BANK_SOUND_COUNT);
  FUZZ_CHECK(c.vis >= 0 && c.vis <= 3);
  FUZZ_CHECK(c.frozen == 0 || c.frozen == 1);
  FUZZ_CHECK(c.latch == 0 || c.latch == 1);
  FUZZ_CHECK(c.browser.count >= 0 && c.browser.count <= MAX_USER_WAVS);
  if (c.browser.open) {
    FUZZ_CHECK(c.browser.cursor >= 0 && c.browser.cursor < BANK_SOUND_COUNT + c.browser.count);
  }
  FUZZ_CHECK(c.game.score >= 0 && c.game.hiscore >= c.game.score && c.game.lock_count >= 0);
  FUZZ_CHECK(c.presets.cursor >= 0 && c.presets.cursor < PRESET_SLOTS);
  FUZZ_CHECK(c.presets.confirm >= 0 && c.presets.confirm <= PRESET_SLOTS);
  FUZZ_CHECK(c.help.open + c.browser.open + c.presets.open <= 1);
  FUZZ_CHECK(c.notes.mode == 0 || c.notes.mode == 1);
  FUZZ_CHECK(c.notes.octave >= OCTAVE_LOWEST && c.notes.octave <= OCTAVE_HIGHEST);
  for (int32_t note : c.notes.sources) FUZZ_CHECK(note == 0 || (note >= 24 && note <= 108));
  FUZZ_CHECK(c.help.page >= 0 && c.help.page < HELP_PAGES);
  FUZZ_CHECK(c.tap.count >= 0 && c.tap.count <= TAP_TIMES);
  // -32768 / 32767 is a hair below -1, as SDL's axis range has it.
  const float lowest = -32768.0f / 32767.0f;
  for (int a = 0; a < 4; ++a) {
    FUZZ_CHECK(c.input.stick[a] >= lowest && c.input.stick[a] <= 1.0f);
    FUZZ_CHECK(c.input.stick_deflection[a] >= 0.0f && c.input.stick_deflection[a] <= (-lowest - 0.18f) / 0.82f);
  }
  for (int b = 0; b < BUTTON_COUNT; ++b) {
    FUZZ_CHECK(c.input.held[b] == 0 || c.input.held[b] == 1);
    FUZZ_CHECK(c.input.hold_time[b] >= 0.0f);
  }
  for (const OrbitNode& node : c.game.nodes) {
    FUZZ_CHECK(std::isfinite(node.angle) && std::isfinite(node.respawn));
    FUZZ_CHECK(node.alive == 0 || node.alive == 1);
  }
  FUZZ_CHECK(std::isfinite(c.game.flash) && std::isfinite(c.ui_time));
  FUZZ_CHECK(terminated(c.status.text, sizeof c.status.text));
  FUZZ_CHECK(terminated(c.sound.name, sizeof c.sound.name));
}

// One frame as the main loop runs it, then one block of sound.
void run_frame(ControlState& c, EngineState& engine, float dt) {
  frame_advance(c, dt);
  buttons_auto_repeat(c, dt);
  browser_keep_window(c);
  input_update_sticks(c, dt);
  lock_game_update(c, dt);
  engine_exchange(c);
  float out[2 * BLOCK_FRAMES];
  engine_render_block(engine, out, BLOCK_FRAMES);
  for (float v : out) FUZZ_CHECK(std::isfinite(v) && fabsf(v) < 8.0f);
}

SDL_Event key_event(int index, bool down, bool repeat) {
  SDL_Event event;
  memset(&event, 0, sizeof event);
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.type = event.type;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.sym = KEYS[index % KEY_COUNT];
  return event;
}

}  // namespace

// Two bytes per step: an operation and its argument.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint32_t pixels[CANVAS_WIDTH * CANVAS_HEIGHT];
  static Canvas canvas = {pixels, CANVAS_WIDTH, CANVAS_HEIGHT};
  static const bool built = (backdrop_build(), true);
  (void)built;
  static const Settings settings = settings_defaults();
  EngineState* engine = engine_create();
  FUZZ_CHECK(engine != nullptr);
  static ControlState* controls = control_state_new(data_folder(), engine);
  FUZZ_CHECK(controls != nullptr);
  ControlState& c = *controls;
  control_state_reset(c, data_folder(), engine);
  // Each input starts with no presets, so one run never depends on the saves of another.
  for (int slot = 1; slot <= PRESET_SLOTS; ++slot) {
    char path[320];
    snprintf(path, sizeof path, "%s/presets/%d.cfg", data_folder(), slot);
    unlink(path);
  }
  c.game_rng = GAME_RNG_SEED;
  // Notes a run before left in the ring would reach this run's engine.
  NoteEvent left_over;
  while (event_ring_pop(note_ring_controls(), left_over)) {
  }
  InputDevices devices;
  memset(&devices, 0, sizeof devices);

  int draws = 0;
  for (size_t at = 0; at + 1 < size; at += 2) {
    const uint8_t op = data[at] % 8, arg = data[at + 1];
    SDL_Event event;
    memset(&event, 0, sizeof event);
    switch (op) {
      case 0:
      case 1: input_handle_event(c, devices, settings.joy, key_event(arg & 0x7F, op == 0, arg & 0x80)); break;
      case 2:
      case 3:
        event.type = op == 2 ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        event.cbutton.button = static_cast<Uint8>(arg % SDL_CONTROLLER_BUTTON_MAX);
        input_handle_event(c, devices, settings.joy, event);
        break;
      case 4:
        // Axis in the low three bits, the value from the rest: the ends and the dead zone.
        event.type = SDL_CONTROLLERAXISMOTION;
        event.caxis.axis = static_cast<Uint8>(arg % SDL_CONTROLLER_AXIS_MAX);
        event.caxis.value = static_cast<Sint16>((static_cast<int>(arg >> 3) - 16) * 2048 +
                                                (arg >> 3 == 31 ? 2047 : 0));
        input_handle_event(c, devices, settings.joy, event);
        break;
      case 5: run_frame(c, *engine, static_cast<float>(arg) * (0.1f / 255.0f)); break;
      case 6:
        for (int f = 0; f <= arg % 8; ++f) run_frame(c, *engine, 1.0f / 30.0f);
        break;
      default:
        // A whole picture is the slowest step: one here, one at the end.
        if (draws < 1) draw_main_screen(canvas, c);
        ++draws;
        break;
    }
    check_controls(c);
  }
  draw_main_screen(canvas, c);
  sample_library_free_names(c);
  engine_destroy(engine);
  return 0;
}
