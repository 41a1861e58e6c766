#pragma once
#include <cstdint>

// The 640x480 software picture every screen is drawn into. Pixels are
// 0xAARRGGBB, row stride == width.
struct Canvas {
  // Row y starts at pixels + y * width; the struct frees nothing, so the memory must outlive it.
  uint32_t* pixels;
  int32_t width;
  int32_t height;
};

constexpr int32_t CANVAS_WIDTH = 640;
constexpr int32_t CANVAS_HEIGHT = 480;

uint32_t canvas_blend(uint32_t dst, uint32_t colour, int32_t weight);
void canvas_fill_rect(Canvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h,
                      uint32_t colour, float alpha);
void canvas_line(Canvas& canvas, uint32_t colour, float x0, float y0, float x1, float y1,
                 float alpha);
void canvas_thick_line(Canvas& canvas, float x0, float y0, float x1, float y1, float thickness,
                       uint32_t colour, float alpha);
// One 5 x 7 glyph, rows top to bottom, bit 4 of each the leftmost column; each
// lit cell a scale x scale square. canvas_glyph_cells is the plain rule, one
// canvas_fill_rect a cell; canvas_glyph draws the same pixels by whole runs.
void canvas_glyph(Canvas& canvas, int32_t x, int32_t y, const uint8_t* rows, int32_t scale,
                  uint32_t colour, float alpha);
void canvas_glyph_cells(Canvas& canvas, int32_t x, int32_t y, const uint8_t* rows, int32_t scale,
                        uint32_t colour, float alpha);
void canvas_disc(Canvas& canvas, uint32_t colour, float cx, float cy, float radius, float alpha);
void canvas_circle(Canvas& canvas, float cx, float cy, float radius, uint32_t colour, float alpha);
