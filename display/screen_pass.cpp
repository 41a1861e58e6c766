#include "display/screen_pass.h"

#include "controls/control_state.h"

#if defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace {

constexpr int32_t PASS_ROWS = 480;
constexpr int32_t PASS_COLS = 640;
constexpr uint16_t SCAN_LINE_SHADE = 190;  // about 74 %

// Multipliers in 256ths. 256 means unchanged and does not fit in a byte, hence the 16-bit type.
uint16_t row_shade[PASS_ROWS];
bool row_shade_built = false;

// The shake's copy of the picture, kept with the program so a dice frame
// allocates nothing.
uint32_t shake_scratch[CANVAS_WIDTH * CANVAS_HEIGHT];

struct ShakeOffset { int32_t dx, dy; };
constexpr ShakeOffset SHAKE_OFFSETS[4] = {{-3, 2}, {3, -2}, {-2, -1}, {0, 0}};

constexpr struct { int32_t x, y; } GLINTS[8] = {
  {89, 105}, {499, 72}, {550, 307}, {147, 340}, {396, 422}, {57, 220}, {582, 148}, {300, 33},
};

// Channel-wise (c * m) >> 8 with m <= 256: red and blue share one multiply.
inline uint32_t shade(uint32_t p, uint32_t m) {
  // Blue times 256 still ends below bit 16, so it cannot run into red; the mask then drops the
  // fraction bits that red leaves behind. A channel of 200 with m = 190 becomes 148.
  const uint32_t rb = (((p & 0xFF00FFu) * m) >> 8) & 0xFF00FFu;
  const uint32_t g = (((p & 0x00FF00u) * m) >> 8) & 0x00FF00u;
  return 0xFF000000u | rb | g;
}

// min(c, cap) + lift per channel, with cap + lift <= 255.
inline uint32_t lift(uint32_t p, uint32_t cap, uint32_t add) {
  uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  r = (r < cap ? r : cap) + add;
  g = (g < cap ? g : cap) + add;
  b = (b < cap ? b : cap) + add;
  return 0xFF000000u | r << 16 | g << 8 | b;
}

// Moves each channel 12/256 of the way to white: 0 becomes 11 and 255 stays, so no cap is needed.
inline uint32_t highlight(uint32_t p) {
  uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  r += ((255 - r) * 12) >> 8;
  g += ((255 - g) * 12) >> 8;
  b += ((255 - b) * 12) >> 8;
  return 0xFF000000u | r << 16 | g << 8 | b;
}

// Four pixels side by side, as words and as bytes. The channel rules work on
// each byte alike, so byte order does not matter; the alpha byte is set
// through the words.
typedef uint32_t Words4 __attribute__((vector_size(16)));
typedef uint8_t Bytes4x4 __attribute__((vector_size(16)));
typedef uint16_t Wide4x4 __attribute__((vector_size(32)));

inline Words4 load_words(const uint32_t* p) {
  Words4 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

inline void store_words(uint32_t* p, Words4 v) { __builtin_memcpy(p, &v, sizeof v); }

// shade on four pixels: (c * m) >> 8 in 16-bit lanes, m <= 256.
inline Words4 shade4(Words4 p, uint16_t m) {
  const Wide4x4 wide = __builtin_convertvector((Bytes4x4)p, Wide4x4) * m;
  return (Words4)__builtin_convertvector(wide >> 8, Bytes4x4) | 0xFF000000u;
}

// min(c, cap) + add per byte; the caller sets the alpha byte.
inline Words4 lift4(Words4 p, uint8_t cap, uint8_t add) {
  const Bytes4x4 b = (Bytes4x4)p;
  return (Words4)((b < cap ? b : cap) + add);
}

// highlight on four pixels, in 16-bit lanes.
inline Words4 highlight4(Words4 p) {
  const Wide4x4 c = __builtin_convertvector((Bytes4x4)p, Wide4x4);
  const Wide4x4 lifted = c + (((255 - c) * 12) >> 8);
  return (Words4)__builtin_convertvector(lifted, Bytes4x4) | 0xFF000000u;
}

#if defined(__aarch64__)
// shade on four pixels with NEON's widening multiply, m < 256.
inline uint32x4_t shade4_neon(uint32x4_t p, uint8x16_t m) {
  const uint8x16_t b = vreinterpretq_u8_u32(p);
  const uint16x8_t lo = vmull_u8(vget_low_u8(b), vget_low_u8(m));
  const uint16x8_t hi = vmull_high_u8(b, m);
  // The high byte of each product is (c * m) >> 8.
  const uint8x16_t shaded = vuzp2q_u8(vreinterpretq_u8_u16(lo), vreinterpretq_u8_u16(hi));
  return vorrq_u32(vreinterpretq_u32_u8(shaded), vdupq_n_u32(0xFF000000u));
}
#endif

// Every pixel of a whole row shaded by m, and with grid the first of every
// four lifted after it.
template <bool SHADE, bool GRID>
void pass_row(uint32_t* row, int32_t cols, uint16_t m) {
  int32_t x = 0;
#if defined(__aarch64__)
  if (!SHADE || m < 256) {
    // Sixteen pixels a step; de-interleaved by four, the first vector holds
    // exactly the grid dots.
    const uint8x16_t mm = vdupq_n_u8(static_cast<uint8_t>(m));
    const uint32x4_t alpha = vdupq_n_u32(0xFF000000u);
    for (; x + 16 <= cols; x += 16) {
      if (GRID) {
        uint32x4x4_t v = vld4q_u32(row + x);
        if (SHADE) {
          for (int j = 0; j < 4; ++j) v.val[j] = shade4_neon(v.val[j], mm);
        }
        const uint8x16_t dots = vreinterpretq_u8_u32(v.val[0]);
        v.val[0] = vorrq_u32(
            vreinterpretq_u32_u8(vaddq_u8(vminq_u8(dots, vdupq_n_u8(246)), vdupq_n_u8(9))), alpha);
        vst4q_u32(row + x, v);
      } else if (SHADE) {
        for (int j = 0; j < 16; j += 4) vst1q_u32(row + x + j, shade4_neon(vld1q_u32(row + x + j), mm));
      }
    }
  }
#endif
  // Lane 0 of each group of four is a grid dot.
  const Words4 dot = {0xFFFFFFFFu, 0, 0, 0};
  for (; x + 4 <= cols; x += 4) {
    Words4 v = load_words(row + x);
    if (SHADE) v = shade4(v, m);
    if (GRID) v = (v & ~dot) | ((lift4(v, 246, 9) | 0xFF000000u) & dot);
    store_words(row + x, v);
  }
  for (; x < cols; ++x) {
    if (SHADE) row[x] = shade(row[x], m);
    if (GRID && x % 4 == 0) row[x] = lift(row[x], 246, 9);
  }
}

uint8_t flash_table[256];
bool flash_table_built = false;

// Inverts a channel around the middle with 1.3 times the contrast: 0 gives 255, 100 gives 163 and
// 255 gives 0. The limits on d keep the result within a byte.
void flash_table_build() {
  for (int c = 0; c < 256; ++c) {
    int d = (127 - c) * 13 / 10;  // C++ division truncates towards zero
    if (d < -128) d = -128;
    if (d > 127) d = 127;
    flash_table[c] = static_cast<uint8_t>(d + 128);
  }
  flash_table_built = true;
}

}  // namespace

void row_shade_build() {
  // Marks rows 2, 5, 8 and so on.
  for (int32_t y = 0; y < PASS_ROWS; ++y)
    row_shade[y] = (y >= 2 && (y - 2) % 3 == 0) ? SCAN_LINE_SHADE : 256;
  row_shade_built = true;
}

void apply_screen_pass(Canvas& canvas) {
  // Start-up builds the table; a pass drawn before that still gets its rows.
  if (!row_shade_built) row_shade_build();
  const int32_t stride = canvas.width;
  const int32_t rows = canvas.height < PASS_ROWS ? canvas.height : PASS_ROWS;
  const int32_t cols = canvas.width < PASS_COLS ? canvas.width : PASS_COLS;
  if (rows <= 0 || cols <= 0) return;
  uint32_t* const pixels = canvas.pixels;

  for (int32_t y = 0; y < rows; ++y) {
    uint32_t* row = pixels + static_cast<int64_t>(y) * stride;
    const uint16_t m = row_shade[y];
    const bool grid = y % 4 == 0;
    if (m != 256) {
      if (grid)
        pass_row<true, true>(row, cols, m);
      else
        pass_row<true, false>(row, cols, m);
    } else if (grid) {
      pass_row<false, true>(row, cols, m);
    }
  }
  if (rows > 282) {
    uint32_t* row = pixels + static_cast<int64_t>(282) * stride;
    int32_t x = 0;
    for (; x + 4 <= cols; x += 4) store_words(row + x, highlight4(load_words(row + x)));
    for (; x < cols; ++x) row[x] = highlight(row[x]);
  }
  for (int32_t y = 283; y <= 284 && y < rows; ++y)
    pass_row<true, false>(pixels + static_cast<int64_t>(y) * stride, cols, 210);
  for (const auto& g : GLINTS) {
    if (g.x >= canvas.width || g.y >= canvas.height) continue;
    uint32_t* p = pixels + static_cast<int64_t>(g.y) * stride + g.x;
    *p = lift(*p, 180, 75);
  }
}

void apply_dice_flash(Canvas& canvas) {
  if (!flash_table_built) flash_table_build();
  // Covers the whole canvas, unlike the screen pass with its 640x480 limit.
  const int64_t n = static_cast<int64_t>(canvas.width) * canvas.height;
  uint32_t* const pixels = canvas.pixels;
  for (int64_t i = 0; i < n; ++i) {
    const uint32_t p = pixels[i];
    pixels[i] = 0xFF000000u | static_cast<uint32_t>(flash_table[(p >> 16) & 0xFF]) << 16 |
                static_cast<uint32_t>(flash_table[(p >> 8) & 0xFF]) << 8 | flash_table[p & 0xFF];
  }
}

void apply_dice_shake(Canvas& canvas, float glitch) {
  if (!(glitch > 0.0f)) return;
  // Splits the timer into steps of 0.04, one offset each: 0.10 gives 1.5, so level 1, and anything
  // above 0.16 uses level 0. Below 0.04 the offset is zero and the function returns before
  // copying.
  const float quotient = (0.16f - glitch) / 0.04f;
  const int32_t level = quotient < 0.0f ? 0 : quotient > 3.0f ? 3 : static_cast<int32_t>(quotient);
  const int32_t dx = SHAKE_OFFSETS[level].dx, dy = SHAKE_OFFSETS[level].dy;
  if (dx == 0 && quotient > 2.0f) return;

  const int32_t width = canvas.width, height = canvas.height;
  // The scratch buffer holds one full-size canvas; a larger picture is left unshaken rather than
  // overrunning it.
  if (width <= 0 || height <= 0 ||
      static_cast<int64_t>(width) * height > static_cast<int64_t>(CANVAS_WIDTH) * CANVAS_HEIGHT)
    return;
  const int64_t n = static_cast<int64_t>(width) * height;
  // The copy is needed because shifting in place would read pixels already overwritten.
  for (int64_t i = 0; i < n; ++i) shake_scratch[i] = canvas.pixels[i];

  for (int32_t y = 0; y < height; ++y) {
    // Looking back by the offset moves the picture forward by it: {-3, 2} shifts it 3 left and 2
    // down. Clamping repeats the edge pixels in the strip left bare.
    int32_t sy = y - dy;
    sy = sy < 0 ? 0 : sy > height - 1 ? height - 1 : sy;
    const uint32_t* src = shake_scratch + static_cast<int64_t>(sy) * width;
    uint32_t* dst = canvas.pixels + static_cast<int64_t>(y) * width;
    for (int32_t x = 0; x < width; ++x) {
      int32_t sx = x - dx;
      sx = sx < 0 ? 0 : sx > width - 1 ? width - 1 : sx;
      dst[x] = src[sx];
    }
  }
}

// Both effects may run in one frame. The flash changes each pixel by its own value and the shake
// only moves pixels, so their order does not alter the result.
void apply_timed_effects(Canvas& canvas, const ControlState& controls) {
  if (controls.dice_flash > 0.0f) apply_dice_flash(canvas);
  if (controls.dice_glitch > 0.0f) apply_dice_shake(canvas, controls.dice_glitch);
}
