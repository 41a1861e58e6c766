#pragma once
#include "display/canvas.h"

struct ControlState;
struct SDL_Renderer;
struct SDL_Texture;

// Progress form: controls null, sound_name the bank name, index 0-based, total 14.
// Splash form: controls set, sound_name null, index 0, total 0.
void boot_screen_draw(Canvas& canvas, const ControlState* controls, const char* sound_name,
                      int index, int total);

// Makes the missing bank sounds (bank_synthesize) with a progress screen for each drawn into
// `canvas` and, when renderer and texture are given, presented. True when a quit was asked.
bool boot_screen_make_bank(const char* data_dir, Canvas& canvas, SDL_Renderer* renderer,
                           SDL_Texture* texture, int threads = 0);
