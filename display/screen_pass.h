#pragma once
#include "display/canvas.h"

struct ControlState;

void row_shade_build();
void apply_screen_pass(Canvas& canvas);
// The dice's inverted flash and shake, after the pass on main-screen frames.
void apply_timed_effects(Canvas& canvas, const ControlState& controls);
