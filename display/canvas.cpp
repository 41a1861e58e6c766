#include "display/canvas.h"

#include <cmath>

namespace {

// trunc(v) as a blend weight. Values outside 0..256 (NaN included) never reach
// the float-to-int conversion, whose result would be undefined for them; the
// blend treats every weight <= 0 alike and every weight >= 256 alike.
inline int32_t weight_of(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 256.0f) return 256;
  return static_cast<int32_t>(v);
}

// Red and blue share one multiply: each 8-bit channel times at most 256 still
// fits its own 16-bit lane, so the shift gives the exact per-channel floor.
inline uint32_t blend_mix(uint32_t dst, uint32_t src, uint32_t w) {
  const uint32_t iw = 256u - w;
  const uint32_t rb = (((dst & 0xFF00FFu) * iw + (src & 0xFF00FFu) * w) >> 8) & 0xFF00FFu;
  const uint32_t g = (((dst & 0x00FF00u) * iw + (src & 0x00FF00u) * w) >> 8) & 0x00FF00u;
  return 0xFF000000u | rb | g;
}

// The picture's fields as locals: a store through the pixel pointer could
// otherwise alias them and force a reload on every plot.
struct PlotTarget {
  uint32_t* pixels;
  int32_t width, height;
};

inline void plot(const PlotTarget& t, int32_t x, int32_t y, uint32_t colour, int32_t weight) {
  if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(t.width) ||
      static_cast<uint32_t>(y) >= static_cast<uint32_t>(t.height))
    return;
  uint32_t* p = t.pixels + static_cast<int64_t>(y) * t.width + x;
  *p = canvas_blend(*p, colour, weight);
}

// Float coordinates far beyond the picture are cut to this before any
// conversion to int; nothing out there is ever plotted.
constexpr float COORD_LIMIT = 1048576.0f;

}  // namespace

uint32_t canvas_blend(uint32_t dst, uint32_t colour, int32_t weight) {
  if (weight <= 0) return dst;
  if (weight >= 256) return 0xFF000000u | (colour & 0xFFFFFFu);
  return blend_mix(dst, colour & 0xFFFFFFu, static_cast<uint32_t>(weight));
}

void canvas_fill_rect(Canvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h,
                      uint32_t colour, float alpha) {
  // 64-bit ends so that x + w cannot overflow for extreme arguments.
  const int64_t y0 = y > 0 ? y : 0;
  const int64_t y1 = static_cast<int64_t>(y) + h < canvas.height ? static_cast<int64_t>(y) + h
                                                                  : canvas.height;
  if (y0 >= y1) return;
  const int64_t x0 = x > 0 ? x : 0;
  const int64_t x1 = static_cast<int64_t>(x) + w < canvas.width ? static_cast<int64_t>(x) + w
                                                                 : canvas.width;
  if (x0 >= x1) return;

  const int32_t width = canvas.width;
  const int32_t cols = static_cast<int32_t>(x1 - x0);
  const uint32_t src = colour & 0xFFFFFFu;
  uint32_t* row = canvas.pixels + y0 * width + x0;

  if (alpha >= 1.0f) {
    const uint32_t opaque = 0xFF000000u | src;
    for (int64_t j = y0; j < y1; ++j, row += width)
      for (int32_t i = 0; i < cols; ++i) row[i] = opaque;
    return;
  }
  const int32_t weight = weight_of(alpha * 256.0f);
  if (weight <= 0) return;
  const uint32_t wu = static_cast<uint32_t>(weight);
  for (int64_t j = y0; j < y1; ++j, row += width)
    for (int32_t i = 0; i < cols; ++i) row[i] = blend_mix(row[i], src, wu);
}

void canvas_line(Canvas& canvas, uint32_t colour, float x0, float y0, float x1, float y1,
                 float alpha) {
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
    return;
  const bool steep = std::fabs(y1 - y0) > std::fabs(x1 - x0);
  float a0 = steep ? y0 : x0, b0 = steep ? x0 : y0;
  float a1 = steep ? y1 : x1, b1 = steep ? x1 : y1;
  if (a0 > a1) {
    float t = a0; a0 = a1; a1 = t;
    t = b0; b0 = b1; b1 = t;
  }
  const float g = (a1 - a0 < 0.0001f) ? 1.0f : (b1 - b0) / (a1 - a0);
  const float fi0 = std::floor(a0 + 0.5f);
  const float fi1 = std::floor(a1 + 0.5f);
  if (fi1 < fi0) return;

  // Only major positions inside the picture can plot; stopping early changes
  // nothing, and the walk up to 0 repeats the same additions as the full loop.
  const int32_t major_limit = steep ? canvas.height : canvas.width;
  const int32_t minor_limit = steep ? canvas.width : canvas.height;
  if (fi1 < 0.0f || fi0 > static_cast<float>(major_limit - 1)) return;
  const int32_t last = fi1 > static_cast<float>(major_limit - 1) ? major_limit - 1
                                                                 : static_cast<int32_t>(fi1);
  float b = g * (fi0 - a0) + b0;
  int32_t i;
  if (fi0 >= 0.0f) {
    i = static_cast<int32_t>(fi0);
  } else if (fi0 > -COORD_LIMIT) {
    i = static_cast<int32_t>(fi0);
    for (; i < 0; ++i) b += g;
  } else {
    i = 0;
    b = g * (0.0f - a0) + b0;
  }

  // Scaling by 256 is exact, so this is the same product as (coverage * alpha) * 256.
  const float a256 = alpha * 256.0f;
  const PlotTarget target{canvas.pixels, canvas.width, canvas.height};
  const float minor_end = static_cast<float>(minor_limit);
  for (; i <= last; ++i, b += g) {
    if (!(b > -2.0f && b < minor_end)) continue;
    const float kf = std::floor(b);
    const float f = b - kf;
    const int32_t k = static_cast<int32_t>(kf);
    const int32_t w0 = weight_of((1.0f - f) * a256);
    const int32_t w1 = weight_of(f * a256);
    if (steep) {
      plot(target, k, i, colour, w0);
      plot(target, k + 1, i, colour, w1);
    } else {
      plot(target, i, k, colour, w0);
      plot(target, i, k + 1, colour, w1);
    }
  }
}

void canvas_thick_line(Canvas& canvas, float x0, float y0, float x1, float y1, float thickness,
                       uint32_t colour, float alpha) {
  const float dx = x1 - x0, dy = y1 - y0;
  const float len = std::sqrt(dx * dx + dy * dy);
  if (!(len >= 0.001f)) return;
  const float strands = std::ceil(thickness / 0.7f);
  // Thicknesses in use give 1 to 5 strands; the cap keeps a wild value bounded.
  const int32_t n = !(strands >= 1.0f) ? 1 : strands > 64.0f ? 64 : static_cast<int32_t>(strands);
  const float nx = -dy / len, ny = dx / len;
  if (n == 1) {
    canvas_line(canvas, colour, x0, y0, x1, y1, alpha);
    return;
  }
  const float strand_alpha = 0.75f * alpha;
  for (int32_t j = 0; j < n; ++j) {
    const float o = thickness * static_cast<float>(j) / static_cast<float>(n - 1) - thickness / 2.0f;
    canvas_line(canvas, colour, x0 + nx * o, y0 + ny * o, x1 + nx * o, y1 + ny * o, strand_alpha);
  }
}

void canvas_disc(Canvas& canvas, uint32_t colour, float cx, float cy, float radius, float alpha) {
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(radius)) return;
  float fy0 = std::floor(cy - radius - 1.0f), fy1 = std::ceil(cy + radius + 1.0f);
  float fx0 = std::floor(cx - radius - 1.0f), fx1 = std::ceil(cx + radius + 1.0f);
  if (fy0 < 0.0f) fy0 = 0.0f;
  if (fx0 < 0.0f) fx0 = 0.0f;
  if (fy1 > static_cast<float>(canvas.height - 1)) fy1 = static_cast<float>(canvas.height - 1);
  if (fx1 > static_cast<float>(canvas.width - 1)) fx1 = static_cast<float>(canvas.width - 1);
  if (fy0 > fy1 || fx0 > fx1) return;
  const int32_t ya = static_cast<int32_t>(fy0), yb = static_cast<int32_t>(fy1);
  const int32_t xa = static_cast<int32_t>(fx0), xb = static_cast<int32_t>(fx1);
  const float edge = radius + 0.5f;
  const float a256 = alpha * 256.0f;
  const PlotTarget target{canvas.pixels, canvas.width, canvas.height};
  for (int32_t y = ya; y <= yb; ++y) {
    const float dy = static_cast<float>(y) - cy;
    for (int32_t x = xa; x <= xb; ++x) {
      const float dx = static_cast<float>(x) - cx;
      float coverage = edge - std::sqrt(dx * dx + dy * dy);
      if (coverage <= 0.0f) continue;
      if (coverage > 1.0f) coverage = 1.0f;
      plot(target, x, y, colour, weight_of(coverage * a256));
    }
  }
}

void canvas_circle(Canvas& canvas, float cx, float cy, float radius, uint32_t colour, float alpha) {
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(radius)) return;
  float mf = std::trunc(0.8f * radius);
  // Radii in use are a few hundred pixels; a huge one is held to a segment
  // count that still closes smoothly instead of looping for ever.
  if (mf > 65536.0f) mf = 65536.0f;
  if (mf < -23.0f) return;
  const int32_t m = static_cast<int32_t>(mf);
  const int32_t n = m + 24 > 1 ? m + 24 : 1;
  const float two_pi = 6.28318530718f;
  float px = cx + radius, py = cy;
  for (int32_t k = 1; k <= n; ++k) {
    const float t = two_pi * static_cast<float>(k) / static_cast<float>(n);
    const float qx = cx + radius * std::cos(t), qy = cy + radius * std::sin(t);
    canvas_line(canvas, colour, px, py, qx, qy, alpha);
    px = qx;
    py = qy;
  }
}
