#pragma once
#include <cstdint>
#include "display/canvas.h"

struct ParamSet;

// One analogue stick's pad and two bars. x is the panel's left edge (16 or 464);
// activity is the larger of the stick's two deflections; centred makes the
// first bar grow from its middle.
void draw_stick_panel(Canvas& canvas, const ParamSet& params, int x, int px_param, int py_param,
                      const char* title, const char* x_label, const char* y_label,
                      uint32_t x_colour, float activity, uint32_t y_colour, int centred);

// A footer key cap at text row 458 followed by its label.
void draw_button_hint(Canvas& canvas, int x, const char* key, const char* label, int pressed);
