/*
 * Checks the drawing primitives in two ways: against pixels worked out by hand, and against a slow
 * second implementation in namespace plain. CanvasFixture clears a picture to a known value,
 * draws, and compares listed or counted pixels. CanvasAgreement holds two pictures that start out
 * equal; its drawing tests put the same shapes on both and demand that they stay equal bit for
 * bit. Shapes pile up on those pictures, so a test stops at the first difference, which later
 * comparisons would inherit.
 */
#include "display/canvas.h"

#include <gtest/gtest.h>

#include <climits>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>
#include "tests/support/reference_rng.h"

namespace {

constexpr uint32_t WHITE = 0xFFFFFF;
constexpr uint32_t BLACK_OPAQUE = 0xFF000000u;

// A 640x480 picture cleared to one value, with a helper to list what changed.
struct CanvasFixture : ::testing::Test {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(CANVAS_WIDTH * CANVAS_HEIGHT, 0u);
  Canvas canvas{pixels.data(), CANVAS_WIDTH, CANVAS_HEIGHT};

  void clear(uint32_t value) { std::fill(pixels.begin(), pixels.end(), value); }
  uint32_t at(int x, int y) const { return pixels[y * CANVAS_WIDTH + x]; }
  uint32_t red(int x, int y) const { return (at(x, y) >> 16) & 0xFF; }
  // Compares whole pixels, alpha byte included, so a write that only turns alpha 00 into FF counts
  // as a change.
  int changed_count(uint32_t background) const {
    int n = 0;
    for (uint32_t p : pixels) n += p != background;
    return n;
  }
};

// Grey level after blending white over black with weight w.
uint32_t grey(int w) {
  // Integer division rounds down, as the blend does: weight 128 gives 255 * 128 / 256 = 127.
  // Larger weights than 256 could run past one byte, so expect_plots caps them first.
  const uint32_t c = static_cast<uint32_t>(255 * w / 256);
  return 0xFF000000u | c << 16 | c << 8 | c;
}

TEST(CanvasBlend, FollowsTheFloorRule) {
  // Each channel becomes floor((dst * (256 - w) + colour * w) / 256). In the quarter case red is
  // (16 * 192 + 240 * 64) / 256 = 72, hex 48. A weight of 0 or less keeps dst with its own alpha
  // byte; from weight 1 on alpha becomes FF, even if no colour channel moves.
  struct Case { const char* name; uint32_t dst, colour; int32_t w; uint32_t expected; };
  const Case cases[] = {
    {"white dst, black src, half", 0xFFFFFFFFu, 0x000000, 128, 0xFF7F7F7Fu},
    {"black dst, white src, half", 0xFF000000u, 0xFFFFFF, 128, 0xFF7F7F7Fu},
    {"weight 0 keeps alpha byte", 0x12345678u, 0xFFFFFF, 0, 0x12345678u},
    {"negative weight", 0x00ABCDEFu, 0x000000, -7, 0x00ABCDEFu},
    {"weight 256 opaque colour", 0x00123456u, 0x89ABCD, 256, 0xFF89ABCDu},
    {"weight above 256", 0x00123456u, 0x89ABCD, 1000, 0xFF89ABCDu},
    {"high byte of colour ignored", 0x00000000u, 0xAB00FF00u, 256, 0xFF00FF00u},
    {"weight 255 one step short", 0x00000000u, 0xFFFFFF, 255, 0xFFFEFEFEu},
    {"channels apart, quarter", 0x00102030u, 0xF0E0D0, 64, 0xFF485058u},
    {"falling channel rounds down", 0x00FF0000u, 0x000000, 1, 0xFFFE0000u},
    {"weight 1 on black stays black", 0x00000000u, 0xFFFFFF, 1, 0xFF000000u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(canvas_blend(c.dst, c.colour, c.w), c.expected) << c.name;
}

TEST_F(CanvasFixture, FillAlphaBecomesTruncatedWeight) {
  // The weight is alpha * 256 with the fraction dropped: 0.8 gives 204.8 and so 204, 0.03 gives
  // 7.68 and so 7. From 1.0 up the fill replaces the pixel.
  struct Case { float alpha; uint32_t expected; };
  const Case cases[] = {
    {1.0f, 0xFFFFFFFFu}, {2.5f, 0xFFFFFFFFu}, {0.999f, grey(255)}, {0.55f, grey(140)},
    {0.8f, grey(204)}, {0.5f, grey(128)}, {0.25f, grey(64)}, {0.03f, grey(7)},
  };
  for (const Case& c : cases) {
    clear(BLACK_OPAQUE);
    canvas_fill_rect(canvas, 3, 4, 2, 2, WHITE, c.alpha);
    EXPECT_EQ(at(3, 4), c.expected) << c.alpha;
    EXPECT_EQ(at(4, 5), c.expected) << c.alpha;
  }
}

TEST_F(CanvasFixture, FillBelowOneStepChangesNothing) {
  // 0.003 * 256 = 0.768 drops to weight 0. NAN has to end as no drawing too, and converting it to
  // an integer is undefined in C++.
  const float alphas[] = {0.003f, 0.0f, -1.0f, NAN};
  for (float alpha : alphas) {
    clear(0x00102030u);
    canvas_fill_rect(canvas, 0, 0, CANVAS_WIDTH, CANVAS_HEIGHT, WHITE, alpha);
    EXPECT_EQ(changed_count(0x00102030u), 0) << alpha;
  }
}

TEST_F(CanvasFixture, FillIsClippedAtEveryEdge) {
  // The e fields give the box expected to change, right and bottom ends exclusive; four zeros mean
  // nothing is drawn. For the left edge, -3 + 10 = 7 leaves columns 0 to 6. INT32_MIN + INT32_MAX
  // is -1, which ends outside the picture, while 600 + INT32_MAX does not fit in 32 bits and must
  // still reach the right edge.
  struct Case { const char* name; int32_t x, y, w, h; int ex0, ey0, ex1, ey1; };
  const Case cases[] = {
    {"inside", 10, 20, 5, 3, 10, 20, 15, 23},
    {"left edge", -3, 5, 10, 4, 0, 5, 7, 9},
    {"top edge", 7, -2, 3, 5, 7, 0, 10, 3},
    {"right edge", 635, 10, 10, 2, 635, 10, 640, 12},
    {"bottom edge", 0, 478, 4, 10, 0, 478, 4, 480},
    {"whole canvas and beyond", -50, -50, 1000, 1000, 0, 0, 640, 480},
    {"extreme position and size", INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0, 0, 0, 0},
    {"size overflowing past the end", 600, 470, INT32_MAX, INT32_MAX, 600, 470, 640, 480},
    {"zero width", 10, 10, 0, 5, 0, 0, 0, 0},
    {"negative height", 10, 10, 5, -5, 0, 0, 0, 0},
    {"ends at left edge", -10, 0, 10, 5, 0, 0, 0, 0},
    {"starts past right edge", 640, 0, 5, 5, 0, 0, 0, 0},
    {"starts past bottom", 0, 480, 5, 5, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    clear(0u);
    canvas_fill_rect(canvas, c.x, c.y, c.w, c.h, 0x336699, 1.0f);
    int wrong = 0;
    for (int y = 0; y < CANVAS_HEIGHT; ++y)
      for (int x = 0; x < CANVAS_WIDTH; ++x) {
        const bool inside = x >= c.ex0 && x < c.ex1 && y >= c.ey0 && y < c.ey1;
        wrong += at(x, y) != (inside ? 0xFF336699u : 0u);
      }
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

struct Plot { int x, y; int w; };

// Checks that exactly the listed pixels changed on a black canvas, each to
// white blended with its weight.
void expect_plots(const CanvasFixture& f, const std::vector<Plot>& plots, const char* name) {
  std::vector<uint32_t> expected(CANVAS_WIDTH * CANVAS_HEIGHT, BLACK_OPAQUE);
  // Assigns rather than blends, so a list can name each pixel only once. Strokes that overlap need
  // their own running blend, as in the thick line test.
  for (const Plot& p : plots) expected[p.y * CANVAS_WIDTH + p.x] = grey(p.w > 256 ? 256 : p.w);
  int wrong = 0;
  for (int i = 0; i < CANVAS_WIDTH * CANVAS_HEIGHT; ++i) {
    if (f.pixels[i] != expected[i]) {
      // Only the first five differences are spelled out. std::hex comes after the coordinates
      // because it sticks to the stream and would turn them to hex as well.
      if (wrong < 5)
        ADD_FAILURE() << name << ": pixel (" << i % CANVAS_WIDTH << ", " << i / CANVAS_WIDTH
                      << ") is " << std::hex << f.pixels[i] << ", expected " << expected[i];
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << name;
}

TEST_F(CanvasFixture, LineCases) {
  // The axis with the larger extent is walked pixel by pixel, both ends included, and each step
  // splits its weight between floor(b) and the pixel after it, b being the position on the other
  // axis. In the steep case b runs 3, 3.5, 4, 4.5, 5, so row 1 gives 128 to columns 3 and 4.
  // Reversed end points must give the same pixels.
  struct Case {
    const char* name;
    float x0, y0, x1, y1;
    std::vector<Plot> plots;  // weight 0 pixels are left out: they stay black
  };
  const Case cases[] = {
    {"horizontal 10..15 on row 20", 10, 20, 15, 20,
     {{10, 20, 256}, {11, 20, 256}, {12, 20, 256}, {13, 20, 256}, {14, 20, 256}, {15, 20, 256}}},
    // b = 1.0 * (6 - 5.5) + 7.25 = 7.75: rows 7 and 8 share the step.
    {"coincident end points", 5.5f, 7.25f, 5.5f, 7.25f, {{6, 7, 64}, {6, 8, 192}}},
    // gradient 0.5 along y.
    {"steep", 3, 0, 5, 4,
     {{3, 0, 256}, {3, 1, 128}, {4, 1, 128}, {4, 2, 256}, {4, 3, 128}, {5, 3, 128}, {5, 4, 256}}},
    {"steep reversed", 5, 4, 3, 0,
     {{3, 0, 256}, {3, 1, 128}, {4, 1, 128}, {4, 2, 256}, {4, 3, 128}, {5, 3, 128}, {5, 4, 256}}},
    // gradient 0.25 along x.
    {"shallow", 0, 0, 4, 1,
     {{0, 0, 256}, {1, 0, 192}, {1, 1, 64}, {2, 0, 128}, {2, 1, 128}, {3, 0, 64}, {3, 1, 192},
      {4, 1, 256}}},
    // Equal extents count as shallow: one pixel per column.
    {"diagonal", 2, 2, 4, 4, {{2, 2, 256}, {3, 3, 256}, {4, 4, 256}}},
    {"off the left", -10, 5, 5, 5,
     {{0, 5, 256}, {1, 5, 256}, {2, 5, 256}, {3, 5, 256}, {4, 5, 256}, {5, 5, 256}}},
    {"far off the left", -1e9f, 5, 2, 5, {{0, 5, 256}, {1, 5, 256}, {2, 5, 256}}},
    {"off the bottom", 3, 476, 3, 600, {{3, 476, 256}, {3, 477, 256}, {3, 478, 256}, {3, 479, 256}}},
    // Minor position -0.5 at x 0..2: only the lower pixel of each step shows.
    {"straddling the top", 0, -0.5f, 2, -0.5f, {{0, 0, 128}, {1, 0, 128}, {2, 0, 128}}},
    {"wholly outside", 700, 10, 800, 20, {}},
    {"not a number", NAN, 10, 20, 20, {}},
    {"infinite", -INFINITY, 10, 20, 10, {}},
  };
  for (const Case& c : cases) {
    clear(BLACK_OPAQUE);
    // A walk from -1e9 would take a billion steps before it reached the picture, so a line needs
    // clipping along its length and not only at each pixel.
    canvas_line(canvas, WHITE, c.x0, c.y0, c.x1, c.y1, 1.0f);
    expect_plots(*this, c.plots, c.name);
  }
}

TEST_F(CanvasFixture, LineWeightsCarryAlpha) {
  clear(BLACK_OPAQUE);
  // f = 0.75 at alpha 0.5: weights trunc(0.25 * 128) = 32 and trunc(0.75 * 128) = 96.
  canvas_line(canvas, WHITE, 5.5f, 7.25f, 5.5f, 7.25f, 0.5f);
  expect_plots(*this, {{6, 7, 32}, {6, 8, 96}}, "half alpha dot");
}

// Every strand of a horizontal line at row 20 plots rows floor(b) and
// floor(b) + 1 with b = 20 + offset, at three quarters of the alpha.
TEST_F(CanvasFixture, ThickLineStrandsForTheThicknessesInUse) {
  // There are ceil(thickness / 0.7) strands, spread evenly from -thickness / 2 to +thickness / 2:
  // 1.4 gives exactly 2, 1.5 gives ceil(2.14) = 3, and 3.0 gives ceil(4.29) = 5.
  struct Case { float thickness; std::vector<float> offsets; };
  const Case cases[] = {
    {1.4f, {-0.7f, 0.7f}},
    {1.5f, {-0.75f, 0.0f, 0.75f}},
    {1.6f, {-0.8f, 0.0f, 0.8f}},
    {2.0f, {-1.0f, 0.0f, 1.0f}},
    {3.0f, {-1.5f, -0.75f, 0.0f, 0.75f, 1.5f}},
  };
  for (const Case& c : cases) {
    clear(BLACK_OPAQUE);
    canvas_thick_line(canvas, 10, 20, 30, 20, c.thickness, WHITE, 1.0f);
    uint32_t column[CANVAS_HEIGHT];
    for (int y = 0; y < CANVAS_HEIGHT; ++y) column[y] = BLACK_OPAQUE;
    for (float o : c.offsets) {
      const float b = 20.0f + o;
      const int k = static_cast<int>(std::floor(b));
      const float f = b - std::floor(b);
      // Strands overlap, so each is blended over the last in drawing order, rounding down each
      // time. For thickness 1.5 row 20 receives weights 48, 192 and 48 and goes from 0 to 47, 203
      // and 212; adding up the weights first would make it 255.
      column[k] = canvas_blend(column[k], WHITE, static_cast<int32_t>((1.0f - f) * 0.75f * 256.0f));
      column[k + 1] = canvas_blend(column[k + 1], WHITE, static_cast<int32_t>(f * 0.75f * 256.0f));
    }
    int wrong = 0;
    for (int y = 0; y < CANVAS_HEIGHT; ++y)
      for (int x = 0; x < CANVAS_WIDTH; ++x)
        wrong += at(x, y) != ((x >= 10 && x <= 30) ? column[y] : BLACK_OPAQUE);
    EXPECT_EQ(wrong, 0) << "thickness " << c.thickness;
  }
}

TEST_F(CanvasFixture, ThinThickLineIsOneFullStrandAndShortOneIsNothing) {
  clear(BLACK_OPAQUE);
  // ceil(0.5 / 0.7) = 1, and a lone strand keeps the full alpha instead of three quarters of it.
  canvas_thick_line(canvas, 10, 20, 12, 20, 0.5f, WHITE, 1.0f);
  expect_plots(*this, {{10, 20, 256}, {11, 20, 256}, {12, 20, 256}}, "one strand");

  clear(BLACK_OPAQUE);
  // A length of 0.0005 is under the thick line's limit of 0.001, so it draws nothing. canvas_line
  // has no such limit and still sets one pixel.
  canvas_thick_line(canvas, 10, 20, 10.0005f, 20, 2.0f, WHITE, 1.0f);
  EXPECT_EQ(changed_count(BLACK_OPAQUE), 0);
  canvas_line(canvas, WHITE, 10, 20, 10.0005f, 20, 1.0f);
  EXPECT_EQ(changed_count(BLACK_OPAQUE), 1);
}

TEST_F(CanvasFixture, DiscCoverage) {
  clear(BLACK_OPAQUE);
  // Coverage is r + 0.5 minus the distance from the centre, at most 1. Here that is 0.5, so weight
  // 128; the next pixel is at distance 1 and gets none.
  canvas_disc(canvas, WHITE, 50, 60, 0, 1.0f);
  expect_plots(*this, {{50, 60, 128}}, "radius 0 at an integer point");

  clear(BLACK_OPAQUE);
  canvas_disc(canvas, WHITE, 100, 100, 4, 1.0f);
  EXPECT_EQ(at(100, 100), 0xFFFFFFFFu);
  EXPECT_EQ(at(103, 100), 0xFFFFFFFFu);     // coverage 1.5, taken as 1
  EXPECT_EQ(at(104, 100), grey(128));       // 4.5 - 4
  EXPECT_EQ(at(103, 103), grey(65));        // 4.5 - sqrt(18) = 0.257
  EXPECT_EQ(at(105, 100), BLACK_OPAQUE);    // 4.5 - 5 < 0
  EXPECT_EQ(at(100, 95), BLACK_OPAQUE);

  // Half off the left: the visible part only, and nothing at negative x.
  clear(BLACK_OPAQUE);
  canvas_disc(canvas, WHITE, -2, 3, 4, 1.0f);
  EXPECT_EQ(at(0, 3), 0xFFFFFFFFu);
  EXPECT_EQ(at(2, 3), grey(128));
  EXPECT_EQ(at(3, 3), BLACK_OPAQUE);
  EXPECT_EQ(at(CANVAS_WIDTH - 1, 2), BLACK_OPAQUE);  // no wrap onto the row above

  clear(BLACK_OPAQUE);
  canvas_disc(canvas, WHITE, 639, 479, 1e9f, 1.0f);
  // The helper is used the other way round: no pixel differs from white, so the disc covered the
  // whole picture.
  EXPECT_EQ(changed_count(0xFFFFFFFFu), 0);
  clear(BLACK_OPAQUE);
  canvas_disc(canvas, WHITE, NAN, 10, 3, 1.0f);
  EXPECT_EQ(changed_count(BLACK_OPAQUE), 0);
}

TEST_F(CanvasFixture, CircleSegmentCount) {
  // Radius 0: all 24 segments are dots on the centre, each one blend.
  clear(BLACK_OPAQUE);
  canvas_circle(canvas, 40, 30, 0, WHITE, 0.0625f);  // weight 16
  uint32_t c = 0;
  // Repeats the blend for one channel: 0, 15, 30, 44 and so on. Each pass rounds down before the
  // next, so one blend with a combined weight would not match.
  for (int k = 0; k < 24; ++k) c = (c * (256 - 16) + 255 * 16) >> 8;
  EXPECT_EQ(red(40, 30), c);
  EXPECT_EQ(changed_count(BLACK_OPAQUE), 1);

  // trunc(0.8 * -29) = -23: a single segment, a dot at (cx + r, cy).
  clear(BLACK_OPAQUE);
  // -23 + 24 leaves one segment, which runs from angle 0 to 2 pi, so both ends fall at x = 100 -
  // 29 = 71.
  canvas_circle(canvas, 100, 50, -29, WHITE, 1.0f);
  EXPECT_EQ(at(71, 50), 0xFFFFFFFFu);
  EXPECT_EQ(changed_count(BLACK_OPAQUE), 1);

  // trunc(0.8 * -30) = -24: nothing.
  clear(BLACK_OPAQUE);
  canvas_circle(canvas, 100, 50, -30, WHITE, 1.0f);
  EXPECT_EQ(changed_count(BLACK_OPAQUE), 0);
}

TEST_F(CanvasFixture, CircleOutlinePassesThroughItsRadius) {
  clear(BLACK_OPAQUE);
  canvas_circle(canvas, 320, 240, 100, WHITE, 1.0f);
  // Vertices at angles 0, pi/2, pi, 3pi/2 are among the 104 segments' ends.
  EXPECT_EQ(at(420, 240), 0xFFFFFFFFu);
  EXPECT_EQ(at(220, 240), 0xFFFFFFFFu);
  EXPECT_EQ(at(320, 340), 0xFFFFFFFFu);
  EXPECT_EQ(at(320, 140), 0xFFFFFFFFu);
  // Only the outline is drawn: the centre and a point 20 pixels inside the rim stay black.
  EXPECT_EQ(at(320, 240), BLACK_OPAQUE);
  EXPECT_EQ(at(400, 240), BLACK_OPAQUE);
}


// The drawing rules written out one pixel and one operation at a time, in the
// same single precision, with no shortcuts. The primitives may take any faster
// path they like but must agree with these on every pixel.
namespace plain {

uint32_t blend(uint32_t dst, uint32_t colour, int32_t w) {
  // Has to return before alpha is set to FF below; with weight 0 the loop would keep the colours
  // but change the top byte.
  if (w <= 0) return dst;
  if (w >= 256) return 0xFF000000u | (colour & 0xFFFFFFu);
  uint32_t out = 0xFF000000u;
  // Takes blue, green and red one at a time, so no channel can carry into its neighbour. Each sum
  // is at most 255 * 256, which gives 255.
  for (int shift = 0; shift <= 16; shift += 8) {
    const int32_t cd = static_cast<int32_t>((dst >> shift) & 0xFF);
    const int32_t cs = static_cast<int32_t>((colour >> shift) & 0xFF);
    out |= static_cast<uint32_t>((cd * (256 - w) + cs * w) / 256) << shift;  // never negative
  }
  return out;
}

// Weights in these tests stay within a few hundred, so the plain conversion is defined.
int32_t weight(float v) { return static_cast<int32_t>(v); }

void plot(std::vector<uint32_t>& px, int32_t x, int32_t y, uint32_t colour, int32_t w) {
  // Tested before the index is formed: x = -1 would otherwise land on the last pixel of the row
  // above.
  if (x < 0 || y < 0 || x >= CANVAS_WIDTH || y >= CANVAS_HEIGHT) return;
  uint32_t& p = px[static_cast<size_t>(y) * CANVAS_WIDTH + static_cast<size_t>(x)];
  p = blend(p, colour, w);
}

void fill_rect(std::vector<uint32_t>& px, int32_t x, int32_t y, int32_t w, int32_t h,
               uint32_t colour, float alpha) {
  // Alpha of 1 or more becomes 256 here, while line and disc let the weight pass 256 and rely on
  // blend to treat it as full.
  const int32_t wt = alpha >= 1.0f ? 256 : weight(alpha * 256.0f);
  // x + w and y + h are plain int sums, so callers must keep them in range. A zero or negative
  // size runs no step.
  for (int32_t j = y; j < y + h; ++j)
    for (int32_t i = x; i < x + w; ++i) plot(px, i, j, colour, wt);
}

void line(std::vector<uint32_t>& px, uint32_t colour, float x0, float y0, float x1, float y1,
          float alpha) {
  // a is the axis walked and b the one interpolated. Equal extents do not count as steep, so a 45
  // degree line walks along x.
  const bool steep = std::fabs(y1 - y0) > std::fabs(x1 - x0);
  float a0 = steep ? y0 : x0, b0 = steep ? x0 : y0;
  float a1 = steep ? y1 : x1, b1 = steep ? x1 : y1;
  if (a0 > a1) {
    std::swap(a0, a1);
    std::swap(b0, b1);
  }
  // Equal end points would give 0 / 0, and nearly equal ones a gradient made of rounding error, so
  // 1 is used instead.
  const float g = a1 - a0 < 0.0001f ? 1.0f : (b1 - b0) / (a1 - a0);
  const int32_t i0 = static_cast<int32_t>(std::floor(a0 + 0.5f));
  const int32_t i1 = static_cast<int32_t>(std::floor(a1 + 0.5f));
  float b = g * (static_cast<float>(i0) - a0) + b0;
  // b grows by repeated addition, off the picture too, and gathers single precision rounding on
  // the way. A faster path that skips hidden steps must arrive at the same b, or weights further
  // along can differ.
  for (int32_t i = i0; i <= i1; ++i, b += g) {
    const float kf = std::floor(b);
    const float f = b - kf;
    const int32_t k = static_cast<int32_t>(kf);
    // Each weight is truncated on its own, so the pair can fall one short of the full weight: f =
    // 0.3 at alpha 1 gives 179 and 76, together 255.
    const int32_t w0 = weight((1.0f - f) * alpha * 256.0f), w1 = weight(f * alpha * 256.0f);
    if (steep) {
      plot(px, k, i, colour, w0);
      plot(px, k + 1, i, colour, w1);
    } else {
      plot(px, i, k, colour, w0);
      plot(px, i, k + 1, colour, w1);
    }
  }
}

void thick_line(std::vector<uint32_t>& px, float x0, float y0, float x1, float y1,
                float thickness, uint32_t colour, float alpha) {
  const float len = std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
  if (len < 0.001f) return;
  int32_t n = static_cast<int32_t>(std::ceil(thickness / 0.7f));
  if (n < 1) n = 1;
  // The unit normal, along which the strands are shifted; the length test above keeps the division
  // away from zero. A horizontal line drawn left to right has the normal (0, 1), so its strands go
  // from smaller to larger y.
  const float nx = -(y1 - y0) / len, ny = (x1 - x0) / len;
  // Has to leave before the loop, which divides by n - 1.
  if (n == 1) {
    line(px, colour, x0, y0, x1, y1, alpha);
    return;
  }
  for (int32_t j = 0; j < n; ++j) {
    const float o = thickness * static_cast<float>(j) / static_cast<float>(n - 1) - thickness / 2.0f;
    line(px, colour, x0 + nx * o, y0 + ny * o, x1 + nx * o, y1 + ny * o, 0.75f * alpha);
  }
}

void disc(std::vector<uint32_t>& px, uint32_t colour, float cx, float cy, float r, float alpha) {
  // The box reaches a pixel beyond r on each side and is rounded outwards, enough for the half
  // pixel of soft rim.
  const int32_t ya = static_cast<int32_t>(std::floor(cy - r - 1.0f));
  const int32_t yb = static_cast<int32_t>(std::ceil(cy + r + 1.0f));
  const int32_t xa = static_cast<int32_t>(std::floor(cx - r - 1.0f));
  const int32_t xb = static_cast<int32_t>(std::ceil(cx + r + 1.0f));
  // Only the part on the picture: saves the time, changes nothing.
  for (int32_t y = std::max(ya, 0); y <= std::min(yb, CANVAS_HEIGHT - 1); ++y) {
    for (int32_t x = std::max(xa, 0); x <= std::min(xb, CANVAS_WIDTH - 1); ++x) {
      const float dx = static_cast<float>(x) - cx, dy = static_cast<float>(y) - cy;
      // The single precision and the order, r + 0.5 first, are part of the rule: with far centres
      // the rounding here decides which pixels the rim takes in.
      float coverage = (r + 0.5f) - std::sqrt(dx * dx + dy * dy);
      if (coverage <= 0.0f) continue;
      if (coverage > 1.0f) coverage = 1.0f;
      plot(px, x, y, colour, weight(coverage * alpha * 256.0f));
    }
  }
}

void circle(std::vector<uint32_t>& px, float cx, float cy, float r, uint32_t colour, float alpha) {
  // 0.8 segments per pixel of radius on top of 24. Truncation goes towards zero, so a radius of -1
  // gives 0 and still gets all 24.
  const int32_t m = static_cast<int32_t>(std::trunc(0.8f * r));
  if (m < -23) return;
  const int32_t n = m + 24 > 1 ? m + 24 : 1;
  const float two_pi = static_cast<float>(2.0 * 3.14159265358979323846);
  float px0 = cx + r, py0 = cy;
  for (int32_t k = 1; k <= n; ++k) {
    const float t = two_pi * static_cast<float>(k) / static_cast<float>(n);
    const float qx = cx + r * std::cos(t), qy = cy + r * std::sin(t);
    line(px, colour, px0, py0, qx, qy, alpha);
    // Each segment starts exactly where the last one ended, which leaves no gap. Both plot their
    // end pixels, so with alpha under 1 the joints can come out denser.
    px0 = qx;
    py0 = qy;
  }
}

}  // namespace plain

// Draws the same random primitives with the canvas and with the plain forms
// over a noisy picture (alpha bytes included) and compares every pixel.
struct CanvasAgreement : ::testing::Test {
  std::vector<uint32_t> fast = std::vector<uint32_t>(CANVAS_WIDTH * CANVAS_HEIGHT);
  std::vector<uint32_t> slow = std::vector<uint32_t>(CANVAS_WIDTH * CANVAS_HEIGHT);
  Canvas canvas{fast.data(), CANVAS_WIDTH, CANVAS_HEIGHT};
  // The seed is fixed and gtest builds a new fixture for each test, so every run draws the same
  // shapes; one next() call more or less shifts all values after it. It must not be 0, a state
  // that xorshift never leaves.
  uint32_t state = 0x1234567u;

  uint32_t next() { return xorshift_step(state); }
  // Keeps the top 24 bits, which a float holds exactly, so the result is at least 0 and below 1.
  float unit() { return static_cast<float>(next() >> 8) / 16777216.0f; }
  float between(float lo, float hi) { return lo + (hi - lo) * unit(); }
  // A third exact integers, a third on halves, a third anywhere: the integer
  // and half positions put coverage and rounding exactly on their boundaries.
  float position(float lo, float hi) {
    const float v = between(lo, hi);
    switch (next() % 3) {
      case 0: return std::floor(v);
      case 1: return std::floor(v) + 0.5f;
      default: return v;
    }
  }
  float alpha() {
    // These sit around the limits of the weight: 0.003 truncates to 0, 1 / 256 gives exactly 1,
    // 0.999 gives 255 and 1.2 gives 307, past full.
    const float picks[] = {0.0f, 0.003f, 1.0f / 256.0f, 0.25f, 0.5f, 0.62f, 0.75f,
                           0.999f, 1.0f, 1.2f};
    return next() % 2 ? picks[next() % 10] : between(0.0f, 1.2f);
  }
  uint32_t colour() { return next() & 0xFFFFFFu; }

  void SetUp() override {
    for (size_t i = 0; i < fast.size(); ++i) fast[i] = slow[i] = next();
  }

  // Counts the differing pixels, naming the first few.
  int mismatches(const char* what, int batch) {
    int wrong = 0;
    for (size_t i = 0; i < fast.size(); ++i) {
      if (fast[i] == slow[i]) continue;
      if (wrong < 3)
        ADD_FAILURE() << what << " batch " << batch << ": pixel (" << i % CANVAS_WIDTH << ", "
                      << i / CANVAS_WIDTH << ") is " << std::hex << fast[i] << ", plain form gives "
                      << slow[i];
      ++wrong;
    }
    return wrong;
  }
};

TEST_F(CanvasAgreement, BlendOfEveryWeightOverRandomPixels) {
  int wrong = 0;
  // Goes two steps past each limit, so the early exits at 0 and 256 are met from both sides.
  for (int32_t w = -2; w <= 258; ++w)
    for (int n = 0; n < 200; ++n) {
      const uint32_t dst = next(), c = next();
      wrong += canvas_blend(dst, c, w) != plain::blend(dst, c, w);
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(CanvasAgreement, RandomPrimitivesMatchThePlainForms) {
  enum Kind { FILL, LINE, THICK, DISC, CIRCLE, CELL, GLYPH };
  struct Case { const char* name; Kind kind; int batches; };
  const Case cases[] = {
    {"fills", FILL, 6}, {"lines", LINE, 40}, {"thick lines", THICK, 16},
    {"discs", DISC, 16}, {"circles", CIRCLE, 8},
    // Glyph-sized rectangles, often at or over an edge.
    {"cells", CELL, 6},
    // Whole glyphs of random rows (high bits set too), inside and across the edges.
    {"glyphs", GLYPH, 8},
  };
  const float thicknesses[] = {0.5f, 1.4f, 1.5f, 1.6f, 2.0f, 3.0f};
  for (const Case& c : cases) {
    for (int batch = 0; batch < c.batches; ++batch) {
      for (int n = 0; n < 50; ++n) {
        // Random values go into variables before the two drawing calls. With next() inside the
        // argument lists, the canvas and the plain form would get different shapes.
        const uint32_t col = colour();
        const float a = alpha();
        switch (c.kind) {
          case FILL: {
            // x runs from -80 to 719 and w from -10 to 289, so fills hang over an edge, miss the
            // picture or have no size at all.
            const int32_t x = static_cast<int32_t>(next() % 800) - 80;
            const int32_t y = static_cast<int32_t>(next() % 640) - 80;
            const int32_t w = static_cast<int32_t>(next() % 300) - 10;
            const int32_t h = static_cast<int32_t>(next() % 200) - 10;
            canvas_fill_rect(canvas, x, y, w, h, col, a);
            plain::fill_rect(slow, x, y, w, h, col, a);
            break;
          }
          case CELL: {
            int32_t x = static_cast<int32_t>(next() % 660) - 10;
            int32_t y = static_cast<int32_t>(next() % 500) - 10;
            if (next() % 3 == 0) {
              // Moves a third of the cells to the bottom right corner, with x from 635 to 640,
              // where 640 is already outside.
              x = CANVAS_WIDTH - static_cast<int32_t>(next() % 6);
              y = CANVAS_HEIGHT - static_cast<int32_t>(next() % 6);
            }
            const int32_t w = static_cast<int32_t>(next() % 7) - 1;
            const int32_t h = static_cast<int32_t>(next() % 7) - 1;
            canvas_fill_rect(canvas, x, y, w, h, col, a);
            plain::fill_rect(slow, x, y, w, h, col, a);
            break;
          }
          case GLYPH: {
            uint8_t rows[7];
            for (uint8_t& r : rows) r = static_cast<uint8_t>(next());
            const int32_t scale = static_cast<int32_t>(next() % 6);
            const int32_t x = static_cast<int32_t>(next() % 720) - 40;
            const int32_t y = static_cast<int32_t>(next() % 560) - 40;
            canvas_glyph(canvas, x, y, rows, scale, col, a);
            // A glyph must equal one square fill per set bit, with 16 as the leftmost of five
            // columns. Bits 5 to 7 are not looked at here, so they must not show on the canvas.
            // Scale 0 gives empty fills and so no glyph.
            for (int r = 0; r < 7; ++r)
              for (int k = 0; k < 5; ++k)
                if (rows[r] & (16 >> k))
                  plain::fill_rect(slow, x + k * scale, y + r * scale, scale, scale, col, a);
            break;
          }
          case LINE:
          case THICK: {
            const float x0 = position(-200.0f, 840.0f), y0 = position(-200.0f, 680.0f);
            float x1, y1;
            switch (next() % 5) {
              case 0: x1 = x0; y1 = position(-200.0f, 680.0f); break;  // vertical
              case 1: x1 = position(-200.0f, 840.0f); y1 = y0; break;  // horizontal
              case 2: x1 = x0 + between(-3.0f, 3.0f); y1 = y0 + between(-3.0f, 3.0f); break;
              // Equal extents put the steep test on its boundary, where the rounding of x0 + d and
              // y0 - d can tip it either way.
              case 3: { const float d = between(-150.0f, 150.0f); x1 = x0 + d; y1 = y0 - d; break; }
              default: x1 = position(-200.0f, 840.0f); y1 = position(-200.0f, 680.0f); break;
            }
            if (c.kind == LINE) {
              canvas_line(canvas, col, x0, y0, x1, y1, a);
              plain::line(slow, col, x0, y0, x1, y1, a);
            } else {
              const float t = thicknesses[next() % 6];
              canvas_thick_line(canvas, x0, y0, x1, y1, t, col, a);
              plain::thick_line(slow, x0, y0, x1, y1, t, col, a);
            }
            break;
          }
          case DISC:
          case CIRCLE: {
            const float cx = position(-120.0f, 760.0f), cy = position(-120.0f, 600.0f);
            float r;
            switch (next() % 4) {
              case 0: r = static_cast<float>(next() % 24) * 0.5f; break;  // 0, 0.5, 1 ... 11.5
              // Below -0.5 a disc has no coverage, but a circle is still drawn: trunc(0.8 * -1.5)
              // + 24 = 23 segments.
              case 1: r = between(-1.5f, 6.0f); break;
              case 2: r = position(6.0f, 120.0f); break;
              default: r = n == 0 ? between(300.0f, 500.0f) : between(80.0f, 100.0f); break;
            }
            if (c.kind == DISC) {
              canvas_disc(canvas, col, cx, cy, r, a);
              plain::disc(slow, col, cx, cy, r, a);
            } else {
              canvas_circle(canvas, cx, cy, r, col, a);
              plain::circle(slow, cx, cy, r, col, a);
            }
            break;
          }
        }
      }
      // Compares after every 50 shapes, so a failure names a batch and not a single shape. The
      // pictures are not reset between batches or kinds.
      if (mismatches(c.name, batch) != 0) return;
    }
  }
}

// Centres far off the picture with radii reaching back into it: single
// precision is coarse out there, so the rim of each row falls where a
// calculation with exact distances would not put it.
TEST_F(CanvasAgreement, HugeDiscsWithFarCentres) {
  struct Case { float cx, cy, r; };
  const Case cases[] = {
    {-100000.37f, 240.5f, 100300.2f},   {320.25f, -250000.0f, 250300.5f},
    {740000.5f, 600000.0f, 952300.0f},  {-3.0e6f, -3.0e6f, 4.24292e6f},
    {320.0f, 1.0e7f, 9999800.0f},       {12345.678f, 240.0f, 12100.0f},
    {-5000.5f, -7000.25f, 8870.75f},    {2.0e5f, 2.4e5f, 312150.0f},
    // Whole pixels of rounding: the rim wanders a pixel or two from row to row.
    {10000320.0f, 240.0f, 1.0e7f},      {-9999000.0f, 100.0f, 9999400.0f},
    {7.0e6f, 7.0e6f, 9.899e6f},         {320.0f, 2.0e7f, 1.99998e7f},
    // Rows where the rounded rim reaches a pixel beyond the true circle.
    {4789904.0f, -6137774.5f, 7785719.5f}, {2979431.0f, -6228089.5f, 6904053.5f},
    {-1796277.88f, 6607736.0f, 6847352.0f}, {38326.8164f, 38778.8242f, 54236.7031f},
    {-3877.95239f, 3056.31665f, 4964.07275f},
  };
  int n = 0;
  for (const Case& c : cases)
    for (int mirror = 0; mirror < 4; ++mirror) {
      // Each rim also in its mirror images, so that it runs on both sides
      // of its centre and both above and below it.
      const float cx = mirror & 1 ? 640.0f - c.cx : c.cx;
      // Bit 0 of mirror reflects about x = 320, bit 1 about y = 240. With centre (320, 1e7) and
      // radius 9999800 the rim crosses at y = 200; its image has the centre at y = -9999520 and
      // the rim at 280.
      const float cy = mirror & 2 ? 480.0f - c.cy : c.cy;
      if ((mirror & 1 && cx == c.cx) || (mirror & 2 && cy == c.cy)) continue;  // its own image
      // Alternates between blending and replacing, so the rim is met with partial and full alpha.
      // The colour changes along with it, so a disc differs from the one drawn just before.
      const float a = n % 2 ? 0.62f : 1.0f;
      const uint32_t col = n % 2 ? 0xE05A2B : 0x3B7DD8;
      const std::vector<uint32_t> before = fast;
      canvas_disc(canvas, col, cx, cy, c.r, a);
      plain::disc(slow, col, cx, cy, c.r, a);
      // The rim must cross the picture, or the case proves nothing.
      EXPECT_NE(fast, before) << "far centre " << n;
      if (mismatches("far centre", n++) != 0) return;
    }
}

// The planet's disc: the same centre and radius at every sub-pixel offset.
TEST_F(CanvasAgreement, LargeDiscAtSubPixelOffsets) {
  for (int oy = 0; oy < 8; ++oy)
    for (int ox = 0; ox < 8; ++ox) {
      // Eighths of a pixel are exact in binary, so the 64 centres carry no rounding and are all
      // distinct.
      const float cx = 320.0f + 0.125f * ox, cy = 188.0f + 0.125f * oy;
      for (float r : {89.1f, 89.5f, 90.0f, 0.99f * 90.0f}) {
        canvas_disc(canvas, 0x0E0F10, cx, cy, r, 0.62f);
        plain::disc(slow, 0x0E0F10, cx, cy, r, 0.62f);
      }
      if (mismatches("planet", oy * 8 + ox) != 0) return;
    }
}
}  // namespace
