#include "display/caps_and_titles.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/cap_colours.h"
#include "tests/support/picture_fixture.h"

namespace {

using CapsAndTitlesTest = PictureFixture;

TEST_F(CapsAndTitlesTest, SplitTitleFringes) {
  // 'R' lights columns 0..3 of its top row: own colour at 406..413, the orange
  // copy one pixel left, the blue copy one pixel right.
  draw_split_title(canvas, 406, 10, "R", 2, 1, 0xD4D4D8);
  EXPECT_EQ(at(405, 10), ORANGE_FRINGE);
  EXPECT_EQ(at(406, 10), 0xFFD4D4D8u);
  EXPECT_EQ(at(413, 10), 0xFFD4D4D8u);
  EXPECT_EQ(at(414, 10), BLUE_FRINGE);
  EXPECT_EQ(at(415, 10), BLACK);
  EXPECT_EQ(at(404, 10), BLACK);
}

TEST_F(CapsAndTitlesTest, KeyCapWidthsAndPress) {
  struct Case { const char* name; int width; };
  const Case cases[] = {{"A", 20}, {"L1", 32}, {"SEL", 44}, {"", 10}, {nullptr, 10}};
  for (const Case& c : cases) {
    EXPECT_EQ(key_cap_width(c.name), c.width) << (c.name ? c.name : "null");
    clear();
    draw_key_cap(canvas, 100, 200, c.name, 0);
    EXPECT_EQ(at(100 + c.width - 1, 198), CAP);
    EXPECT_EQ(at(100 + c.width, 198), BLACK);
    EXPECT_EQ(at(100 + c.width - 1, 217), CAP_SHADOW);
    EXPECT_EQ(at(100, 218), BLACK);
  }
  // Pressed: pushed down onto the shadow's rows, nothing left above.
  clear();
  draw_key_cap(canvas, 100, 200, "A", 1);
  EXPECT_EQ(at(100, 200), PRESSED);
  EXPECT_EQ(at(100, 217), PRESSED);
  EXPECT_EQ(at(100, 198), BLACK);
}

}  // namespace
