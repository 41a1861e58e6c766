/*
 * Draws a stick's pad, knob, halo and two bars, and a footer key hint, straight onto the canvas.
 * Both stick parameters pass through clamped_position first, so one 0 to 1 value places the knob
 * and sizes the matching bar. Later fills cover earlier ones, so the order of the calls decides
 * what stays visible.
 */
#include "display/stick_panels.h"

#include <cmath>
#include <cstring>

#include "sources/params.h"
#include "display/font.h"
#include "display/caps_and_titles.h"

namespace {

// The index is checked before values is read, so an unknown parameter shows as 0.
float clamped_position(const ParamSet& params, int p) {
  if (p < 0 || p >= PARAM_COUNT) return 0.0f;
  const float u = param_position(p, params.values[p]);
  if (!(u > 0.0f)) return 0.0f;  // NaN as well
  return u > 1.0f ? 1.0f : u;
}

// An additive light: it only ever brightens, and each channel stops at white.
void draw_glow(Canvas& canvas, int cx, int cy, float strength) {
  for (int r = cy - 6; r <= cy + 6; ++r) {
    if (r < 0 || r >= canvas.height) continue;
    uint32_t* row = canvas.pixels + static_cast<int64_t>(r) * canvas.width;
    const float dy = static_cast<float>(r - cy) / 6.0f;
    for (int c = cx - 6; c <= cx + 6; ++c) {
      if (c < 0 || c >= canvas.width) continue;
      const float dx = static_cast<float>(c - cx) / 6.0f;
      const float g = 1.0f - sqrtf(dx * dx + dy * dy);
      if (!(g > 0.0f)) continue;
      // Squaring makes the light fall off quickly: four pixels from the centre g is 1/3, so
      // strength 0.35 gives weight 9 and adds 8 to each channel, while strength 0.75 adds 20.
      const float v = g * g * strength;
      if (!(v > 0.0f)) continue;
      const float scaled = 256.0f * v;
      // The cap keeps the integer cast defined for a huge or infinite strength.
      const int64_t weight = scaled > 1e6f ? 1000000 : static_cast<int64_t>(scaled);
      const int64_t add = (255 * weight) >> 8;
      const uint32_t px = row[c];
      int64_t red = ((px >> 16) & 0xFF) + add;
      int64_t green = ((px >> 8) & 0xFF) + add;
      int64_t blue = (px & 0xFF) + add;
      if (red > 255) red = 255;
      if (green > 255) green = 255;
      if (blue > 255) blue = 255;
      row[c] = 0xFF000000u | static_cast<uint32_t>(red << 16) | static_cast<uint32_t>(green << 8) |
               static_cast<uint32_t>(blue);
    }
  }
}

}  // namespace

void draw_stick_panel(Canvas& canvas, const ParamSet& params, int x, int px_param, int py_param,
                      const char* title, const char* x_label, const char* y_label,
                      uint32_t x_colour, float activity, uint32_t y_colour, int centred) {
  canvas_text(canvas, x, 128, title, 2, activity > 0.0f ? 0xD4D4D8 : 0x71717A, 0, 1.0f);

  canvas_fill_rect(canvas, x, 150, 64, 64, 0x141618, 1.0f);
  canvas_fill_rect(canvas, x, 150, 64, 1, 0x3C4043, 1.0f);
  canvas_fill_rect(canvas, x, 213, 64, 1, 0x3C4043, 1.0f);
  canvas_fill_rect(canvas, x, 151, 1, 62, 0x3C4043, 1.0f);
  canvas_fill_rect(canvas, x + 63, 151, 1, 62, 0x3C4043, 1.0f);
  canvas_fill_rect(canvas, x + 32, 151, 1, 62, 0x2C3033, 1.0f);
  canvas_fill_rect(canvas, x + 1, 182, 62, 1, 0x2C3033, 1.0f);

  const float nx = clamped_position(params, px_param);
  const float ny = clamped_position(params, py_param);
  const int cx = x + static_cast<int>(63.0f * nx);
  // Rows grow downwards, so the value is flipped: ny 1 lands on row 150, ny 0 on row 213.
  const int cy = 150 + static_cast<int>(63.0f * (1.0f - ny));

  // Must come before the knob, whose 7 by 7 square covers the brightest middle and leaves a ring
  // of light.
  draw_glow(canvas, cx, cy, 0.35f + 0.4f * activity);
  canvas_fill_rect(canvas, cx - 3, cy - 3, 7, 7, 0xD8DAD3, 1.0f);

  canvas_text(canvas, x + 74, 152, x_label, 2, 0xD4D4D8, 0, 1.0f);
  canvas_fill_rect(canvas, x + 74, 170, 64, 3, 0x27272A, 1.0f);
  const int k = static_cast<int>(64.0f * nx);
  if (!centred) {
    canvas_fill_rect(canvas, x + 74, 170, k, 3, x_colour, 1.0f);
  } else if (k < 32) {
    // Left of the middle the fill runs from the value up to the centre: nx 0.25 gives k 16, so 16
    // pixels from x + 90 to x + 105.
    canvas_fill_rect(canvas, x + 74 + k, 170, 32 - k, 3, x_colour, 1.0f);
  } else {
    // At or right of the middle the centre column is always lit.
    canvas_fill_rect(canvas, x + 106, 170, k - 31, 3, x_colour, 1.0f);
  }

  canvas_text(canvas, x + 74, 182, y_label, 2, 0xD4D4D8, 0, 1.0f);
  canvas_fill_rect(canvas, x + 74, 200, 64, 3, 0x27272A, 1.0f);
  canvas_fill_rect(canvas, x + 74, 200, static_cast<int>(64.0f * ny), 3, y_colour, 1.0f);
}

void draw_button_hint(Canvas& canvas, int x, const char* key, const char* label, int pressed) {
  draw_key_cap(canvas, x, 458, key, pressed);
  // A null or empty key counts as 10 pixels wide, otherwise 12 per byte plus 8: a one-letter key
  // puts the label at x + 26.
  const int n = key ? static_cast<int>(strlen(key)) : 0;
  const int w = n > 0 ? 12 * n + 8 : 10;
  canvas_text(canvas, x + w + 6, 458, label, 2, 0xA8ACA9, 0, 1.0f);
}
