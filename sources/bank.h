#pragma once
#include <cstdint>
#include "display/canvas.h"

struct SDL_Renderer;
struct SDL_Texture;

// Makes every missing (or wrongly sized) bank file, drawing the boot screen
// for each. Renderer and texture may be null (nothing is presented then).
void bank_synthesize(const char* data_dir, Canvas& canvas, SDL_Renderer* renderer,
                     SDL_Texture* texture);

// Synthesizes bank sound `index` into `buffer` (BANK_FRAMES floats), finished.
void bank_render_sound(int index, float* buffer);

// How many progress screens bank_synthesize has drawn since the program
// started, and the bank index of the last one (-1 before any).
int bank_boot_screens_drawn();
int bank_last_boot_index();
