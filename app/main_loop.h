#pragma once
#include <cstdint>

#include "app/settings.h"
#include "display/canvas.h"

struct ControlState;
struct InputDevices;
struct SDL_Renderer;
struct SDL_Texture;

// The frame's time step in seconds, capped at 0.1 so a stall never lets
// timers jump.
float frame_dt(uint64_t now, uint64_t last, uint64_t frequency);

// Milliseconds to sleep after a frame that took `elapsed` of `period` seconds.
uint32_t frame_sleep_ms(double elapsed, double period);

// Timers, hold times and the other time-driven updates of one frame.
void frame_advance(ControlState& controls, float dt);

// Runs frames until quit is requested.
void main_loop_run(ControlState& controls, InputDevices& devices, const Settings& settings,
                   Canvas& canvas, SDL_Renderer* renderer, SDL_Texture* texture);
