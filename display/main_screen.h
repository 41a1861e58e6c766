#pragma once
#include "display/canvas.h"

struct ControlState;

extern const char* const VIEW_NAMES[4];

void backdrop_build();
void draw_main_screen(Canvas& canvas, const ControlState& controls);
// Shared pieces
void draw_split_title(Canvas& canvas, int x, int y, const char* text, int scale, int spacing,
                      unsigned colour);
void draw_key_cap(Canvas& canvas, int x, int y, const char* name, int pressed);
