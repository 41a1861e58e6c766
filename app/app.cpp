#include "app/app.h"

#include <SDL.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/command_line.h"
#include "controls/control_state.h"
#include "app/data_dir.h"
#include "app/main_loop.h"
#include "app/midi_session.h"
#include "controls/presets.h"
#include "app/settings.h"
#include "controls/state_file.h"
#include "controls/input.h"
#include "display/canvas.h"
#include "display/main_screen.h"
#include "display/orbit_view.h"
#include "display/screen_pass.h"
#include "engine/audio_device.h"
#include "engine/engine.h"
#include "sources/bank.h"
#include "controls/sample_library.h"
#include "display/boot_screen.h"

namespace {

ControlState controls;
InputDevices devices;

int fail(const char* format) {
  fprintf(stderr, format, SDL_GetError());
  SDL_Quit();
  return 1;
}

// The display goes last, at every end of a run that got this far.
int release_display(Canvas& canvas, SDL_Texture* texture, SDL_Renderer* renderer,
                    SDL_Window* window) {
  free(canvas.pixels);
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}

// SDL falls back to its offscreen driver when it finds no display; say so,
// unless that driver was asked for.
void report_missing_display() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || strcmp(driver, "offscreen") != 0) return;
  // By name: SDL_HINT_VIDEODRIVER is missing before SDL 2.0.22 (handhelds have 2.0.14).
  const char* asked = SDL_GetHint("SDL_VIDEODRIVER");
  if (asked && strstr(asked, "offscreen")) return;
  fprintf(stderr, "r5vk2: no display found: nothing is shown\n");
}

// A closed terminal (SIGHUP) and SIGQUIT end the run as SIGTERM does: SDL's
// own handler turns that into a quit, which saves the state.
void quit_as_terminated(int) { raise(SIGTERM); }

void end_on_hangup_and_quit() {
  struct sigaction action {};
  action.sa_handler = quit_as_terminated;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGQUIT, &action, nullptr);
}

}  // namespace

int app_run(int argc, char** argv) {
  // The controls' generator is seeded once per run; the reset keeps it.
  controls.game_rng = GAME_RNG_SEED;
  // A standard error whose reader has gone (`r5vk2 2>&1 | head -1`) must not end
  // the run: its writes simply fail, and nothing looks at their result.
  signal(SIGPIPE, SIG_IGN);

  switch (command_line_action(argc, argv)) {
    case COMMAND_HELP:
      fputs(COMMAND_LINE_USAGE, stdout);
      return 0;
    case COMMAND_VERSION:
      fputs(COMMAND_LINE_VERSION, stdout);
      return 0;
    case COMMAND_RUN_UNKNOWN:
      fprintf(stderr, "r5vk2: unknown argument %s (see r5vk2 --help)\n",
              argv[command_line_unknown(argc, argv)]);
      break;
    case COMMAND_RUN:
      break;
  }

  char data_dir[DATA_DIR_CAPACITY];
  char base[PATH_MAX];
  choose_data_dir(data_dir, sizeof data_dir, argc, argv,
                  program_folder(base, sizeof base) ? base : nullptr);
  // Installed where its own folder is not writable, the program could not
  // write its bank and would play silence.
  if (!dir_argument_given(argc, argv) && move_to_desktop_data_dir(data_dir, sizeof data_dir, true))
    fprintf(stderr, "r5vk2: data in %s\n", data_dir);
  // A folder named on the command line is made when missing, so a first start
  // there has its bank; when it cannot be, the run goes on as on a read-only one.
  if (dir_argument_given(argc, argv) && data_dir[0]) make_folder_path(data_dir, 0755);
  const bool read_only = !folder_writable(data_dir[0] ? data_dir : "/");

  char path[1024];
  snprintf(path, sizeof path, "%s/r5vk2.cfg", data_dir);
  const Settings settings = load_settings(path);

  SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
    fprintf(stderr, "r5vk2: SDL_Init failed: %s\n", SDL_GetError());
    return 1;
  }
  // Audio separately: a machine whose audio cannot start still plays silent
  // (the device opening below reports it) instead of refusing to run.
  SDL_InitSubSystem(SDL_INIT_AUDIO);
  report_missing_display();
  end_on_hangup_and_quit();

  snprintf(path, sizeof path, "%s/gamecontrollerdb.txt", data_dir);
  input_add_mappings(path);

  Uint32 window_flags = SDL_WINDOW_SHOWN;
  if (settings.fullscreen) window_flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Window* window = SDL_CreateWindow("R5-VK2", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        CANVAS_WIDTH, CANVAS_HEIGHT, window_flags);
  if (!window) return fail("r5vk2: window: %s\n");

  SDL_Renderer* renderer =
      SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) return fail("r5vk2: renderer: %s\n");

  SDL_RenderSetLogicalSize(renderer, CANVAS_WIDTH, CANVAS_HEIGHT);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);

  SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STREAMING, CANVAS_WIDTH, CANVAS_HEIGHT);
  Canvas canvas{};
  canvas.pixels = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * CANVAS_WIDTH * CANVAS_HEIGHT));
  canvas.width = CANVAS_WIDTH;
  canvas.height = CANVAS_HEIGHT;
  if (!texture || !canvas.pixels) return fail("r5vk2: texture: %s\n");

  SDL_ShowCursor(SDL_DISABLE);

  backdrop_build();
  row_shade_build();
  spectrum_window_build();

  // A quit while the bank was made ends the run here: state.cfg has not been
  // read yet, so saving now would replace the player's state with start values.
  if (boot_screen_make_bank(data_dir, canvas, renderer, texture)) {
    return release_display(canvas, texture, renderer, window);
  }

  EngineState* engine = engine_create();
  if (!engine) {
    fprintf(stderr, "r5vk2: out of memory\n");
    SDL_Quit();
    return 1;
  }
  engine->cue_level = cue_level_from_percent(settings.cues);
  if (audio_device_open(engine, settings.buffer) != 0) {
    fprintf(stderr, "r5vk2: out of memory\n");
    SDL_Quit();
    return 1;
  }

  control_state_reset(controls, data_dir, engine);
  controls.lock = engine_lock;
  controls.unlock = engine_unlock;
  controls.snapshot.play_head = static_cast<float>(engine->play_head);
  controls.data_read_only = read_only ? 1 : 0;

  snprintf(path, sizeof path, "%s/state.cfg", data_dir);
  state_file_remove_temporaries(path);
  presets_remove_temporaries(data_dir);
  char sample_name[SAMPLE_NAME_CAPACITY];
  load_state(controls, path, sample_name, sizeof sample_name);

  sample_library_restore(controls, sample_name, controls.preset);
  controls.status.timer = 0.0f;

  audio_device_unpause();
  input_open_devices(controls, devices);
  midi_session_start(MIDI_DEVICE_FOLDER, command_line_value(argc, argv, "--midi"));

  main_loop_run(controls, devices, settings, canvas, renderer, texture);
  midi_session_stop();

  snprintf(path, sizeof path, "%s/state.cfg", data_dir);
  save_state(controls, path);
  audio_device_close();
  input_close_devices(devices);
  sample_library_free_names(controls);
  engine_destroy(engine);
  audio_device_free_scratch();

  return release_display(canvas, texture, renderer, window);
}
