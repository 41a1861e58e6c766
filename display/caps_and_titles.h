#pragma once
#include "display/canvas.h"

// Pieces every screen draws the same way: the fringed title and the key cap.

// Text with an orange copy one pixel left and a blue one one pixel right.
void draw_split_title(Canvas& canvas, int x, int y, const char* text, int scale, int spacing,
                      unsigned colour);
// A raised cap with its shadow, or pressed down onto where the shadow was.
void draw_key_cap(Canvas& canvas, int x, int y, const char* name, int pressed);
int key_cap_width(const char* name);
