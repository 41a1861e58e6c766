#pragma once
#include "display/canvas.h"

struct ControlState;

constexpr int PARAM_TEXT_SIZE = 24;  // at most 23 characters and the terminator

// The text under a knob in the parameter's own unit. `speed` is the SPEED value,
// which sets the beat that DENSITY is shown against in the PULSE scene.
void format_param_value(char out[PARAM_TEXT_SIZE], int p, float v, int scene, float speed);

// Segments of the value arc for knob position u (already clamped to 0..1);
// 0 when the arc is too short to show.
int knob_arc_segments(float u);

// The four knobs of the selected tab, rows 362 to 447.
void draw_knob_row(Canvas& canvas, const ControlState& controls);
