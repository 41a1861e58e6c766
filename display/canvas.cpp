#include "display/canvas.h"

#include <cmath>
#include <cstring>

#if defined(__aarch64__)
#include <arm_neon.h>
#endif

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

// Four pixels at a time, each channel in its own 16-bit lane: the same
// floor((cd * (256 - w) + cs * w) / 256) per channel as blend_mix, which the
// compiler turns into plain vector multiplies (SSE2, NEON).
typedef uint16_t Lanes16 __attribute__((vector_size(32)));
typedef uint8_t Bytes16 __attribute__((vector_size(16)));

// Every pixel of p[0, n) blended with one weight, 1 <= w <= 256.
inline void blend_span(uint32_t* p, int32_t n, uint32_t src, uint32_t w) {
  const uint32_t src4[4] = {src, src, src, src};
  const uint32_t opaque4[4] = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
  Bytes16 bytes;
  std::memcpy(&bytes, src4, sizeof bytes);
  const Lanes16 add = __builtin_convertvector(bytes, Lanes16) * static_cast<uint16_t>(w);
  std::memcpy(&bytes, opaque4, sizeof bytes);
  const Lanes16 alpha = __builtin_convertvector(bytes, Lanes16);
  const uint16_t iw = static_cast<uint16_t>(256u - w);
  int32_t i = 0;
#if defined(__aarch64__)
  {
    // 256 - w fits a byte, so one widening multiply-add per eight channels;
    // the high byte of each 16-bit sum is the floor of its 256th.
    const uint8x16_t inverse = vdupq_n_u8(static_cast<uint8_t>(iw));
    uint16x8_t part[2];
    std::memcpy(part, &add, sizeof part);
    const uint32x4_t opaque = vdupq_n_u32(0xFF000000u);
    for (; i + 4 <= n; i += 4) {
      const uint8x16_t d = vld1q_u8(reinterpret_cast<const uint8_t*>(p + i));
      const uint16x8_t lo = vmlal_u8(part[0], vget_low_u8(d), vget_low_u8(inverse));
      const uint16x8_t hi = vmlal_high_u8(part[1], d, inverse);
      const uint8x16_t mixed = vuzp2q_u8(vreinterpretq_u8_u16(lo), vreinterpretq_u8_u16(hi));
      vst1q_u32(p + i, vorrq_u32(vreinterpretq_u32_u8(mixed), opaque));
    }
  }
#endif
  for (; i + 4 <= n; i += 4) {
    std::memcpy(&bytes, p + i, sizeof bytes);
    // At most 255 * 256 per lane, so nothing carries; the alpha lane only
    // needs its 0xFF.
    const Lanes16 mixed = ((__builtin_convertvector(bytes, Lanes16) * iw + add) >> 8) | alpha;
    bytes = __builtin_convertvector(mixed, Bytes16);
    std::memcpy(p + i, &bytes, sizeof bytes);
  }
  for (; i < n; ++i) p[i] = blend_mix(p[i], src, w);
}

inline void fill_span(uint32_t* p, int32_t n, uint32_t opaque) {
  for (int32_t i = 0; i < n; ++i) p[i] = opaque;
}

// A weight of 256 needs no case of its own: blend_mix then gives the colour.
inline void blend_at(uint32_t* p, uint32_t src, int32_t weight) {
  if (weight > 0) *p = blend_mix(*p, src, static_cast<uint32_t>(weight));
}

// Float coordinates far beyond the picture are cut to this before any
// conversion to int; nothing out there is ever plotted.
constexpr float COORD_LIMIT = 1048576.0f;

}  // namespace

uint32_t canvas_blend(uint32_t dst, uint32_t colour, int32_t weight) {
  if (weight <= 0) return dst;
  return blend_mix(dst, colour & 0xFFFFFFu, weight >= 256 ? 256u : static_cast<uint32_t>(weight));
}

void canvas_fill_rect(Canvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h,
                      uint32_t colour, float alpha) {
  // The glyph cells of text: a few pixels wholly inside, pixel by pixel
  // without the clipping and the span loops' set-up.
  if (static_cast<uint32_t>(w - 1) < 4u && static_cast<uint32_t>(h - 1) < 4u && x >= 0 &&
      y >= 0 && x <= canvas.width - w && y <= canvas.height - h) {
    uint32_t* row = canvas.pixels + static_cast<int64_t>(y) * canvas.width + x;
    const uint32_t src = colour & 0xFFFFFFu;
    if (alpha >= 1.0f) {
      const uint32_t opaque = 0xFF000000u | src;
      for (int32_t j = 0; j < h; ++j, row += canvas.width)
        for (int32_t i = 0; i < w; ++i) row[i] = opaque;
      return;
    }
    const int32_t weight = weight_of(alpha * 256.0f);
    if (weight <= 0) return;
    for (int32_t j = 0; j < h; ++j, row += canvas.width)
      for (int32_t i = 0; i < w; ++i) row[i] = blend_mix(row[i], src, static_cast<uint32_t>(weight));
    return;
  }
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
    for (int64_t j = y0; j < y1; ++j, row += width) fill_span(row, cols, opaque);
    return;
  }
  const int32_t weight = weight_of(alpha * 256.0f);
  if (weight <= 0) return;
  const uint32_t wu = static_cast<uint32_t>(weight);
  for (int64_t j = y0; j < y1; ++j, row += width) blend_span(row, cols, src, wu);
}

namespace {

struct LineWalk {
  uint32_t* pixels;
  uint32_t src;
  int64_t major_step, minor_step;
  uint32_t minor_count;
  float g, a256;
};

// k = floor(b) and the returned f = b - k, for b in (-2, 2^24). Below 0 the
// truncation is one too high; b - trunc(b) is then exact and adding the 1
// back rounds just as b - floor(b) would.
inline float floor_split(float b, int32_t& k) {
  k = static_cast<int32_t>(b);
  float f = b - static_cast<float>(k);
  if (f < 0.0f) {
    f += 1.0f;
    --k;
  }
  return f;
}

#if defined(__aarch64__)
// Byte indexes that spread the low 16 bits of int lanes 0 and 1 (LOW) or 2
// and 3 over the four channels of two pixels each.
constexpr uint8x16_t SPREAD_LOW = {0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5};
constexpr uint8x16_t SPREAD_HIGH = {8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13};

// blend_mix of four pixels, each with its weight w[j] (at most 256) in
// 16-bit lanes; a pixel whose weight is 0 or less comes back as it was.
inline uint32x4_t blend4(uint32x4_t d, int32x4_t w, uint16x8_t src16) {
  const uint8x16_t wb = vreinterpretq_u8_s32(w);
  const uint16x8_t wa16 = vreinterpretq_u16_u8(vqtbl1q_u8(wb, SPREAD_LOW));
  const uint16x8_t wb16 = vreinterpretq_u16_u8(vqtbl1q_u8(wb, SPREAD_HIGH));
  const uint8x16_t db = vreinterpretq_u8_u32(d);
  const uint16x8_t full = vdupq_n_u16(256);
  const uint16x8_t lo =
      vmlaq_u16(vmulq_u16(vmovl_u8(vget_low_u8(db)), vsubq_u16(full, wa16)), src16, wa16);
  const uint16x8_t hi =
      vmlaq_u16(vmulq_u16(vmovl_high_u8(db), vsubq_u16(full, wb16)), src16, wb16);
  const uint32x4_t mixed = vorrq_u32(
      vreinterpretq_u32_u8(vshrn_high_n_u16(vshrn_n_u16(lo, 8), hi, 8)), vdupq_n_u32(0xFF000000u));
  return vbslq_u32(vcgtq_s32(w, vdupq_n_s32(0)), mixed, d);
}
#endif

// The steps i..last of a line, the major position already inside the picture.
// With a256 <= 256 (alpha up to 1) both weight products lie in [0, 256], so
// the plain conversion is the truncation and needs no clamp.
template <bool UP_TO_ONE>
void line_walk(const LineWalk& walk, int32_t i, int32_t last, float b) {
  uint32_t* const pixels = walk.pixels;
  const uint32_t src = walk.src;
  const int64_t major_step = walk.major_step, minor_step = walk.minor_step;
  const uint32_t minor_count = walk.minor_count;
  const float g = walk.g, a256 = walk.a256;
  const float minor_end = static_cast<float>(minor_count);
#if defined(__aarch64__)
  if (UP_TO_ONE) {
    // Both pixels of a step inside: blended side by side in 16-bit lanes, the
    // very floor((cd * (256 - w) + cs * w) / 256) of blend_mix; a pixel whose
    // weight is 0 is written back as it was.
    const uint16x8_t src16 = vmovl_u8(vreinterpret_u8_u32(vdup_n_u32(src)));
    const float32x2_t signs = {1.0f, -1.0f}, ones = {1.0f, 0.0f};
    const float32x4_t signs4 = {1.0f, -1.0f, 1.0f, -1.0f}, ones4 = {1.0f, 0.0f, 1.0f, 0.0f};
    // With 0 <= b < inner_end both pixels of a step are inside and floor(b) is trunc(b).
    const float inner_end = static_cast<float>(minor_count - 1);
    for (; i <= last; ++i, b += g) {
      const float b1 = b + g;
      if (i < last && b >= 0.0f && b < inner_end && b1 >= 0.0f && b1 < inner_end) {
        // Two steps, four pixels, in one go: the steps' pixels never coincide.
        const int32_t k0 = static_cast<int32_t>(b), k1 = static_cast<int32_t>(b1);
        const float f0 = b - static_cast<float>(k0), f1 = b1 - static_cast<float>(k1);
        const float32x4_t ff = vcombine_f32(vdup_n_f32(f0), vdup_n_f32(f1));
        const int32x4_t w = vcvtq_s32_f32(vmulq_n_f32(vsubq_f32(ones4, vmulq_f32(ff, signs4)), a256));
        uint32_t* const p0 = pixels + (i * major_step + k0 * minor_step);
        uint32_t* const p1 = pixels + ((i + 1) * major_step + k1 * minor_step);
        uint32x4_t d = vld1q_dup_u32(p0);
        d = vld1q_lane_u32(p0 + minor_step, d, 1);
        d = vld1q_lane_u32(p1, d, 2);
        d = vld1q_lane_u32(p1 + minor_step, d, 3);
        const uint32x4_t out = blend4(d, w, src16);
        vst1q_lane_u32(p0, out, 0);
        vst1q_lane_u32(p0 + minor_step, out, 1);
        vst1q_lane_u32(p1, out, 2);
        vst1q_lane_u32(p1 + minor_step, out, 3);
        ++i;
        b = b1;
        continue;
      }
      if (!(b > -2.0f && b < minor_end)) continue;
      int32_t k;
      const float f = floor_split(b, k);
      const int64_t at = i * major_step + k * minor_step;
      if (k < 0 || static_cast<uint32_t>(k + 1) >= minor_count) {
        const float v0 = (1.0f - f) * a256, v1 = f * a256;
        if (k >= 0) blend_at(pixels + at, src, static_cast<int32_t>(v0));
        if (static_cast<uint32_t>(k + 1) < minor_count)
          blend_at(pixels + (at + minor_step), src, static_cast<int32_t>(v1));
        continue;
      }
      // {1 - f, f} exactly: f * -1 is -f, and 0 - -f is f.
      const float32x2_t v = vmul_n_f32(vsub_f32(ones, vmul_f32(vdup_n_f32(f), signs)), a256);
      const int32x2_t w = vcvt_s32_f32(v);
      const uint16x8_t w16 =
          vreinterpretq_u16_u8(vqtbl1q_u8(vreinterpretq_u8_s32(vcombine_s32(w, w)), SPREAD_LOW));
      const uint16x8_t iw = vsubq_u16(vdupq_n_u16(256), w16);
      uint32_t* const p0 = pixels + at;
      uint32_t* const p1 = p0 + minor_step;
      const uint32x2_t d = vld1_lane_u32(p1, vld1_dup_u32(p0), 1);
      const uint16x8_t mixed = vmlaq_u16(vmulq_u16(vmovl_u8(vreinterpret_u8_u32(d)), iw), src16, w16);
      uint32x2_t out = vorr_u32(vreinterpret_u32_u8(vshrn_n_u16(mixed, 8)), vdup_n_u32(0xFF000000u));
      out = vbsl_u32(vcgt_s32(w, vdup_n_s32(0)), out, d);
      vst1_lane_u32(p0, out, 0);
      vst1_lane_u32(p1, out, 1);
    }
    return;
  }
#endif
  for (; i <= last; ++i, b += g) {
    if (!(b > -2.0f && b < minor_end)) continue;
    int32_t k;
    const float f = floor_split(b, k);
    const float v0 = (1.0f - f) * a256, v1 = f * a256;
    const int32_t w0 = UP_TO_ONE ? static_cast<int32_t>(v0) : weight_of(v0);
    const int32_t w1 = UP_TO_ONE ? static_cast<int32_t>(v1) : weight_of(v1);
    const int64_t at = i * major_step + k * minor_step;
    if (k >= 0) blend_at(pixels + at, src, w0);
    if (static_cast<uint32_t>(k + 1) < minor_count) blend_at(pixels + (at + minor_step), src, w1);
  }
}

}  // namespace

namespace {

// The lit runs of a five-column glyph row, bit 4 the leftmost column: at
// most three (as in #.#.#), each a first column and a length.
struct GlyphRuns {
  uint8_t count;
  uint8_t first[3];
  uint8_t length[3];
};

constexpr GlyphRuns glyph_runs_of(unsigned mask) {
  GlyphRuns runs{};
  for (int c = 0; c < 5;) {
    if (!(mask & (1u << (4 - c)))) {
      ++c;
      continue;
    }
    int n = 0;
    while (c + n < 5 && (mask & (1u << (4 - c - n)))) ++n;
    runs.first[runs.count] = static_cast<uint8_t>(c);
    runs.length[runs.count] = static_cast<uint8_t>(n);
    ++runs.count;
    c += n;
  }
  return runs;
}

struct GlyphRunTable {
  GlyphRuns masks[32];
  constexpr GlyphRunTable() : masks{} {
    for (unsigned m = 0; m < 32; ++m) masks[m] = glyph_runs_of(m);
  }
};
constexpr GlyphRunTable GLYPH_RUNS;

}  // namespace

void canvas_glyph(Canvas& canvas, int32_t x, int32_t y, const uint8_t* rows, int32_t scale,
                  uint32_t colour, float alpha) {
  if (scale <= 0) return;
  const int64_t right = static_cast<int64_t>(x) + 5 * static_cast<int64_t>(scale);
  const int64_t bottom = static_cast<int64_t>(y) + 7 * static_cast<int64_t>(scale);
  if (x < 0 || y < 0 || right > canvas.width || bottom > canvas.height) {
    canvas_glyph_cells(canvas, x, y, rows, scale, colour, alpha);
    return;
  }
  // Wholly inside: each run of lit cells in a row is one span per pixel row;
  // the cells never overlap, so the order within the glyph does not matter.
  const uint32_t src = colour & 0xFFFFFFu;
  const int32_t width = canvas.width;
  const bool opaque = alpha >= 1.0f;
  const int32_t weight = opaque ? 256 : weight_of(alpha * 256.0f);
  if (weight <= 0) return;
  uint32_t* top = canvas.pixels + static_cast<int64_t>(y) * width + x;
  for (int r = 0; r < 7; ++r, top += static_cast<int64_t>(scale) * width) {
    const GlyphRuns& runs = GLYPH_RUNS.masks[rows[r] & 31u];
    for (int k = 0; k < runs.count; ++k) {
      uint32_t* p = top + runs.first[k] * scale;
      const int32_t n = runs.length[k] * scale;
      for (int32_t j = 0; j < scale; ++j, p += width) {
        if (opaque)
          fill_span(p, n, 0xFF000000u | src);
        else
          blend_span(p, n, src, static_cast<uint32_t>(weight));
      }
    }
  }
}

void canvas_glyph_cells(Canvas& canvas, int32_t x, int32_t y, const uint8_t* rows, int32_t scale,
                        uint32_t colour, float alpha) {
  for (int r = 0; r < 7; ++r) {
    const uint8_t mask = rows[r];
    if (mask == 0) continue;
    for (int c = 0; c < 5; ++c)
      if (mask & (1u << (4 - c)))
        canvas_fill_rect(canvas, x + c * scale, y + r * scale, scale, scale, colour, alpha);
  }
}

void canvas_line(Canvas& canvas, uint32_t colour, float x0, float y0, float x1, float y1,
                 float alpha) {
  // x - x is 0 for every finite x and NaN otherwise: one test for all four.
  if (!((x0 - x0) + (y0 - y0) + (x1 - x1) + (y1 - y1) == 0.0f)) return;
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
  // Both weights are at most trunc(a256): below one step nothing shows.
  if (!(a256 >= 1.0f)) return;
  LineWalk walk;
  walk.pixels = canvas.pixels;
  walk.src = colour & 0xFFFFFFu;
  // A step along the minor axis is one column for a steep line and one row
  // for a shallow one.
  walk.major_step = steep ? canvas.width : 1;
  walk.minor_step = steep ? 1 : canvas.width;
  walk.minor_count = static_cast<uint32_t>(minor_limit);
  walk.g = g;
  walk.a256 = a256;
  if (a256 <= 256.0f)
    line_walk<true>(walk, i, last, b);
  else
    line_walk<false>(walk, i, last, b);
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

namespace {

// One row of a disc: coverage computed exactly as the per-pixel rule does.
struct DiscRow {
  float cx, edge, dy2;
};

inline float disc_coverage(const DiscRow& row, int32_t x) {
  const float dx = static_cast<float>(x) - row.cx;
  return row.edge - std::sqrt(dx * dx + row.dy2);
}

// A guessed column, held to [lo, hi] before the conversion.
inline int32_t guess_column(double v, int32_t lo, int32_t hi) {
  if (!(v > static_cast<double>(lo))) return lo;
  if (v > static_cast<double>(hi)) return hi;
  return static_cast<int32_t>(v);
}

// Below this box width the run search costs more square roots than it saves.
constexpr int32_t DISC_SPAN_MIN_WIDTH = 12;

}  // namespace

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
  // Coverage is at most 1, so no pixel gets more than the full weight.
  const int32_t full = weight_of(a256);
  if (full <= 0) return;
  const uint32_t src = colour & 0xFFFFFFu;
  const uint32_t opaque = 0xFF000000u | src;
  const int32_t width = canvas.width;
  uint32_t* row_pixels = canvas.pixels + static_cast<int64_t>(ya) * width;

  if (xb - xa < DISC_SPAN_MIN_WIDTH) {
#if defined(__aarch64__)
    // Four columns at a time: the same coverage lane by lane, and the blend
    // of blend_mix in 16-bit lanes; a pixel of weight 0 is written back as it was.
    const uint16x8_t src16 = vmovl_u8(vreinterpret_u8_u32(vdup_n_u32(src)));
    const int32x4_t steps = {0, 1, 2, 3};
#endif
    for (int32_t y = ya; y <= yb; ++y, row_pixels += width) {
      const float dy = static_cast<float>(y) - cy;
      const DiscRow row{cx, edge, dy * dy};
      int32_t x = xa;
#if defined(__aarch64__)
      for (; x + 3 <= xb; x += 4) {
        const float32x4_t dx = vsubq_f32(vcvtq_f32_s32(vaddq_s32(vdupq_n_s32(x), steps)), vdupq_n_f32(cx));
        const float32x4_t c = vsubq_f32(vdupq_n_f32(edge), vsqrtq_f32(vaddq_f32(vmulq_f32(dx, dx), vdupq_n_f32(row.dy2))));
        // weight_of(c * a256) for 0 < c < 1, the full weight from 1 on; 0 or less skips.
        const int32x4_t partial = vcvtq_s32_f32(vminq_f32(vmulq_n_f32(c, a256), vdupq_n_f32(256.0f)));
        const int32x4_t w = vbslq_s32(vcgeq_f32(c, vdupq_n_f32(1.0f)), vdupq_n_s32(full), partial);
        vst1q_u32(row_pixels + x, blend4(vld1q_u32(row_pixels + x), w, src16));
      }
#endif
      for (; x <= xb; ++x) {
        const float coverage = disc_coverage(row, x);
        if (coverage <= 0.0f) continue;
        blend_at(row_pixels + x, src, coverage >= 1.0f ? full : weight_of(coverage * a256));
      }
    }
    return;
  }

  // The rounded distance only grows with |x - cx|, so left of the centre the
  // coverage never falls as x grows and right of it never rises. Each row is
  // walked from its two outer ends inwards with the exact per-pixel coverage
  // until that reaches 1; everything between the two stops is fully covered
  // and takes one weight. The true circle only says where to start: a start
  // is moved outwards while the pixel beyond it is still covered, so a poor
  // start costs time, never a pixel.
  // Columns up to split lie left of the centre (or at it), the rest right of it.
  const float fcx = std::floor(cx);
  const int32_t split = fcx < static_cast<float>(xa - 1) ? xa - 1
                        : fcx > static_cast<float>(xb) ? xb
                                                       : static_cast<int32_t>(fcx);
  const double dcx = cx, outer = edge;
  for (int32_t y = ya; y <= yb; ++y, row_pixels += width) {
    const float dy = static_cast<float>(y) - cy;
    const DiscRow row{cx, edge, dy * dy};
    const double out2 = outer * outer - static_cast<double>(dy) * dy;
    const double out_h = out2 >= 0.0 ? std::sqrt(out2) : 0.0;

    int32_t x = out2 >= 0.0 ? guess_column(std::ceil(dcx - out_h), xa, split + 1) : split + 1;
    while (x > xa && disc_coverage(row, x - 1) > 0.0f) --x;
    for (; x <= split; ++x) {
      const float c = disc_coverage(row, x);
      if (c >= 1.0f) break;
      if (c > 0.0f) blend_at(row_pixels + x, src, weight_of(c * a256));
    }
    const int32_t full_from = x;

    x = out2 >= 0.0 ? guess_column(std::floor(dcx + out_h), split, xb) : split;
    while (x < xb && disc_coverage(row, x + 1) > 0.0f) ++x;
    for (; x > split; --x) {
      const float c = disc_coverage(row, x);
      if (c >= 1.0f) break;
      if (c > 0.0f) blend_at(row_pixels + x, src, weight_of(c * a256));
    }
    const int32_t full_to = x;

    if (full_to >= full_from) {
      if (full >= 256)
        fill_span(row_pixels + full_from, full_to - full_from + 1, opaque);
      else
        blend_span(row_pixels + full_from, full_to - full_from + 1, src,
                   static_cast<uint32_t>(full));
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
