/*
 * Runs the full-screen pixel effects in place on a plain vector of pixels and compares the results
 * with exact colours. The screen pass is checked for its scan lines, grid dots, highlight and
 * shadow rows and glints; the flash and the shake are called directly or through the timers of a
 * ControlState. Tests that run the screen pass call row_shade_build first. Because the effects
 * overwrite their input, a frame is refilled before each new case.
 */
#include "display/screen_pass.h"

#include <gtest/gtest.h>

#include <vector>

#include "controls/control_state.h"

namespace {

// The level must stay within 0..255, as a larger one would spill into the next channel.
uint32_t grey(uint32_t c) { return 0xFF000000u | c << 16 | c << 8 | c; }

// The canvas points into the vector's storage, so pixels is declared first and must keep its size.
struct PassFixture : ::testing::Test {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(CANVAS_WIDTH * CANVAS_HEIGHT, 0u);
  Canvas canvas{pixels.data(), CANVAS_WIDTH, CANVAS_HEIGHT};

  void SetUp() override { row_shade_build(); }
  void clear(uint32_t value) { std::fill(pixels.begin(), pixels.end(), value); }
  uint32_t at(int x, int y) const { return pixels[y * CANVAS_WIDTH + x]; }
};

TEST_F(PassFixture, PixelCases) {
  struct Case { const char* name; uint32_t background; int x, y; uint32_t expected; };
  // The values pin the order of the steps. At (4, 8) white is shaded to 189 and then lifted by 9
  // to 198; lifting first would saturate at 255 and end at 189.
  const Case cases[] = {
    {"white on scan line row 2", 0xFFFFFFFFu, 5, 2, grey(189)},
    {"white scan line and grid dot (4, 8)", 0xFFFFFFFFu, 4, 8, grey(198)},
    {"white grid dot (0, 0)", 0xFFFFFFFFu, 0, 0, grey(255)},
    {"black grid dot (0, 0)", 0xFF000000u, 0, 0, grey(9)},
    {"black off the grid (1, 0)", 0xFF000000u, 1, 0, grey(0)},
    {"black grid dot on scan line (0, 8)", 0xFF000000u, 0, 8, grey(9)},
    {"white highlight row 282", 0xFFFFFFFFu, 1, 282, grey(255)},
    {"black highlight row 282", 0xFF000000u, 1, 282, grey(11)},
    {"white shadow row 283", 0xFFFFFFFFu, 1, 283, grey(209)},
    // Row 284 is a scan line and a shadow row: 255 -> 189 -> 155.
    {"white scan line and shadow row 284", 0xFFFFFFFFu, 1, 284, grey(155)},
    // Row 284 also holds grid dots, lifted before the shadow: 9 -> 7.
    {"black grid dot under the shadow (0, 284)", 0xFF000000u, 0, 284, grey(7)},
    {"black glint (300, 33)", 0xFF000000u, 300, 33, grey(75)},
    {"white glint (300, 33)", 0xFFFFFFFFu, 300, 33, grey(255)},
    {"grey glint (550, 307)", grey(200), 550, 307, grey(255)},
    {"grey glint (89, 105)", grey(100), 89, 105, grey(175)},
    {"untouched row 3", 0xFF123456u, 1, 3, 0xFF123456u},
    {"last row is a scan line", grey(100), 1, 479, grey(74)},
    {"row 478 is not", grey(100), 1, 478, grey(100)},
    {"channels apart on a scan line", 0xFF4080C0u, 1, 5, 0xFF2F5F8Eu},
    // A written pixel gets the opaque alpha byte even from a clear canvas.
    {"alpha byte set", 0x00FFFFFFu, 5, 2, grey(189)},
  };
  for (const Case& c : cases) {
    clear(c.background);
    apply_screen_pass(canvas);
    EXPECT_EQ(at(c.x, c.y), c.expected) << c.name;
  }
}

TEST_F(PassFixture, ScanLinesAndGridCover160RowsAnd19200Dots) {
  clear(grey(100));
  apply_screen_pass(canvas);
  int shaded = 0;
  // Column 1 holds no grid dots. Row 283 is left out because the shadow darkens it though it is no
  // scan line; row 284 is both and counts once.
  for (int y = 0; y < CANVAS_HEIGHT; ++y) shaded += (y != 283 && at(1, y) < grey(100));
  EXPECT_EQ(shaded, 160);

  clear(0xFF000000u);
  apply_screen_pass(canvas);
  int dots = 0, other = 0;
  for (int y = 0; y < CANVAS_HEIGHT; ++y)
    for (int x = 0; x < CANVAS_WIDTH; ++x) {
      const uint32_t p = at(x, y);
      // 160 columns by 120 rows give 19200 dots. Off the grid, row 282 is skipped because its
      // highlight lifts black to 11, and glints are skipped by their value.
      if (x % 4 == 0 && y % 4 == 0) dots += p == grey(9) || (y == 284 && p == grey(7));
      else if (y != 282 && p != grey(75)) other += p != grey(0);
    }
  EXPECT_EQ(dots, 19200);
  EXPECT_EQ(other, 0);
}

TEST(ScreenPassSmallCanvas, StaysInsideAndSkipsMissingPixels) {
  row_shade_build();
  // 320 x 100: no rows 282..284 and no glint beyond it; the vector's end is
  // exact so a stray write shows under the sanitizers.
  std::vector<uint32_t> pixels(320 * 100, 0xFF000000u);
  Canvas small{pixels.data(), 320, 100};
  apply_screen_pass(small);
  EXPECT_EQ(pixels[33 * 320 + 300], grey(75));
  // Column 619 of row 71 would have this same index, so a write past the right edge could wrap to
  // here.
  EXPECT_EQ(pixels[72 * 320 + 299], grey(0));
  EXPECT_EQ(pixels[96 * 320 + 316], grey(9));
}

TEST(DiceFlash, InvertsEachChannelWithContrast) {
  struct Case { uint32_t in, out; };
  // Each channel is inverted, its distance from 128 scaled by 13 / 10, and the sum clamped: 0
  // gives 255, then 127 * 13 / 10 = 165, and 293 is held at 255.
  const Case cases[] = {
    {grey(0), grey(255)}, {grey(255), grey(0)}, {grey(127), grey(128)},
    {grey(100), grey(163)},  // 27 * 13 / 10 = 35
    {grey(200), grey(34)},   // -73 * 13 / 10 = -94.9, truncated to -94
    {grey(130), grey(125)},  // -3.9 truncated to -3
    {0x00C8827Fu, 0xFF227D80u},
  };
  for (const Case& c : cases) {
    uint32_t p = c.in;
    Canvas one{&p, 1, 1};
    apply_dice_flash(one);
    EXPECT_EQ(p, c.out) << std::hex << c.in;
  }
}

// Any channel up to 29 ends at 255 (226 - 128 = 98, scaled to 127), which covers grid dots at 9 or
// 7 and the highlight at 11.
TEST_F(PassFixture, FlashOnBlackFrameIsWhiteGridDotsIncluded) {
  clear(0xFF000000u);
  apply_screen_pass(canvas);
  ControlState* controls = control_state_new("", nullptr);
  controls->dice_flash = 0.065f;
  apply_timed_effects(canvas, *controls);
  control_state_delete(controls);
  int not_white = 0;
  for (uint32_t p : pixels) not_white += p != grey(255);
  // Only the eight glints (75 -> 52 * 1.3 = 67, so 195) are not white.
  EXPECT_EQ(not_white, 8);
  EXPECT_EQ(at(300, 33), grey(195));
  EXPECT_EQ(at(0, 0), grey(255));
  EXPECT_EQ(at(0, 284), grey(255));
}

// Every pixel gets its own value so a wrong source shows.
struct ShakeFixture : PassFixture {
  std::vector<uint32_t> original;
  void SetUp() override {
    // The largest index, 307199, fits in the 24 colour bits, so no two pixels are equal.
    for (int i = 0; i < CANVAS_WIDTH * CANVAS_HEIGHT; ++i) pixels[i] = 0xFF000000u | i;
    original = pixels;
  }
  // Gives the expected source pixel, with coordinates beyond the frame held at its nearest edge.
  uint32_t was(int x, int y) const {
    x = x < 0 ? 0 : x > 639 ? 639 : x;
    y = y < 0 ? 0 : y > 479 ? 479 : y;
    return original[y * CANVAS_WIDTH + x];
  }
};

TEST_F(ShakeFixture, OffsetByLevelAndStillLastFortyMilliseconds) {
  struct Case { float glitch; int dx, dy; };
  // The quotients noted are (0.16 - glitch) / 0.04, truncated to a level.
  const Case cases[] = {
    {0.16f, -3, 2},   // level 0 at the start
    {0.5f, -3, 2},    // a negative quotient counts as level 0
    {0.13f, -3, 2},   // 0.75
    {0.10f, 3, -2},   // 1.5
    {0.06f, -2, -1},  // 2.5
    {0.03f, 0, 0},    // 3.25: still
    {0.001f, 0, 0},   // 3.98: still
    {0.0f, 0, 0},     // ended
    {-0.02f, 0, 0},   // ended, slightly below zero
  };
  for (const Case& c : cases) {
    // Equal sizes let the copy reuse the storage the canvas points to.
    pixels = original;
    ControlState* controls = control_state_new("", nullptr);
    controls->dice_glitch = c.glitch;
    apply_timed_effects(canvas, *controls);
    control_state_delete(controls);
    int wrong = 0;
    for (int y = 0; y < CANVAS_HEIGHT; ++y)
      for (int x = 0; x < CANVAS_WIDTH; ++x) wrong += at(x, y) != was(x - c.dx, y - c.dy);
    EXPECT_EQ(wrong, 0) << "glitch " << c.glitch;
  }
}

TEST_F(ShakeFixture, UncoveredEdgesRepeatTheNearestPixel) {
  // Each pixel comes from three columns to the right and two rows up, so column 636 is the last
  // with a source of its own.
  apply_dice_shake(canvas, 0.16f);  // (-3, +2)
  EXPECT_EQ(at(10, 10), original[8 * CANVAS_WIDTH + 13]);
  EXPECT_EQ(at(0, 0), original[0 * CANVAS_WIDTH + 3]);
  EXPECT_EQ(at(0, 1), original[0 * CANVAS_WIDTH + 3]);
  EXPECT_EQ(at(639, 479), original[477 * CANVAS_WIDTH + 639]);
  EXPECT_EQ(at(637, 479), original[477 * CANVAS_WIDTH + 639]);
  EXPECT_EQ(at(636, 479), original[477 * CANVAS_WIDTH + 639]);
  EXPECT_EQ(at(635, 479), original[477 * CANVAS_WIDTH + 638]);
}

TEST_F(PassFixture, NoTimedEffectWhileBothTimersAreOut) {
  // A flash would show here: 0x33 would become 226.
  clear(0xFF336699u);
  ControlState* controls = control_state_new("", nullptr);
  controls->dice_flash = 0.0f;
  controls->dice_glitch = -0.01f;
  apply_timed_effects(canvas, *controls);
  control_state_delete(controls);
  int changed = 0;
  for (uint32_t p : pixels) changed += p != 0xFF336699u;
  EXPECT_EQ(changed, 0);
}

}  // namespace
