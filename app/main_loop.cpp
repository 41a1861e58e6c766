/*
 * Runs the program frame by frame: events first, then timers, controls and recorder, then the
 * exchange with the engine, the drawing and a sleep for what is left of the period. The updates
 * share ControlState, which the drawing then reads. A quit request does not leave the loop at
 * once; frames go on until recorder_quit reports that no take is pending.
 */
#include "app/main_loop.h"

#include <SDL.h>

#include <cstdio>

#include "controls/control_state.h"
#include "app/midi_session.h"
#include "controls/presets.h"
#include "app/recorder.h"
#include "controls/buttons.h"
#include "controls/input.h"
#include "controls/lock_game.h"
#include "display/main_screen.h"
#include "engine/engine.h"
#include "engine/take_ring.h"

float frame_dt(uint64_t now, uint64_t last, uint64_t frequency) {
  float dt = static_cast<float>(static_cast<double>(now - last) / static_cast<double>(frequency));
  // With a frequency of 1000, counts of 1000 and 1500 give 0.5 s, cut to 0.1.
  return dt > 0.1f ? 0.1f : dt;
}

uint32_t frame_sleep_ms(double elapsed, double period) {
  if (elapsed >= period) return 0;
  // The cast drops the fraction: 10 ms spent of a 16.7 ms period gives 6 ms, so rounding does not
  // lengthen the frame.
  return static_cast<uint32_t>((period - elapsed) * 1000.0);
}

void frame_advance(ControlState& c, float dt) {
  c.ui_time += dt;
  // The last step may leave a timer slightly below zero; the test then stops it, so readers should
  // not expect exactly 0.
  if (c.status.timer > 0.0f) c.status.timer -= dt;
  if (c.dice_flash > 0.0f) c.dice_flash -= dt;
  if (c.dice_glitch > 0.0f) c.dice_glitch -= dt;
  for (int b = 0; b < BUTTON_COUNT; ++b) {
    if (c.input.held[b]) c.input.hold_time[b] += dt;
  }
}

void main_loop_run(ControlState& c, InputDevices& devices, const Settings& settings,
                   Canvas& canvas, SDL_Renderer* renderer, SDL_Texture* texture) {
  const uint64_t frequency = SDL_GetPerformanceFrequency();
  const double frame_period = 1.0 / settings.fps;
  uint64_t last = SDL_GetPerformanceCounter();
  if (c.quit_requested) return;
  devices.hat = 0;
  // Static because recorder_quit may detach a writer thread that is still stuck, and that thread
  // goes on using the recorder after this function returns.
  static Recorder recorder;
  char folder[DATA_DIR_CAPACITY + 16];
  snprintf(folder, sizeof folder, "%s/recordings", c.data_dir);
  recorder_setup(recorder, &take_ring(), folder, TAKE_FILE_LIMIT);
  recorder.requests_seen = c.rec.requests;  // only presses from now on count
  uint64_t quit_at = 0;

  for (;;) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) input_handle_event(c, devices, settings.joy, event);

    const uint64_t now = SDL_GetPerformanceCounter();
    const float dt = frame_dt(now, last, frequency);
    frame_advance(c, dt);
    last = now;
    const uint64_t frame_start = now;

    midi_session_frame(c, preset_recall);
    buttons_auto_repeat(c, dt);
    browser_keep_window(c);
    input_update_sticks(c, dt);
    lock_game_update(c, dt);
    // Once a quit is requested, recorder_quit below takes over, so a late press cannot begin
    // another take.
    if (!c.quit_requested) recorder_update(recorder, c);
    engine_exchange(c);
    draw_main_screen(canvas, c);

    SDL_UpdateTexture(texture, nullptr, canvas.pixels, CANVAS_WIDTH * 4);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);

    const double elapsed =
        static_cast<double>(SDL_GetPerformanceCounter() - frame_start) / static_cast<double>(frequency);
    const uint32_t sleep_ms = frame_sleep_ms(elapsed, frame_period);
    if (sleep_ms) SDL_Delay(sleep_ms);

    if (c.quit_requested) {
      // Every way out (Escape, START+SELECT, SIGTERM, the window closed) ends
      // here, with frames still drawn while a take is saved.
      const uint64_t at = SDL_GetPerformanceCounter();
      // Zero means no quit seen yet. The first pass sets it, so waited starts at 0 and grows
      // towards the recorder's time limits.
      if (!quit_at) quit_at = at;
      const double waited = static_cast<double>(at - quit_at) / static_cast<double>(frequency);
      if (recorder_quit(recorder, c, waited)) return;
    }
  }
}
