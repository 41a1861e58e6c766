#include "display/main_screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "controls/control_state.h"
#include "sources/params.h"
#include "controls/status.h"
#include "display/boot_screen.h"
#include "display/orbit_view.h"
#include "display/screen_pass.h"
#include "tests/support/cap_colours.h"
#include "tests/support/folded_names.h"
#include "tests/support/picture_fixture.h"

namespace {

class ScreenTest : public PictureFixture {
 protected:
  void name(const char* text) {
    snprintf(controls->sound.name, sizeof controls->sound.name, "%s", text);
  }
};

TEST(Backdrop, GlowAndRowLines) {
  backdrop_build();
  const uint32_t* backdrop = backdrop_pixels();
  struct Case { int x, y; uint32_t expected; };
  const Case cases[] = {
      {0, 0, 0xFF0F1011u},      // outside the glow, a brighter third row
      {0, 1, 0xFF0E0F10u},      // outside the glow, an ordinary row
      {639, 479, 0xFF0E0F10u},
      {320, 183, 0xFF171819u},  // next to the centre: k 8
      {320, 182, 0xFF161718u},
      {40, 183, 0xFF0F1011u},   // just inside the ellipse: k 0
      {320, 300, 0xFF131415u},  // k 4
      {200, 100, 0xFF111213u},  // k 3
  };
  for (const Case& c : cases) {
    EXPECT_EQ(backdrop[c.y * CANVAS_WIDTH + c.x], c.expected) << c.x << "," << c.y;
  }
}

TEST_F(ScreenTest, HeaderBadges) {
  struct Case {
    const char* what;
    const char* sound;
    int frozen, pad;
    int frozen_x, pad_x;  // -1: not shown
  };
  const Case cases[] = {
      {"empty name, frozen", "", 1, 0, 28, -1},
      {"empty name, pad", "", 0, 1, -1, 28},
      {"eleven characters, both", "GLASS BELL1", 1, 1, 168, 254},
      {"longer names are cut to eleven", "GLASS BELL 1234", 1, 1, 168, 254},
      {"five characters, pad", "ORBIT", 0, 1, -1, 90},
  };
  for (const Case& c : cases) {
    clear();
    name(c.sound);
    controls->frozen = c.frozen;
    controls->pad_present = c.pad;
    draw_header(canvas, *controls);
    if (c.frozen_x >= 0) {
      const int x = c.frozen_x;
      EXPECT_EQ(at(x - 1, 8), BLACK) << c.what;
      EXPECT_EQ(at(x, 8), 0xFF3B7DD8u) << c.what;
      EXPECT_EQ(at(x + 79, 25), 0xFF3B7DD8u) << c.what;
      EXPECT_EQ(at(x + 5, 10), 0xFFFFFFFFu) << c.what;  // 'F' of FROZEN
    }
    if (c.pad_x >= 0) {
      const int x = c.pad_x;
      EXPECT_EQ(at(x - 1, 8), BLACK) << c.what;
      EXPECT_EQ(at(x, 8), 0xFF047857u) << c.what;
      EXPECT_EQ(at(x + 43, 25), 0xFF047857u) << c.what;
      EXPECT_EQ(at(x + 44, 8), BLACK) << c.what;
      EXPECT_EQ(at(x + 1, 9), 0xFF27272Au) << c.what;
      EXPECT_EQ(at(x + 5, 10), 0xFF34D399u) << c.what;  // 'P' of PAD
    } else {
      EXPECT_NE(at(28, 8), 0xFF047857u) << c.what;
    }
  }
}

TEST_F(ScreenTest, HeaderTitles) {
  name("ORBIT");
  draw_header(canvas, *controls);
  // 'O' lights columns 1..3 of its top row: own colour from 18, fringes at 17 and 24.
  EXPECT_EQ(at(17, 10), ORANGE_FRINGE);
  EXPECT_EQ(at(18, 10), 0xFFE4E4E7u);
  EXPECT_EQ(at(24, 10), BLUE_FRINGE);
  EXPECT_EQ(at(405, 10), ORANGE_FRINGE);  // "R5-VK2 // OS V3.2" from 406
  EXPECT_EQ(at(406, 10), 0xFFD4D4D8u);
}

// The header draws a name from outside as its ASCII form, which is as wide
// as its characters: the badges after it move with them.
TEST_F(ScreenTest, HeaderDrawsNamesFromOutsideByCharacter) {
  controls->frozen = 1;
  controls->pad_present = 1;
  for (const FoldedName& c : FOLDED_NAMES) {
    clear();
    name(c.drawn);
    draw_header(canvas, *controls);
    const std::vector<uint32_t> expected = pixels;
    clear();
    name(c.name);
    draw_header(canvas, *controls);
    EXPECT_TRUE(pixels == expected) << c.what;
  }
}

TEST_F(ScreenTest, ScoreShowsFourDigits) {
  // Four digits span 342..387 and "SYNC" 288..333 ('S' lights column 1 of row 0).
  struct Case { const char* what; int score; int x, y; };
  const Case cases[] = {
      {"1234: '1' top centre", 1234, 346, 10},
      {"1234: '4' top column 3", 1234, 384, 10},
      {"12345 shows 2345: '2' bottom row", 12345, 342, 22},
      {"12345 shows 2345: '5' top row", 12345, 378, 10},
      {"7 shows 0007: '0' second row", 7, 342, 12},
      {"7 shows 0007: third digit '0'", 7, 366, 12},
      {"7 shows 0007: '7' top row", 7, 378, 10},
  };
  for (const Case& c : cases) {
    clear();
    controls->game.score = c.score;
    draw_header(canvas, *controls);
    EXPECT_EQ(at(c.x, c.y), 0xFFE4E4E7u) << c.what;
    EXPECT_EQ(at(290, 10), 0xFF71717Au) << c.what;
    EXPECT_EQ(at(278, 10), BLACK) << c.what;  // "SYNC" of a five-digit text would start at 276
    EXPECT_EQ(at(334, 10), BLACK) << c.what;  // and its first digit at 330
  }
}

TEST_F(ScreenTest, SceneLabelAndLockCount) {
  // CLOUD and PULSE are five letters: backing (279, 171, 82, 40) of 0x0E0F10
  // at weight 140, the name from 285. 'P' lights column 0 of its top row, 'C' does not.
  struct Case { int scene; uint32_t first_pixel; };
  const Case cases[] = {{SCENE_CLOUD, 0xFF070808u}, {SCENE_PULSE, 0xFFE6E8E3u}};
  for (const Case& c : cases) {
    clear();
    controls->scene = c.scene;
    draw_scene_label(canvas, *controls);
    EXPECT_EQ(at(279, 171), 0xFF070808u);
    EXPECT_EQ(at(360, 210), 0xFF070808u);
    EXPECT_EQ(at(278, 171), BLACK);
    EXPECT_EQ(at(361, 210), BLACK);
    EXPECT_EQ(at(279, 211), BLACK);
    EXPECT_EQ(at(285, 175), c.first_pixel);
  }
}

TEST_F(ScreenTest, LockCountColourFollowsTheFlash) {
  struct Case { const char* what; int count; float flash; int x; uint32_t colour; };
  const Case cases[] = {
      // "6" from 315: top row columns 2..3; "12" from 309: '1' column 2.
      {"no flash", 6, 0.0f, 319, 0xFF9DA19Eu},
      {"flash exactly 0.2", 6, 0.2f, 319, 0xFF9DA19Eu},
      {"flash above 0.2", 6, 0.21f, 319, 0xFFFF7847u},
      {"two digits", 12, 1.0f, 313, 0xFFFF7847u},
  };
  for (const Case& c : cases) {
    clear();
    controls->game.lock_count = c.count;
    controls->game.flash = c.flash;
    draw_scene_label(canvas, *controls);
    EXPECT_EQ(at(c.x, 193), c.colour) << c.what;
  }
}

TEST_F(ScreenTest, StatusBoxFadesAndSkipsEmptyText) {
  // "ABC": w 56, box (292, 82, 56, 20), text from 302 ('A' lights column 1 at 304).
  struct Case {
    const char* what;
    const char* text;
    float timer;
    uint32_t box, letter;  // BLACK for nothing drawn
  };
  const Case cases[] = {
      {"showing", "ABC", 0.5f, 0xFF2DA866u, 0xFFFFFFFFu},
      {"at 0.15 still full", "ABC", 0.15f, 0xFF2DA866u, 0xFFFFFFFFu},
      // alpha 0.5, weight 128: box (22, 84, 51), white text over it (138, 169, 153)
      {"fading at 0.075", "ABC", 0.075f, 0xFF165433u, 0xFF8AA999u},
      {"timed out", "ABC", 0.0f, BLACK, BLACK},
      {"below zero", "ABC", -0.02f, BLACK, BLACK},
      {"empty text", "", 0.5f, BLACK, BLACK},
  };
  for (const Case& c : cases) {
    clear();
    show_status(controls->status, c.text, 0x2DA866);
    controls->status.timer = c.timer;
    draw_status_box(canvas, controls->status);
    EXPECT_EQ(at(292, 82), c.box) << c.what;
    EXPECT_EQ(at(347, 101), c.box) << c.what;
    EXPECT_EQ(at(304, 85), c.letter) << c.what;
    EXPECT_EQ(at(291, 82), BLACK) << c.what;
    EXPECT_EQ(at(348, 82), BLACK) << c.what;
    if (c.box == BLACK) {
      for (int y = 78; y < 106; ++y) {
        for (int x = 250; x < 390; ++x) ASSERT_EQ(at(x, y), BLACK) << c.what;
      }
    }
  }
}

TEST_F(ScreenTest, StatusTextWithoutTerminatorStaysInItsBuffer) {
  memset(controls->status.text, 'W', sizeof controls->status.text);
  controls->status.colour = 0xE05A2B;
  controls->status.timer = 0.5f;
  draw_status_box(canvas, controls->status);
  // 63 characters: w = 13 * 63 + 17 = 836, hw 418, box from -98 clipped to the canvas.
  EXPECT_EQ(at(0, 82), PRESSED);
  EXPECT_EQ(at(639, 101), PRESSED);
}

TEST_F(ScreenTest, RightLabelNamesTheSound) {
  // "USER WAV": 'U' lights columns 0 and 4, 'S' column 1 of the top row.
  // "A MIN11" (bank sound 3): 'A' lights columns 1..3, then a blank.
  struct Case { const char* what; int user; int preset; bool user_label; };
  const Case cases[] = {
      {"bank sound", 0, 3, false},
      {"user wav whatever the preset", 1, 3, true},
      {"user wav with preset 0", 1, 0, true},
  };
  for (const Case& c : cases) {
    clear();
    controls->sound.is_user_wav = c.user;
    controls->preset = c.preset;
    draw_side_labels(canvas, *controls);
    const uint32_t lit = 0xFFD4D4D8u;
    EXPECT_EQ(at(464, 256), c.user_label ? lit : BLACK) << c.what;
    EXPECT_EQ(at(478, 256), c.user_label ? lit : BLACK) << c.what;
    if (!c.user_label) {
      EXPECT_EQ(at(466, 256), lit) << c.what;
    }
  }
}

TEST_F(ScreenTest, SideLabels) {
  controls->vis = 2;  // "FIELD": 'F' lights column 0 of its top row
  controls->snapshot.active_voices = 7;
  draw_side_labels(canvas, *controls);
  EXPECT_EQ(at(16, 236), 0xFF71717Au);  // "VIEW"
  EXPECT_EQ(at(16, 256), 0xFFD4D4D8u);
  EXPECT_EQ(at(16, 278), 0xFF71717Au);  // "07 GRAINS": '0' second row
  EXPECT_EQ(at(464, 236), 0xFF71717Au); // "LOCK WINDOW"
  EXPECT_EQ(at(476, 286), 0xFF71717Au); // "// 44KHZ": second slash, column 0 of row 5

  clear();
  controls->vis = 1;  // "ORBIT + SCOPE": the '+' at 88 lights its middle row
  draw_side_labels(canvas, *controls);
  EXPECT_EQ(at(16, 256), BLACK);
  EXPECT_EQ(at(88, 262), 0xFFD4D4D8u);
}

// NOTE mode shows as an orange badge with its octave under the grain count; the
// keyboard's octave alone as grey text, and the middle octave without NOTE mode not at all.
TEST_F(ScreenTest, NoteModeAndOctaveUnderTheGrainCount) {
  constexpr uint32_t ORANGE = 0xFFE05A2Bu;
  constexpr uint32_t GREY = 0xFF71717Au;
  struct Case {
    const char* what;
    int note_mode, octave;
    int badge;      // "NOTE %+d": 7 characters, a box 12 * 7 + 8 = 92 wide from 16
    int grey_text;  // "OCTAVE %+d"
  };
  const Case cases[] = {
      {"NOTE mode, an octave up", 1, 1, 1, 0},
      {"NOTE mode, the lowest", 1, -3, 1, 0},
      {"NOTE mode, the middle", 1, 0, 1, 0},
      {"keyboard two octaves down", 0, -2, 0, 1},
      {"nothing to show", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    controls->notes.mode = c.note_mode;
    controls->notes.octave = c.octave;
    draw_side_labels(canvas, *controls);
    int orange = 0, grey = 0, white = 0;
    for (int y = 290; y < 330; ++y) {
      for (int x = 0; x < 240; ++x) {
        const uint32_t p = at(x, y);
        orange += p == ORANGE;
        grey += p == GREY;
        white += p == 0xFFFFFFFFu;
        if (p == ORANGE) {
          ASSERT_TRUE(x >= 16 && x < 108 && y >= 298 && y < 316) << x << "," << y;
        }
      }
    }
    EXPECT_EQ(orange > 0, c.badge == 1);
    EXPECT_EQ(white > 0, c.badge == 1);
    EXPECT_EQ(grey > 0, c.grey_text == 1);
    if (c.badge) {
      EXPECT_EQ(at(16, 298), ORANGE);
      EXPECT_EQ(at(107, 315), ORANGE);
      EXPECT_EQ(at(21, 300), 0xFFFFFFFFu);  // 'N' column 0
      EXPECT_EQ(at(23, 300), ORANGE);       // and its empty column 1
    }
    if (c.grey_text) {
      EXPECT_EQ(at(18, 300), GREY);  // 'O' top row from column 1
      EXPECT_EQ(at(16, 300), BLACK);
    }
  }
}

TEST_F(ScreenTest, TabBarRulesAndCaps) {
  draw_tab_bar(canvas, *controls);
  for (int y : {334, 359}) {
    EXPECT_EQ(at(15, y), BLACK);
    EXPECT_EQ(at(16, y), 0xFF27272Au);
    EXPECT_EQ(at(623, y), 0xFF27272Au);
    EXPECT_EQ(at(624, y), BLACK);
  }
  // Released L1: cap rows 337..354 over x 20..51, shadow rows 355..356.
  EXPECT_EQ(at(20, 336), BLACK);
  EXPECT_EQ(at(20, 337), CAP);
  EXPECT_EQ(at(51, 354), CAP);
  EXPECT_EQ(at(52, 340), BLACK);
  EXPECT_EQ(at(20, 356), CAP_SHADOW);
  EXPECT_EQ(at(20, 357), BLACK);
  EXPECT_EQ(at(25, 339), 0xFF111315u);  // 'L' at x + 5
  EXPECT_EQ(at(588, 337), CAP);         // R1
  EXPECT_EQ(at(593, 339), 0xFF111315u);

  clear();
  controls->input.held[BUTTON_L1] = 1;
  draw_tab_bar(canvas, *controls);
  EXPECT_EQ(at(20, 337), BLACK);
  EXPECT_EQ(at(20, 339), PRESSED);
  EXPECT_EQ(at(51, 356), PRESSED);
  EXPECT_EQ(at(20, 357), BLACK);
  EXPECT_EQ(at(25, 341), 0xFFFFFFFFu);  // 'L' two rows lower, white
  EXPECT_EQ(at(588, 337), CAP);         // R1 still up
}

TEST_F(ScreenTest, TabNamesUnderlineAndDots) {
  // Five names 40 pixels apart from x 75: GRAIN 75, MOTION 181, SPACE 301, COLOUR 407,
  // MIX 527. First lit pixel of each name's top row: G(77) M(181) S(303) C(409) M(527).
  const int first_lit[5] = {77, 181, 303, 409, 527};
  // Underline from x - 4, 14n + 4 wide.
  const int underline_from[5] = {71, 177, 297, 403, 523};
  const int underline_to[5] = {144, 264, 370, 490, 568};
  const uint32_t grey = 0xFF71717Au, white = 0xFFFFFFFFu, orange = PRESSED;
  for (int tab = 0; tab < 5; ++tab) {
    clear();
    controls->tab = tab;
    draw_tab_bar(canvas, *controls);
    for (int i = 0; i < 5; ++i) {
      const uint32_t expected = i == tab ? white : (i == 2 ? orange : grey);
      EXPECT_EQ(at(first_lit[i], 340), expected) << "tab " << tab << ", name " << i;
    }
    for (int y : {356, 357}) {
      EXPECT_EQ(at(underline_from[tab] - 1, y), BLACK) << tab;
      EXPECT_EQ(at(underline_from[tab], y), 0xFFE4E4E7u) << tab;
      EXPECT_EQ(at(underline_to[tab], y), 0xFFE4E4E7u) << tab;
      EXPECT_EQ(at(underline_to[tab] + 1, y), BLACK) << tab;
    }
    EXPECT_EQ(at(underline_from[tab], 355), BLACK) << tab;
    EXPECT_EQ(at(underline_from[tab], 358), BLACK) << tab;
  }
  // A dot in the middle of each 40-pixel gap, none after MIX.
  for (int x0 : {160, 280, 386, 506}) {
    EXPECT_EQ(at(x0 - 1, 346), BLACK) << x0;
    EXPECT_EQ(at(x0, 345), 0xFF3F3F46u) << x0;
    EXPECT_EQ(at(x0 + 2, 347), 0xFF3F3F46u) << x0;
    EXPECT_EQ(at(x0 + 3, 346), BLACK) << x0;
    EXPECT_EQ(at(x0, 348), BLACK) << x0;
  }
  for (int x = 569; x < 588; ++x) EXPECT_EQ(at(x, 346), BLACK) << x;
}

TEST_F(ScreenTest, FooterRuleAndHints) {
  draw_footer(canvas, *controls);
  // 0x27272A at alpha 0.8 (weight 204) over black.
  EXPECT_EQ(at(16, 452), 0xFF1F1F21u);
  EXPECT_EQ(at(623, 452), 0xFF1F1F21u);
  EXPECT_EQ(at(15, 452), BLACK);
  EXPECT_EQ(at(624, 452), BLACK);
  EXPECT_EQ(at(42, 458), 0xFFA8ACA9u);   // "PLAY" after the 20-pixel A cap
  EXPECT_EQ(at(436, 458), 0xFFA8ACA9u);  // "SAMPLES" after the 32-pixel R2 cap

  struct Case { const char* what; int button; int x; int frozen; };
  const Case cases[] = {
      {"A", BUTTON_A, 16, 0},      {"X", BUTTON_X, 99, 0},     {"Y", BUTTON_Y, 182, 0},
      {"L2", BUTTON_L2, 277, 0},   {"frozen", -1, 277, 1},     {"R2", BUTTON_R2, 396, 0},
      {"SEL", BUTTON_SELECT, 527, 0},
  };
  for (const Case& c : cases) {
    clear();
    memset(controls->input.held, 0, sizeof controls->input.held);
    if (c.button >= 0) controls->input.held[c.button] = 1;
    controls->frozen = c.frozen;
    draw_footer(canvas, *controls);
    const int hints[6] = {16, 99, 182, 277, 396, 527};
    for (int x : hints) {
      EXPECT_EQ(at(x, 458), x == c.x ? PRESSED : CAP) << c.what << " hint at " << x;
    }
  }
}

TEST_F(ScreenTest, SplashUntilStarted) {
  controls->started = 0;
  controls->frozen = 1;
  controls->ui_time = 1.5f;
  std::vector<uint32_t> expected(CANVAS_WIDTH * CANVAS_HEIGHT, BLACK);
  Canvas reference{expected.data(), CANVAS_WIDTH, CANVAS_HEIGHT};
  row_shade_build();
  boot_screen_draw(reference, controls, nullptr, 0, 0);
  apply_screen_pass(reference);

  draw_main_screen(canvas, *controls);
  EXPECT_TRUE(pixels == expected);
}

TEST_F(ScreenTest, MainFrameEndsWithTheScreenPass) {
  backdrop_build();
  row_shade_build();
  spectrum_window_build();
  controls->started = 1;
  draw_main_screen(canvas, *controls);
  // Backdrop (15, 16, 17) at (0, 0) is a grid dot: lifted by 9. (1, 1) stays.
  EXPECT_EQ(at(0, 0), 0xFF18191Au);
  EXPECT_EQ(at(1, 1), 0xFF0E0F10u);
  // Row 2 is a scan line: (14, 15, 16) * 190 >> 8.
  EXPECT_EQ(at(1, 2), 0xFF0A0B0Bu);

  controls->dice_flash = 0.05f;  // the dice's inverted flash follows the pass
  draw_main_screen(canvas, *controls);
  EXPECT_EQ(at(1, 1), 0xFFFFFFFFu);
}

TEST_F(ScreenTest, MainLayoutPutsEveryPieceOnTheBackdrop) {
  backdrop_build();
  spectrum_window_build();
  controls->started = 1;
  controls->frozen = 1;
  draw_main_layout(canvas, *controls);
  EXPECT_EQ(at(1, 1), 0xFF0E0F10u);        // backdrop where nothing is drawn
  EXPECT_EQ(at(28, 8), 0xFF3B7DD8u);       // FROZEN badge for an empty name
  EXPECT_EQ(at(16, 334), 0xFF27272Au);     // tab bar rule
  EXPECT_EQ(at(20, 337), CAP);             // L1 cap
  EXPECT_EQ(at(277, 458), PRESSED);        // FREEZE hint shown pressed while frozen
  EXPECT_EQ(at(60, 160), 0xFF141618u);     // left stick pad
  EXPECT_EQ(at(508, 160), 0xFF141618u);    // right stick pad
  EXPECT_EQ(at(16, 236), 0xFF71717Au);     // "VIEW"
}

}  // namespace
