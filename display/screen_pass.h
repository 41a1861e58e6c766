#pragma once
#include "display/canvas.h"

struct ControlState;

void row_shade_build();
void apply_screen_pass(Canvas& canvas);
// The dice's inverted flash and shake, after the pass on main-screen frames.
void apply_timed_effects(Canvas& canvas, const ControlState& controls);

// The two timed effects on their own: the flash inverts every pixel; the shake
// moves the picture by the offset of the level that `glitch` seconds left gives.
void apply_dice_flash(Canvas& canvas);
void apply_dice_shake(Canvas& canvas, float glitch);
