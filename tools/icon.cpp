// Draws the desktop icon with the instrument's own drawing code: the orbit
// rings around a glowing core and the split-colour "R5", on a dark tile.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "display/caps_and_titles.h"
#include "display/canvas.h"
#include "display/font.h"
#include "tools/png_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: icon OUT.png\n", stderr);
    return 2;
  }
  constexpr int SIZE = 256;
  std::vector<uint32_t> pixels(SIZE * SIZE, 0x00000000u);
  Canvas canvas{pixels.data(), SIZE, SIZE};
  // A tile with cut corners; what lies outside stays transparent.
  for (int y = 8; y < SIZE - 8; ++y) {
    const int d = y < 40 ? 40 - y : (y >= SIZE - 40 ? y - (SIZE - 41) : 0);
    for (int x = 8 + d; x < SIZE - 8 - d; ++x) pixels[y * SIZE + x] = 0xFF0E0F10u;
  }
  canvas_circle(canvas, 128.0f, 128.0f, 96.0f, 0x3B7DD8, 0.8f);
  canvas_circle(canvas, 128.0f, 128.0f, 72.0f, 0x2DA866, 0.6f);
  canvas_thick_line(canvas, 40.0f, 176.0f, 216.0f, 80.0f, 3.0f, 0xE05A2B, 0.9f);
  canvas_disc(canvas, 0xE05A2B, 186.0f, 96.0f, 10.0f, 1.0f);
  const int w = text_width(2, 8, 4);
  draw_split_title(canvas, 128 - w / 2, 100, "R5", 8, 4, 0xE6E8E3);
  return write_canvas_png(argv[1], canvas, "icon", true);
}
