/*
 * Layers text and rectangles on the canvas, later calls covering earlier ones; draw_key_cap takes
 * its width from key_cap_width.
 */
#include "display/caps_and_titles.h"

#include "display/font.h"
#include "sources/palette.h"

void draw_split_title(Canvas& canvas, int x, int y, const char* text, int scale, int spacing,
                      unsigned colour) {
  canvas_text(canvas, x - 1, y, text, scale, PALETTE_ORANGE, spacing, 0.55f);
  canvas_text(canvas, x + 1, y, text, scale, PALETTE_BLUE, spacing, 0.55f);
  canvas_text(canvas, x, y, text, scale, colour, spacing, 1.0f);
}

int key_cap_width(const char* name) {
  const int n = text_length(name);
  // Scale 2 advances 12 a letter, less the last gap: three letters span 34 of 44, leaving 5 each
  // side.
  return n > 0 ? 12 * n + 8 : 10;
}

void draw_key_cap(Canvas& canvas, int x, int y, const char* name, int pressed) {
  const int w = key_cap_width(name);
  const char* text = name ? name : "";
  if (pressed) {
    // Pushed down two pixels onto where its shadow would be.
    canvas_fill_rect(canvas, x, y, w, 18, PALETTE_ORANGE, 1.0f);
    canvas_text(canvas, x + 5, y + 2, text, 2, 0xFFFFFF, 0, 1.0f);
  } else {
    canvas_fill_rect(canvas, x, y, w, 18, 0x5B5E5C, 1.0f);
    // Covers y-2 to y+15, so only the shadow's bottom two rows stay visible.
    canvas_fill_rect(canvas, x, y - 2, w, 18, 0xD8DAD3, 1.0f);
    canvas_text(canvas, x + 5, y, text, 2, 0x111315, 0, 1.0f);
  }
}
