#include "display/canvas.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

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
  int changed_count(uint32_t background) const {
    int n = 0;
    for (uint32_t p : pixels) n += p != background;
    return n;
  }
};

// Grey level after blending white over black with weight w.
uint32_t grey(int w) {
  const uint32_t c = static_cast<uint32_t>(255 * w / 256);
  return 0xFF000000u | c << 16 | c << 8 | c;
}

TEST(CanvasBlend, FollowsTheFloorRule) {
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
  const float alphas[] = {0.003f, 0.0f, -1.0f, NAN};
  for (float alpha : alphas) {
    clear(0x00102030u);
    canvas_fill_rect(canvas, 0, 0, CANVAS_WIDTH, CANVAS_HEIGHT, WHITE, alpha);
    EXPECT_EQ(changed_count(0x00102030u), 0) << alpha;
  }
}

TEST_F(CanvasFixture, FillIsClippedAtEveryEdge) {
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
  for (const Plot& p : plots) expected[p.y * CANVAS_WIDTH + p.x] = grey(p.w > 256 ? 256 : p.w);
  int wrong = 0;
  for (int i = 0; i < CANVAS_WIDTH * CANVAS_HEIGHT; ++i) {
    if (f.pixels[i] != expected[i]) {
      if (wrong < 5)
        ADD_FAILURE() << name << ": pixel (" << i % CANVAS_WIDTH << ", " << i / CANVAS_WIDTH
                      << ") is " << std::hex << f.pixels[i] << ", expected " << expected[i];
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << name;
}

TEST_F(CanvasFixture, LineCases) {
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
  canvas_thick_line(canvas, 10, 20, 12, 20, 0.5f, WHITE, 1.0f);
  expect_plots(*this, {{10, 20, 256}, {11, 20, 256}, {12, 20, 256}}, "one strand");

  clear(BLACK_OPAQUE);
  canvas_thick_line(canvas, 10, 20, 10.0005f, 20, 2.0f, WHITE, 1.0f);
  EXPECT_EQ(changed_count(BLACK_OPAQUE), 0);
  canvas_line(canvas, WHITE, 10, 20, 10.0005f, 20, 1.0f);
  EXPECT_EQ(changed_count(BLACK_OPAQUE), 1);
}

TEST_F(CanvasFixture, DiscCoverage) {
  clear(BLACK_OPAQUE);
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
  for (int k = 0; k < 24; ++k) c = (c * (256 - 16) + 255 * 16) >> 8;
  EXPECT_EQ(red(40, 30), c);
  EXPECT_EQ(changed_count(BLACK_OPAQUE), 1);

  // trunc(0.8 * -29) = -23: a single segment, a dot at (cx + r, cy).
  clear(BLACK_OPAQUE);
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
  EXPECT_EQ(at(320, 240), BLACK_OPAQUE);
  EXPECT_EQ(at(400, 240), BLACK_OPAQUE);
}

}  // namespace
