#include "display/stick_panels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "sources/params.h"
#include "tests/support/picture_fixture.h"

namespace {

constexpr uint32_t BLACK = 0xFF000000u;
constexpr uint32_t TRACK = 0xFF27272Au;
constexpr uint32_t TONE_BLUE = 0x3B7DD8;
constexpr uint32_t REVERB_GREEN = 0x2DA866;

// The panels draw from a parameter set of their own, not the control state's.
class StickPanelTest : public PictureFixture {
 protected:
  void SetUp() override {
    PictureFixture::SetUp();
    param_defaults(params);
  }
  void draw_left(float activity) {
    draw_stick_panel(canvas, params, 16, PARAM_TONE, PARAM_REVERB, "L-STICK", "TONE", "REVERB",
                     TONE_BLUE, activity, REVERB_GREEN, 1);
  }
  void draw_right(float activity) {
    draw_stick_panel(canvas, params, 464, PARAM_ECHO, PARAM_SHIMMER, "R-STICK", "ECHO",
                     "SHIMMER", 0xD8DAD3, activity, 0xE05A2B, 0);
  }

  ParamSet params{};
};

// The left panel's first bar grows from its middle: track x 90..153, centre column 122.
TEST_F(StickPanelTest, CentredToneBar) {
  struct Case { const char* what; float tone; int first; int last; };
  const Case cases[] = {
      {"tone -1 fills the left half", -1.0f, 90, 121},
      {"tone 0 lights only the centre column", 0.0f, 122, 122},
      {"tone +1 fills the right half and one past the track", 1.0f, 122, 154},
      {"tone beyond +1 is held at +1", 3.0f, 122, 154},
      {"tone -0.5 fills from a quarter", -0.5f, 106, 121},
  };
  for (const Case& c : cases) {
    fill(BLACK);
    params.values[PARAM_TONE] = c.tone;
    draw_left(0.0f);
    for (int x = 80; x < 165; ++x) {
      uint32_t expected = x >= 90 && x <= 153 ? TRACK : BLACK;
      if (x >= c.first && x <= c.last) expected = 0xFF000000u | TONE_BLUE;
      for (int y = 170; y <= 172; ++y) {
        ASSERT_EQ(at(x, y), expected) << c.what << " x " << x << " y " << y;
      }
      if (x >= 86) {  // clear of the dot's glow
        EXPECT_EQ(at(x, 169), BLACK) << c.what << " x " << x;  // three rows, no more
        EXPECT_EQ(at(x, 173), BLACK) << c.what << " x " << x;
      }
    }
  }
}

TEST_F(StickPanelTest, ReverbBarFromTheLeft) {
  struct Case { const char* what; float reverb; int lit; };
  const Case cases[] = {
      {"reverb 0 shows the empty track", 0.0f, 0},
      {"reverb 0.5", 0.5f, 32},
      {"reverb 1 fills all 64 pixels", 1.0f, 64},
      {"reverb below 0 is held at 0", -2.0f, 0},
  };
  for (const Case& c : cases) {
    fill(BLACK);
    params.values[PARAM_REVERB] = c.reverb;
    draw_left(0.0f);
    for (int x = 88; x < 160; ++x) {
      uint32_t expected = x >= 90 && x <= 153 ? TRACK : BLACK;
      if (x >= 90 && x < 90 + c.lit) expected = 0xFF000000u | REVERB_GREEN;
      for (int y = 200; y <= 202; ++y) ASSERT_EQ(at(x, y), expected) << c.what << " x " << x;
    }
  }
}

TEST_F(StickPanelTest, RightPanelFirstBarIsNotCentred) {
  params.values[PARAM_ECHO] = 0.5f;  // k 32: x 538..569 of the track 538..601
  draw_right(0.0f);
  EXPECT_EQ(at(538, 171), 0xFFD8DAD3u);
  EXPECT_EQ(at(569, 171), 0xFFD8DAD3u);
  EXPECT_EQ(at(570, 171), TRACK);
  EXPECT_EQ(at(601, 171), TRACK);
  EXPECT_EQ(at(602, 171), BLACK);
}

TEST_F(StickPanelTest, PadOutlineAndCrossHairs) {
  params.values[PARAM_TONE] = -1.0f;  // dot in the left column, away from the probes
  params.values[PARAM_REVERB] = 0.0f;
  draw_left(0.0f);
  EXPECT_EQ(at(16, 150), 0xFF3C4043u);
  EXPECT_EQ(at(79, 213), 0xFF3C4043u);
  EXPECT_EQ(at(79, 160), 0xFF3C4043u);
  EXPECT_EQ(at(80, 160), BLACK);
  EXPECT_EQ(at(48, 160), 0xFF2C3033u);  // vertical hair at x + 32
  EXPECT_EQ(at(60, 182), 0xFF2C3033u);  // horizontal hair on row 182
  EXPECT_EQ(at(60, 160), 0xFF141618u);  // pad
}

TEST_F(StickPanelTest, TitleLitWhileTheStickMoves) {
  // 'L' lights column 0 of its top row.
  draw_left(0.0f);
  EXPECT_EQ(at(16, 128), 0xFF71717Au);
  fill(BLACK);
  draw_left(0.3f);
  EXPECT_EQ(at(16, 128), 0xFFD4D4D8u);
}

TEST_F(StickPanelTest, DotStaysOnThePad) {
  struct Case { const char* what; float tone; float reverb; int cx; int cy; };
  const Case cases[] = {
      {"middle", 0.0f, 0.5f, 47, 181},       // 63 * 0.5 = 31.5 both ways
      {"far right, bottom", 1.0f, 0.0f, 79, 213},
      {"beyond right and below", 5.0f, -3.0f, 79, 213},
      {"beyond left and above", -7.0f, 9.0f, 16, 150},
      {"not a number counts as the minimum", std::nanf(""), std::nanf(""), 16, 213},
  };
  for (const Case& c : cases) {
    fill(BLACK);
    params.values[PARAM_TONE] = c.tone;
    params.values[PARAM_REVERB] = c.reverb;
    draw_left(0.0f);
    EXPECT_EQ(at(c.cx, c.cy), 0xFFD8DAD3u) << c.what;
    EXPECT_EQ(at(c.cx - 3, c.cy - 3), 0xFFD8DAD3u) << c.what;
    EXPECT_EQ(at(c.cx + 3, c.cy + 3), 0xFFD8DAD3u) << c.what;
  }
}

TEST_F(StickPanelTest, GlowStrengthFollowsActivity) {
  // TONE 0 and REVERB 0.55 put the dot at (47, 178). Four pixels right of it,
  // g = 1/3: at strength 0.35 the pad gains (255 * 9) >> 8 = 8, at 0.75 it gains 20.
  params.values[PARAM_TONE] = 0.0f;
  params.values[PARAM_REVERB] = 0.55f;
  draw_left(0.0f);
  EXPECT_EQ(at(51, 178), 0xFF1C1E20u);
  fill(BLACK);
  draw_left(1.0f);
  EXPECT_EQ(at(51, 178), 0xFF282A2Cu);
}

TEST_F(StickPanelTest, GlowOnlyBrightensAndStopsAtWhite) {
  // The dot in the top-right corner (79, 150): its glow spills off the pad.
  // At activity 1 (strength 0.75) four pixels out, g = 1/3, a pixel gains
  // (255 * trunc(256 * 0.75 / 9)) >> 8 = 20 per channel.
  params.values[PARAM_TONE] = 1.0f;
  params.values[PARAM_REVERB] = 1.0f;
  struct Case { const char* what; uint32_t ground; int x; int y; uint32_t expected; };
  const Case cases[] = {
      {"grey gains", 0xFF808080u, 83, 150, 0xFF949494u},
      {"above the pad gains alike", 0xFF808080u, 79, 146, 0xFF949494u},
      {"uneven channels each gain the same", 0xFF102030u, 83, 150, 0xFF243444u},
      {"near white saturates", 0xFFF0F0F0u, 83, 150, 0xFFFFFFFFu},
      {"white stays white", 0xFFFFFFFFu, 83, 150, 0xFFFFFFFFu},
      {"outside the radius nothing changes", 0xFF808080u, 86, 150, 0xFF808080u},
  };
  for (const Case& c : cases) {
    fill(c.ground);
    draw_left(1.0f);
    EXPECT_EQ(at(c.x, c.y), c.expected) << c.what;
  }
}

TEST(ButtonHint, ReleasedAndPressed) {
  std::vector<uint32_t> pixels(CANVAS_WIDTH * CANVAS_HEIGHT, BLACK);
  Canvas canvas{pixels.data(), CANVAS_WIDTH, CANVAS_HEIGHT};
  auto at = [&](int x, int y) { return pixels[y * CANVAS_WIDTH + x]; };

  // "SEL" has a 44-pixel cap (527..570); the label starts 50 pixels right of it.
  draw_button_hint(canvas, 527, "SEL", "VIEW", 0);
  EXPECT_EQ(at(527, 456), 0xFFD8DAD3u);  // cap, two rows above the text row
  EXPECT_EQ(at(570, 473), 0xFFD8DAD3u);
  EXPECT_EQ(at(570, 474), 0xFF5B5E5Cu);  // shadow below it
  EXPECT_EQ(at(571, 474), BLACK);
  EXPECT_EQ(at(534, 458), 0xFF111315u);  // 'S' at x + 5, column 1
  EXPECT_EQ(at(577, 458), 0xFFA8ACA9u);  // 'V' of the label

  std::fill(pixels.begin(), pixels.end(), BLACK);
  draw_button_hint(canvas, 527, "SEL", "VIEW", 1);
  EXPECT_EQ(at(527, 456), BLACK);        // pushed down: nothing above the text row
  EXPECT_EQ(at(527, 458), 0xFFE05A2Bu);
  EXPECT_EQ(at(570, 475), 0xFFE05A2Bu);
  EXPECT_EQ(at(534, 460), 0xFFFFFFFFu);  // name two rows lower, white
  EXPECT_EQ(at(577, 458), 0xFFA8ACA9u);  // the label does not move
}

}  // namespace
