/*
 * Draws text into a black picture held in memory and compares the resulting pixels with
 * hand-worked patterns, positions and counts, so no window is needed. The drawing tests share a
 * fixture whose canvas points into its own pixel vector, and those that compare two pictures copy
 * the first, blacken the buffer and draw again. The remaining tests need no canvas: they check the
 * width formula and how names are folded into characters the font can draw, including what fits a
 * small buffer.
 */
#include "display/font.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include <string>
#include <vector>

#include "tests/support/folded_names.h"

namespace {

// The colour passed in has no alpha byte, while pixels read back carry 0xFF on top, so drawn white
// must be compared with LIT, not WHITE.
constexpr uint32_t WHITE = 0xFFFFFF;
constexpr uint32_t LIT = 0xFFFFFFFFu;
constexpr uint32_t DARK = 0xFF000000u;

struct TextFixture : ::testing::Test {
  // Must stay declared before canvas, whose initialiser takes its data pointer. Tests blacken it
  // in place with std::fill, since a reallocation would leave canvas pointing at freed memory.
  std::vector<uint32_t> pixels = std::vector<uint32_t>(CANVAS_WIDTH * CANVAS_HEIGHT, DARK);
  Canvas canvas{pixels.data(), CANVAS_WIDTH, CANVAS_HEIGHT};

  uint32_t at(int x, int y) const { return pixels[y * CANVAS_WIDTH + x]; }
  // Counts partly blended pixels too, as anything other than DARK is counted.
  int lit_count() const {
    int n = 0;
    for (uint32_t p : pixels) n += p != DARK;
    return n;
  }
};

TEST_F(TextFixture, LetterIAtScaleTwo) {
  canvas_text(canvas, 0, 0, "I", 2, WHITE, 0, 1.0f);
  int wrong = 0;
  for (int y = 0; y < CANVAS_HEIGHT; ++y)
    for (int x = 0; x < CANVAS_WIDTH; ++x) {
      // At scale 2 each font cell is 2x2 pixels: the bars fill columns 1..3 of rows 0 and 6, hence
      // x 2..7 at y 0..1 and 12..13, and the stem fills column 2, hence x 4..5.
      const bool bar = (y <= 1 || y == 12 || y == 13) && x >= 2 && x <= 7;
      const bool stem = y >= 2 && y <= 11 && x >= 4 && x <= 5;
      wrong += at(x, y) != ((bar || stem) ? LIT : DARK);
    }
  EXPECT_EQ(wrong, 0);
}

// Rendered at scale 1, a glyph's rows read back as its pattern.
TEST_F(TextFixture, ByteMappingAndExtraGlyphs) {
  struct Case { const char* name; unsigned char byte; const char* rows[7]; };
  const Case cases[] = {
    {"backquote dot", 0x60, {".....", ".....", ".....", "..#..", ".....", ".....", "....."}},
    {"play mark", 0x7B, {"#....", "##...", "###..", "####.", "###..", "##...", "#...."}},
    {"bar", 0x7C, {"..#..", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {"block", 0x7D, {".....", "#####", "#####", "#####", "#####", "#####", "....."}},
    {"tilde", 0x7E, {".....", ".....", ".#...", "#.#.#", "...#.", ".....", "....."}},
    {"degree", 0x7F, {".##..", "#..#.", "#..#.", ".##..", ".....", ".....", "....."}},
    {"horizontal pad", 0x01, {".....", ".....", ".#.#.", "#####", ".#.#.", ".....", "....."}},
    {"vertical pad", 0x02, {"..#..", ".###.", "..#..", "..#..", "..#..", ".###.", "..#.."}},
    {"line feed", 0x0A, {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
    {"control 3", 0x03, {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
    {"high byte", 0x80, {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
    {"byte 255", 0xFF, {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
    {"space", 0x20, {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
    {"zero", 0x30, {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {"percent", 0x25, {"##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##"}},
    {"lower-case q as Q", 0x71, {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {"underscore", 0x5F, {".....", ".....", ".....", ".....", ".....", ".....", "#####"}},
  };
  for (const Case& c : cases) {
    std::fill(pixels.begin(), pixels.end(), DARK);
    const char text[2] = {static_cast<char>(c.byte), 0};
    // Drawn one pixel in from the corner, so that (0, 0) can show ink spilling up or left.
    canvas_text(canvas, 1, 1, text, 1, WHITE, 0, 1.0f);
    std::string got, want;
    for (int r = 0; r < 7; ++r) {
      // Reads a sixth column, the gap between characters, which must stay dark; that is why each
      // wanted row gets an extra dot.
      for (int col = 0; col < 6; ++col) got += at(1 + col, 1 + r) == LIT ? '#' : '.';
      want += std::string(c.rows[r]) + ".";
      got += '/';
      want += '/';
    }
    EXPECT_EQ(got, want) << c.name;
    EXPECT_EQ(at(0, 0), DARK) << c.name;
  }
}

TEST_F(TextFixture, LowerCaseDrawsAsUpperCase) {
  canvas_text(canvas, 3, 5, "abc xyz", 2, WHITE, 1, 1.0f);
  std::vector<uint32_t> lower = pixels;
  std::fill(pixels.begin(), pixels.end(), DARK);
  canvas_text(canvas, 3, 5, "ABC XYZ", 2, WHITE, 1, 1.0f);
  // Two blank pictures would also compare equal, so something must have been drawn.
  EXPECT_GT(lit_count(), 0);
  EXPECT_TRUE(lower == pixels);
}

TEST_F(TextFixture, Utf8PairDrawsTwoQuestionMarks) {
  canvas_text(canvas, 10, 10, "\xC3\xA9!", 2, WHITE, 0, 1.0f);
  std::vector<uint32_t> pair = pixels;
  std::fill(pixels.begin(), pixels.end(), DARK);
  canvas_text(canvas, 10, 10, "?" "?!", 2, WHITE, 0, 1.0f);
  EXPECT_TRUE(pair == pixels);
}

TEST_F(TextFixture, EmptyStringDrawsNothing) {
  canvas_text(canvas, 10, 10, "", 2, WHITE, 0, 1.0f);
  EXPECT_EQ(lit_count(), 0);
}

TEST_F(TextFixture, AdvanceIsSixCellsPlusSpacing) {
  canvas_text(canvas, 0, 0, "II", 2, WHITE, 3, 1.0f);
  // Second I starts at 12 + 3 = 15; its top bar covers x 17..22.
  EXPECT_EQ(at(16, 0), DARK);
  EXPECT_EQ(at(17, 0), LIT);
  EXPECT_EQ(at(22, 0), LIT);
  EXPECT_EQ(at(23, 0), DARK);
  EXPECT_EQ(at(19, 5), LIT);
}

TEST_F(TextFixture, TextBlendsWithAlpha) {
  canvas_text(canvas, 0, 0, "I", 2, WHITE, 0, 0.5f);
  // Half of 255 is 127.5, stored as 0x7F; the alpha byte stays 0xFF.
  EXPECT_EQ(at(2, 0), 0xFF7F7F7Fu);
  EXPECT_EQ(at(0, 0), DARK);
}

TEST_F(TextFixture, ClippedAtTheLeftEdge) {
  canvas_text(canvas, 0, 20, "IM", 2, WHITE, 0, 1.0f);
  std::vector<uint32_t> whole = pixels;
  std::fill(pixels.begin(), pixels.end(), DARK);
  canvas_text(canvas, -5, 20, "IM", 2, WHITE, 0, 1.0f);
  int wrong = 0;
  for (int y = 0; y < CANVAS_HEIGHT; ++y)
    for (int x = 0; x < CANVAS_WIDTH; ++x) {
      // Near the right edge x + 5 would read from the next row, or past the buffer on the last
      // one, so those columns are expected dark.
      const uint32_t expected = x + 5 < CANVAS_WIDTH ? whole[y * CANVAS_WIDTH + x + 5] : DARK;
      wrong += at(x, y) != expected;
    }
  EXPECT_EQ(wrong, 0);
  // The I's stem (x 4..5 at position 0) now sits at -1..0.
  EXPECT_EQ(at(0, 26), LIT);
  EXPECT_EQ(at(1, 26), DARK);
}

TEST_F(TextFixture, ClippedAtTheOtherEdges) {
  canvas_text(canvas, 630, 470, "MMMMMMMMMM", 2, WHITE, 0, 1.0f);
  // M at 630 lights columns 630..631 and 638..639 of row 470 only; the rest is cut off.
  EXPECT_EQ(at(630, 470), LIT);
  EXPECT_EQ(at(639, 470), LIT);
  EXPECT_EQ(at(0, 471), DARK);  // no wrap onto the next row
  // This draw and the next must add nothing to the count below. Four characters advance 48 pixels
  // from 20 below INT32_MAX, so the pen position would pass the integer range; the other text ends
  // well above row 0.
  canvas_text(canvas, INT32_MAX - 20, 0, "MMMM", 2, WHITE, 0, 1.0f);
  canvas_text(canvas, 0, -100, "M", 2, WHITE, 0, 1.0f);
  // Rows 0..4 of M light 2 + 4 + 3 + 3 + 2 cells of 2x2 pixels.
  EXPECT_EQ(lit_count(), 14 * 4);
}

TEST(TextWidth, Formula) {
  struct Case { int32_t n, scale, spacing, expected; };
  // The widths follow n * (6 * scale + spacing) - scale - spacing, as the gap after the last
  // character is not counted: 3, 2, 1 gives 39 - 3 = 36. A count of zero or less gives 0, not a
  // negative width.
  const Case cases[] = {
    {4, 2, 0, 46}, {0, 2, 3, 0}, {1, 2, 0, 10}, {3, 2, 1, 36}, {5, 2, 2, 66}, {2, 2, 3, 25},
    {10, 1, 0, 59}, {-3, 2, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text_width(c.n, c.scale, c.spacing), c.expected)
        << c.n << " " << c.scale << " " << c.spacing;
}

}  // namespace

TEST(NameFold, EachCharacterBecomesOneTheFontDraws) {
  for (const FoldedName& c : FOLDED_NAMES) {
    char out[64];
    const int n = name_fold(out, sizeof out, c.name);
    EXPECT_STREQ(out, c.drawn) << c.what;
    EXPECT_EQ(n, static_cast<int>(strlen(c.drawn))) << c.what;
  }
}

TEST(NameFold, EveryLatinLetterHasAnAsciiBase) {
  // All of U+00C0 ... U+017F fold to one or two ASCII letters, but the
  // multiplication and division signs, which are no letters.
  for (int code = 0xC0; code <= 0x17F; ++code) {
    // Two-byte UTF-8, which suits this whole range: 0xE9 becomes C3 A9.
    const char utf8[3] = {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F)), 0};
    char out[8];
    text_fold(out, sizeof out, utf8);
    if (code == 0xD7 || code == 0xF7) {
      EXPECT_STREQ(out, "?") << std::hex << code;
      continue;
    }
    const size_t n = strlen(out);
    EXPECT_TRUE(n == 1 || n == 2) << std::hex << code;
    // The cast matters because isalpha is undefined for negative values other than EOF.
    for (size_t i = 0; i < n; ++i) EXPECT_TRUE(isalpha(static_cast<unsigned char>(out[i]))) << std::hex << code;
  }
}

TEST(NameFold, StopsAtItsCapacityWithWholeLetters) {
  // Capacity includes the terminator, so 4 leaves room for three characters. After "AB" one place
  // is left, too few for "ss", and the letter is dropped whole. Blank text yields a placeholder,
  // itself cut to fit, whereas a null text gives an empty string.
  struct Case { const char* what; const char* text; int capacity; const char* out; };
  const Case cases[] = {
      {"ASCII cut", "ABCDEF", 4, "ABC"},
      {"a two-letter base does not fit by half", "AB\xC3\x9F", 4, "AB"},
      {"a two-letter base that fits", "AB\xC3\x9F", 5, "ABss"},
      {"room for the terminator only", "\xC3\xA9", 1, ""},
      {"the placeholder cut too", "  ", 4, "(BL"},
      {"a missing text", nullptr, 8, ""},
  };
  for (const Case& c : cases) {
    char out[16];
    // Prefilled so that a terminator that was not written shows up as stray x characters, notably
    // at capacity 1.
    memset(out, 'x', sizeof out);
    name_fold(out, c.capacity, c.text);
    EXPECT_STREQ(out, c.out) << c.what;
  }
}
