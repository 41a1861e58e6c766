#pragma once
#include <cstdint>
#include "display/canvas.h"
#include "sources/text_fold.h"

void canvas_text(Canvas& canvas, int32_t x, int32_t y, const char* text, int32_t scale,
                 uint32_t colour, int32_t spacing, float alpha);
int32_t text_width(int32_t n, int32_t scale, int32_t spacing);
// strlen that takes a missing text as empty.
int text_length(const char* text);
