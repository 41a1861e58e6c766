/*
 * Draws the boot screen into memory and checks its pixels. boot_screen_draw has two forms: without
 * controls it shows progress through the sound bank from a name, an index and a total; with
 * controls it shows the splash, whose lines appear as ui_time grows. Text is checked by
 * band_mismatch, which draws the expected words on a second canvas and compares one band; other
 * marks are read at single pixels.
 */
#include "display/boot_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls/control_state.h"
#include "display/font.h"
#include "tests/support/folded_names.h"
#include "tests/support/picture_fixture.h"

namespace {

constexpr uint32_t BACKGROUND = 0xFF0B0C0Eu;
constexpr uint32_t ORANGE = 0xFFE05A2Bu;
constexpr uint32_t RULE_GREY = 0xFF27272Au;
constexpr uint32_t TEXT_GREY = 0xFFD4D4D8u;
constexpr uint32_t DIM_GREY = 0xFF71717Au;
constexpr uint32_t GREEN = 0xFF34D399u;

struct Text { int x; const char* text; uint32_t colour; };

// The boot screen picture next to a reference picture in which single text
// lines are drawn on the plain background, to compare one band of rows.
struct BootFixture : PictureFixture {
  std::vector<uint32_t> reference = std::vector<uint32_t>(CANVAS_WIDTH * CANVAS_HEIGHT, 0u);
  Canvas ref{reference.data(), CANVAS_WIDTH, CANVAS_HEIGHT};

  void SetUp() override {
    PictureFixture::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it is checked here
    // before the copy writes through controls.
    ASSERT_FALSE(HasFatalFailure());
    strcpy(controls->sound.name, "GLASS BELL");
  }

  void splash(float ui_time) {
    // Set before the draw, because the splash picks its lines and cursor state from it. The null
    // name and the 0, 0 belong to the progress form.
    controls->ui_time = ui_time;
    boot_screen_draw(canvas, controls, nullptr, 0, 0);
  }

  // Pixels of rows [y, y + 14) that differ from the texts drawn on the background.
  int band_mismatch(int y, const std::vector<Text>& texts) {
    // Wiped on each call, so text from an earlier band cannot linger. An empty list then demands
    // plain background.
    std::fill(reference.begin(), reference.end(), BACKGROUND);
    for (const Text& t : texts) canvas_text(ref, t.x, y, t.text, 2, t.colour & 0xFFFFFF, 0, 1.0f);
    int wrong = 0;
    // 14 rows are the 7 rows of a glyph at scale 2. All columns count, so stray pixels beside the
    // texts fail too.
    for (int row = y; row < y + 14; ++row)
      for (int x = 0; x < CANVAS_WIDTH; ++x)
        wrong += pixels[row * CANVAS_WIDTH + x] != reference[row * CANVAS_WIDTH + x];
    return wrong;
  }
};

TEST_F(BootFixture, ProgressBarLength) {
  struct Case { int index, total, orange; };
  // The bar is 584 wide, and (index + 1) / total of it is orange, rounded down: 584 / 14 = 41.7
  // gives 41. A total of 0 must give an empty bar without dividing, and index 20 of 14 stops at
  // full width.
  const Case cases[] = {{0, 14, 41}, {6, 14, 292}, {13, 14, 584}, {0, 0, 0}, {20, 14, 584}};
  for (const Case& c : cases) {
    boot_screen_draw(canvas, nullptr, "GLASS BELL", c.index, c.total);
    int wrong = 0;
    for (int y = 158; y < 162; ++y)
      for (int x = 0; x < CANVAS_WIDTH; ++x) {
        const uint32_t expected = (x < 28 || x >= 612) ? BACKGROUND
                                  : x < 28 + c.orange  ? ORANGE
                                                       : RULE_GREY;
        wrong += at(x, y) != expected;
      }
    EXPECT_EQ(wrong, 0) << c.index << "/" << c.total;
    EXPECT_EQ(at(28, 157), BACKGROUND);
    EXPECT_EQ(at(28, 162), BACKGROUND);
  }
}

TEST_F(BootFixture, ProgressLineNamesTheSound) {
  struct Case { int index; const char* name; const char* line; };
  // The index is shown from 1 with two digits. Names are cut to 12 characters: BREATH FLUTE just
  // fits, and the long name keeps the space after LONG.
  const Case cases[] = {
    {13, "STAR DUST", "> SYNTHESIZING SOUND BANK 14/14 [STAR DUST]"},
    {0, "BREATH FLUTE", "> SYNTHESIZING SOUND BANK 01/14 [BREATH FLUTE]"},
    {4, "A VERY LONG SOUND NAME", "> SYNTHESIZING SOUND BANK 05/14 [A VERY LONG ]"},
  };
  for (const Case& c : cases) {
    boot_screen_draw(canvas, nullptr, c.name, c.index, 14);
    EXPECT_EQ(band_mismatch(132, {{28, c.line, TEXT_GREY}}), 0) << c.line;
  }
}

TEST_F(BootFixture, ProgressFormShowsThreeLinesNoPromptAndScoreZero) {
  controls->game.hiscore = 4321;  // not passed: the progress form shows 0000
  boot_screen_draw(canvas, nullptr, "GLASS BELL", 2, 14);
  EXPECT_EQ(band_mismatch(110, {{28, "> CALIBRATING ORBITAL PHASE LOCK LOOP", TEXT_GREY},
                                {482, "OK", GREEN}}), 0);
  EXPECT_EQ(at(155, 330), BACKGROUND);
  // The bar ends at row 161. The splash has its controls line in the band below, which must stay
  // empty here.
  EXPECT_EQ(band_mismatch(162, {}), 0);
  EXPECT_EQ(band_mismatch(446, {{28, "HARDWARE ID: VK2-PSX96", DIM_GREY},
                                {426, "SYNC SCORE:", DIM_GREY},
                                {566, "0000", TEXT_GREY}}), 0);
}

TEST_F(BootFixture, SplashLinesFollowUiTime) {
  struct Line { int y; std::vector<Text> texts; };
  const Line lines[5] = {
    {66, {{28, "> INITIALIZING R5-VK2 GRANULAR DSP KERNEL", TEXT_GREY}, {530, "OK", GREEN}}},
    {88, {{28, "> CHECKING 32-BIT PCM SAMPLE BUFFER", TEXT_GREY}, {458, "OK", GREEN}}},
    {110, {{28, "> CALIBRATING ORBITAL PHASE LOCK LOOP", TEXT_GREY}, {482, "OK", GREEN}}},
    // 31 characters: READY at 38 + 12 * 31.
    {132, {{28, "> LOADING BANK 03: [GLASS BELL]", TEXT_GREY}, {410, "READY", GREEN}}},
    {162, {{28, "> CONTROLS: A LOCK  X DICE  L2 FREEZE  START HELP", DIM_GREY}}},
  };
  struct Case { float ui_time; int shown; };
  // One line appears for each full 0.16 s, up to five: 0.63 / 0.16 = 3.9 shows three, 0.64 shows
  // the fourth. A negative time shows none.
  const Case cases[] = {
    {0.0f, 0}, {0.159f, 0}, {0.16f, 1}, {0.33f, 2}, {0.5f, 3}, {0.63f, 3}, {0.64f, 4},
    {0.79f, 4}, {0.8f, 5}, {30.0f, 5}, {-1.0f, 0},
  };
  controls->preset = 2;
  for (const Case& c : cases) {
    splash(c.ui_time);
    for (int k = 0; k < 5; ++k) {
      const std::vector<Text> none;
      EXPECT_EQ(band_mismatch(lines[k].y, k < c.shown ? lines[k].texts : none), 0)
          << "ui_time " << c.ui_time << " line " << k + 1;
    }
    // Title, logo, prompt and footer are there from the first frame.
    EXPECT_EQ(at(28, 26), ORANGE) << c.ui_time;
    EXPECT_EQ(at(207, 248), 0xFFFFFFFFu) << c.ui_time;
    EXPECT_EQ(at(155, 330), ORANGE) << c.ui_time;
    EXPECT_EQ(at(155, 369), 0xFF7D2C10u) << c.ui_time;  // the shadow below the button
    EXPECT_EQ(at(28, 436), RULE_GREY) << c.ui_time;
  }
}

TEST_F(BootFixture, LoadingLineCutsTheNameAtFourteen) {
  controls->preset = 13;
  strcpy(controls->sound.name, "ABCDEFGHIJKLMNOPQRS");
  splash(1.0f);
  // "> LOADING BANK 14: [ABCDEFGHIJKLMN]" has 35 characters.
  EXPECT_EQ(band_mismatch(132, {{28, "> LOADING BANK 14: [ABCDEFGHIJKLMN]", TEXT_GREY},
                                {38 + 12 * 35, "READY", GREEN}}), 0);
}

TEST_F(BootFixture, LoadingLineDrawsNamesFromOutsideByCharacter) {
  for (const FoldedName& c : FOLDED_NAMES) {
    strcpy(controls->sound.name, c.name);
    splash(1.0f);
    // READY is placed by the length drawn, at 12 pixels per character, so bytes in the name that
    // collapse into one character must not push it to the right.
    const std::string line = "> LOADING BANK 01: [" + std::string(c.drawn) + "]";
    EXPECT_EQ(band_mismatch(132, {{28, line.c_str(), TEXT_GREY},
                                  {38 + 12 * static_cast<int>(line.size()), "READY", GREEN}}),
              0)
        << c.what;
  }
}

TEST_F(BootFixture, CursorBlinks) {
  struct Case { float ui_time; bool visible; };
  // The cursor is on while floor(ui_time / 0.35) is even: 1.04 gives 2 and is on, 1.06 gives 3 and
  // is off.
  const Case cases[] = {{0.0f, true}, {0.34f, true}, {0.35f, false}, {0.5f, false},
                        {0.69f, false}, {0.7f, true}, {1.04f, true}, {1.06f, false}};
  for (const Case& c : cases) {
    splash(c.ui_time);
    // "_" lights the bottom cell row: rows 396-397, x 562-571.
    EXPECT_EQ(at(562, 396), c.visible ? DIM_GREY : BACKGROUND) << c.ui_time;
    EXPECT_EQ(at(571, 397), c.visible ? DIM_GREY : BACKGROUND) << c.ui_time;
  }
}

TEST_F(BootFixture, BestScoreFourDigitsEndingAtX612) {
  struct Case { int hiscore; const char* digits; };
  // The last four digits are shown, padded with zeros, so 10000 reads 0000. The fourth starts at
  // 566 + 3 * 12 = 602 and is 10 pixels wide.
  const Case cases[] = {{7, "0007"}, {12345, "2345"}, {10000, "0000"}, {9999, "9999"}};
  for (const Case& c : cases) {
    controls->game.hiscore = c.hiscore;
    splash(0.1f);
    EXPECT_EQ(band_mismatch(446, {{28, "HARDWARE ID: VK2-PSX96", DIM_GREY},
                                  {426, "SYNC SCORE:", DIM_GREY},
                                  {566, c.digits, TEXT_GREY}}), 0) << c.hiscore;
  }
  // The 7's top bar reaches the last column before 612.
  controls->game.hiscore = 7;
  splash(0.1f);
  EXPECT_EQ(at(611, 446), TEXT_GREY);
  EXPECT_EQ(at(612, 446), BACKGROUND);
}

TEST_F(BootFixture, LogoFringes) {
  splash(0.1f);
  // The R's top row spans 20 pixels: orange from 206, white from 207, blue to 227.
  EXPECT_EQ(at(206, 248), canvas_blend(BACKGROUND, ORANGE, 140));
  // The same blend in numbers: red is (11 * 116 + 224 * 140) / 256 = 127, hex 7F.
  EXPECT_EQ(at(206, 248), 0xFF7F361Du);
  EXPECT_EQ(at(207, 248), 0xFFFFFFFFu);
  EXPECT_EQ(at(226, 248), 0xFFFFFFFFu);
  EXPECT_EQ(at(227, 248), 0xFF25497Cu);
}

}  // namespace
