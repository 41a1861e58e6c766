#pragma once
#include <cstdint>
#include "display/canvas.h"

void canvas_text(Canvas& canvas, int32_t x, int32_t y, const char* text, int32_t scale,
                 uint32_t colour, int32_t spacing, float alpha);
int32_t text_width(int32_t n, int32_t scale, int32_t spacing);
// strlen that takes a missing text as empty.
int text_length(const char* text);

// A text as this font can draw it, for names that come from outside: ASCII
// bytes as they are, a Latin letter with an accent as its base letter (an A
// with a ring as A, a sharp s as ss), and any other character, a whole UTF-8
// sequence, or a byte that starts none as one '?' each. So a name's drawn
// width follows its characters, not its bytes. Writes at most capacity - 1
// bytes and a terminator; returns the length written.
int text_fold(char* out, int capacity, const char* text);
// As text_fold, and a name of blanks only, which would show nothing, becomes
// NAME_PLACEHOLDER.
int name_fold(char* out, int capacity, const char* name);
constexpr const char* NAME_PLACEHOLDER = "(BLANK)";
