#pragma once
#include "display/canvas.h"

struct ControlState;

// Progress form: controls null, sound_name the bank name, index 0-based, total 14.
// Splash form: controls set, sound_name null, index 0, total 0.
void boot_screen_draw(Canvas& canvas, const ControlState* controls, const char* sound_name,
                      int index, int total);
