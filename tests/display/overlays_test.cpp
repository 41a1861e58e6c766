#include "display/overlays.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "controls/control_state.h"
#include "controls/status.h"
#include "display/font.h"
#include "display/main_screen.h"
#include "display/orbit_view.h"
#include "tests/support/folded_names.h"
#include "tests/support/picture_fixture.h"

namespace {

constexpr uint32_t BLACK = 0xFF000000u;
constexpr uint32_t PANEL = 0xFF0B0C0Eu;
constexpr uint32_t CAP = 0xFFD8DAD3u;
constexpr uint32_t ORANGE = 0xFFE05A2Bu;
constexpr uint32_t TRACK = 0xFF27272Au;

class OverlayTest : public PictureFixture {
 protected:
  // The names live in this fixture; the browser only reads them.
  void user_files(int n, const char* stem = "take") {
    names.assign(n, std::string());
    for (int i = 0; i < n; ++i) {
      char name[64];
      snprintf(name, sizeof name, "%s-%03d.wav", stem, i);
      names[i] = name;
    }
    point_at_names();
  }
  void point_at_names() {
    controls->browser.count = static_cast<int>(names.size());
    for (size_t i = 0; i < names.size(); ++i) controls->browser.names[i] = names[i].data();
  }
  void browser(int top, int cursor) {
    controls->browser.top = top;
    controls->browser.cursor = cursor;
    clear();
    draw_sample_browser(canvas, *controls);
  }
  // Top and bottom row of the orange thumb in the scroll bar's middle column.
  void thumb(int* first, int* last) const {
    *first = -1;
    *last = -1;
    for (int y = 70; y < 420; ++y) {
      if (at(615, y) == ORANGE) {
        if (*first < 0) *first = y;
        *last = y;
      }
    }
  }

  std::vector<std::string> names;
};

TEST_F(OverlayTest, PanelFrame) {
  draw_overlay_panel(canvas, "SAMPLES");
  EXPECT_EQ(at(15, 36), BLACK);
  EXPECT_EQ(at(16, 35), BLACK);
  EXPECT_EQ(at(16, 36), 0xFF26292Cu);
  EXPECT_EQ(at(623, 475), 0xFF26292Cu);
  EXPECT_EQ(at(16, 300), 0xFF26292Cu);
  EXPECT_EQ(at(623, 300), 0xFF26292Cu);
  EXPECT_EQ(at(624, 300), BLACK);
  EXPECT_EQ(at(16, 476), BLACK);
  EXPECT_EQ(at(17, 37), PANEL);
  EXPECT_EQ(at(622, 474), PANEL);
  EXPECT_EQ(at(32, 48), ORANGE);  // accent square 32..45 x 48..61
  EXPECT_EQ(at(45, 61), ORANGE);
  EXPECT_EQ(at(46, 61), PANEL);
  EXPECT_EQ(at(32, 70), TRACK);   // rule 32..607
  EXPECT_EQ(at(607, 70), TRACK);
  EXPECT_EQ(at(608, 70), PANEL);
  // Title from 56: 'S' lights columns 1..4 of its top row (58..65); the
  // fringes over the panel at weight 140: orange at 57, blue at 66.
  EXPECT_EQ(at(57, 48), 0xFF7F361Du);
  EXPECT_EQ(at(58, 48), 0xFFFFFFFFu);
  EXPECT_EQ(at(65, 48), 0xFFFFFFFFu);
  EXPECT_EQ(at(66, 48), 0xFF25497Cu);
  EXPECT_EQ(at(67, 48), PANEL);
}

TEST_F(OverlayTest, HelpRowsAndTheirKeyCaps) {
  draw_help_overlay(canvas, 0);
  ASSERT_GE(HELP_ROW_COUNT, HELP_ROWS_PER_PAGE);
  // Cap widths worked out per row, 12n + 8, or 0 for keys shown as plain text: the pad's
  // buttons from x 32, the keyboard's keys ending at x 599.
  const int pad[] = {20, 20, 68, 20, 20, 20, 20, 32, 32, 44, 0, 0, 0, 0};
  const int keys[] = {20, 20, 44, 20, 20, 20, 20, 20, 20, 56, 0, 0, 0, 0};
  for (int i = 0; i < HELP_ROWS_PER_PAGE; ++i) {
    const int y = 84 + 24 * i;
    if (pad[i] > 0) {
      EXPECT_EQ(at(32, y - 2), CAP) << "row " << i;
      EXPECT_EQ(at(31 + pad[i], y - 2), CAP) << "row " << i;
      EXPECT_EQ(at(32 + pad[i], y - 2), PANEL) << "row " << i;
      EXPECT_EQ(at(31 + pad[i], y + 17), 0xFF5B5E5Cu) << "row " << i;
    } else {
      EXPECT_EQ(at(32, y - 2), PANEL) << "row " << i;
      EXPECT_EQ(at(33, y + 17), PANEL) << "row " << i;
    }
    if (keys[i] > 0) {
      EXPECT_EQ(at(599, y - 2), CAP) << "row " << i;
      EXPECT_EQ(at(600, y - 2), PANEL) << "row " << i;
      EXPECT_EQ(at(600 - keys[i], y - 2), CAP) << "row " << i;
      EXPECT_EQ(at(599 - keys[i], y - 2), PANEL) << "row " << i;
    } else {
      EXPECT_EQ(at(599, y - 2), PANEL) << "row " << i;
    }
  }
  EXPECT_EQ(at(37, 132 + 2), 0xFF111315u);   // "L1 R1": 'L' column 0, one cap for both
  EXPECT_EQ(at(561, 132 + 2), 0xFF111315u);  // "Q W" from 556: 'Q' column 0, row 1
  EXPECT_EQ(at(34, 324), 0xFFD4D4D8u);       // "START+R1" as plain text: 'S' column 1
  EXPECT_EQ(at(518, 324), 0xFFD4D4D8u);      // "ENTER+W" ends at 599: from 518, 'E' column 0
  EXPECT_EQ(at(32, 348), 0xFFD4D4D8u);       // "L-STICK" as plain text
  EXPECT_EQ(at(34, 396), ORANGE);            // "START+SEL": 'S' column 1, orange
  EXPECT_EQ(at(566, 396), ORANGE);           // "ESC" from 566, orange
  EXPECT_EQ(at(176, 84), 0xFFD8DAD3u);       // "PICK A KNOB"
  EXPECT_EQ(at(176, 324), 0xFFD8DAD3u);      // "RECORDING ON / OFF"
  EXPECT_EQ(at(176, 396), 0xFFD8DAD3u);      // "EXIT"
  EXPECT_EQ(at(506, 48), 0xFF71717Au);       // "KEYBOARD" over the keyboard column
  EXPECT_EQ(at(32, 420), 0xFF71717Au);       // "5TH TAB MIX: ..."
  EXPECT_EQ(at(32, 444), 0xFF71717Au);       // "LOCK: PRESS A ..."
}

// The second page holds the presets, undo, the notes, NOTE mode and the tempo: the rows
// after the fourteenth, on the same grid, and its own notes below them.
TEST_F(OverlayTest, HelpSecondPage) {
  draw_help_overlay(canvas, 1);
  const int rows = HELP_ROW_COUNT - HELP_ROWS_PER_PAGE;
  ASSERT_EQ(rows, 7);
  const int pad[] = {0, 0, 0, 0, 68, 0, 0};   // only "L1 R1" / "9 0" is a row of key caps
  const int keys[] = {0, 0, 0, 0, 44, 0, 0};
  // P, U, N, N, O, P, T: the first lit column of each description's top row.
  const int description_x[] = {176, 176, 176, 176, 178, 176, 176};
  for (int i = 0; i < rows; ++i) {
    const int y = 84 + 24 * i;
    EXPECT_EQ(at(32, y - 2), pad[i] ? CAP : PANEL) << "row " << i;
    if (pad[i]) {
      EXPECT_EQ(at(31 + pad[i], y - 2), CAP);
      EXPECT_EQ(at(32 + pad[i], y - 2), PANEL);
      EXPECT_EQ(at(600 - keys[i], y - 2), CAP);
      EXPECT_EQ(at(599 - keys[i], y - 2), PANEL);
    }
    EXPECT_EQ(at(description_x[i], y), 0xFFD8DAD3u) << "row " << i << " has its description";
  }
  EXPECT_EQ(at(34, 84), 0xFFD4D4D8u);   // "START+B" (presets): 'S' column 1
  EXPECT_EQ(at(542, 84), 0xFFD4D4D8u);  // "F1-F8" from 542, 'F' column 0
  EXPECT_EQ(at(34, 108), 0xFFD4D4D8u);  // "START+X" (undo)
  EXPECT_EQ(at(590, 108), 0xFFD4D4D8u);  // "U" from 590, column 0
  EXPECT_EQ(at(34, 132), 0xFFD4D4D8u);  // "START+L1": 'S' column 1
  EXPECT_EQ(at(592, 156), 0xFFD4D4D8u);  // "1-8" from 566: '8' column 1
  EXPECT_EQ(at(590, 228), 0xFFD4D4D8u);  // "B" from 590: column 0
  // Nothing on the rows the page does not fill.
  for (int y = 84 + 24 * rows; y < 414; ++y) {
    for (int x = 28; x < 612; ++x) ASSERT_EQ(at(x, y), PANEL) << x << "," << y;
  }
  EXPECT_EQ(at(32, 420), 0xFF71717Au);  // "NOTE MODE 1-8: ...": 'N' column 0
  EXPECT_EQ(at(32, 444), 0xFF71717Au);  // "TAPS SET ...": 'T' column 0
  const std::vector<uint32_t> second = pixels;
  clear();
  draw_help_overlay(canvas, 0);
  // The page number: "2/2" against "1/2", the first digit from 200 + 24.
  int differ = 0;
  for (int y = 48; y < 62; ++y) {
    for (int x = 224; x < 236; ++x) differ += pixels[y * CANVAS_WIDTH + x] != second[y * CANVAS_WIDTH + x];
  }
  EXPECT_GT(differ, 0);
}

TEST_F(OverlayTest, BankRowsAndCursor) {
  browser(0, 3);
  // Row 3 (y 157) is lit: white at alpha 0.04 (weight 10) over the panel, the accent bar.
  EXPECT_EQ(at(28, 153), ORANGE);
  EXPECT_EQ(at(30, 174), ORANGE);
  EXPECT_EQ(at(31, 153), 0xFF141517u);
  EXPECT_EQ(at(611, 174), 0xFF141517u);
  EXPECT_EQ(at(612, 160), PANEL);
  EXPECT_EQ(at(42, 157), 0xFFFFFFFFu);  // "04 SUB-32" white on the cursor row
  EXPECT_EQ(at(520, 157), ORANGE);      // "A MIN11" ends at 600: from 518, 'A' column 1
  // Other rows: "01 ORBIT" light grey, "F MAJ9" from 530 in grey.
  EXPECT_EQ(at(28, 78), PANEL);
  EXPECT_EQ(at(42, 82), 0xFFD8DAD3u);
  EXPECT_EQ(at(530, 82), 0xFF71717Au);
  EXPECT_EQ(at(529, 82), PANEL);
  // Footer caps and labels.
  EXPECT_EQ(at(32, 440), CAP);
  EXPECT_EQ(at(51, 440), CAP);
  EXPECT_EQ(at(58, 442), 0xFFA8ACA9u);   // "LOAD"
  EXPECT_EQ(at(122, 440), CAP);
  EXPECT_EQ(at(150, 442), 0xFFA8ACA9u);  // "CLOSE" from 148: 'C' column 1
  EXPECT_EQ(at(279, 440), CAP);           // "L1R1" cap is 56 wide
  EXPECT_EQ(at(280, 440), PANEL);
  EXPECT_EQ(at(286, 442), 0xFFA8ACA9u);  // "PAGE"
}

TEST_F(OverlayTest, CursorLitOnlyWhenOnScreen) {
  struct Case { const char* what; int files; int top; int cursor; int lit_row; };
  const Case cases[] = {
      {"first row", 0, 0, 0, 0},
      {"last row", 0, 1, 13, 12},
      {"scrolled past the cursor", 0, 1, 0, -1},
      {"cursor below the window", 100, 0, 50, -1},
      {"user file on screen", 100, 40, 50, 10},
  };
  for (const Case& c : cases) {
    user_files(c.files);
    browser(c.top, c.cursor);
    for (int k = 0; k < BROWSER_ROWS; ++k) {
      EXPECT_EQ(at(28, 78 + 25 * k), k == c.lit_row ? ORANGE : PANEL) << c.what << " row " << k;
    }
  }
}

TEST_F(OverlayTest, ScrollThumb) {
  struct Case { const char* what; int files; int top; int first; int last; bool hint; };
  const Case cases[] = {
      {"no user files: 301 high", 0, 0, 78, 378, true},
      {"no user files, scrolled once", 0, 1, 102, 402, true},
      {"100 files: 37 high", 100, 0, 78, 114, false},
      {"100 files at the last full page", 100, 101, 366, 402, false},
      {"window beyond the list is held at the end", 100, 150, 366, 402, false},
  };
  for (const Case& c : cases) {
    user_files(c.files);
    browser(c.top, 0);
    int first, last;
    thumb(&first, &last);
    EXPECT_EQ(first, c.first) << c.what;
    EXPECT_EQ(last, c.last) << c.what;
    EXPECT_EQ(at(614, 78), c.first == 78 ? ORANGE : TRACK) << c.what;
    EXPECT_EQ(at(616, 402), c.last == 402 ? ORANGE : TRACK) << c.what;
    EXPECT_EQ(at(615, 403), PANEL) << c.what;
    EXPECT_EQ(at(617, 200), PANEL) << c.what;
    // "+ WAVS IN SAMPLES/": the '+' lights its whole middle row.
    EXPECT_EQ(at(394, 448), c.hint ? 0xFF71717Au : PANEL) << c.what;
  }
}

TEST_F(OverlayTest, UserRowsAndLongNames) {
  names = {std::string(60, 'M'), "b.WAV"};
  point_at_names();
  browser(14, 0);  // first row is the first user file
  EXPECT_EQ(at(40, 82), 0xFF2DA866u);   // "WAV" tag
  // 40 characters of 'M' from 88: the 40th starts at 556, no 41st at 568.
  EXPECT_EQ(at(88, 82), 0xFFD8DAD3u);
  EXPECT_EQ(at(556, 82), 0xFFD8DAD3u);
  for (int y = 82; y < 96; ++y) {
    for (int x = 566; x < 612; ++x) ASSERT_EQ(at(x, y), PANEL) << x << "," << y;
  }
  EXPECT_EQ(at(88, 107), 0xFFD8DAD3u);  // "b.WAV" drawn as capitals: 'B' column 0
  // The list ends after the second file.
  for (int x = 28; x < 600; ++x) EXPECT_EQ(at(x, 132), PANEL) << x;

  browser(14, 14);
  EXPECT_EQ(at(88, 82), 0xFFFFFFFFu);   // the cursor row's name is white
}

TEST_F(OverlayTest, UserRowsDrawNamesFromOutsideByCharacter) {
  for (const FoldedName& c : FOLDED_NAMES) {
    // A row shows the extension too, so its name is never blank.
    if (strcmp(c.drawn, NAME_PLACEHOLDER) == 0) continue;
    names = {std::string(c.drawn) + ".wav"};
    point_at_names();
    browser(14, 14);
    const std::vector<uint32_t> expected = pixels;
    names = {std::string(c.name) + ".wav"};
    point_at_names();
    browser(14, 14);
    EXPECT_TRUE(pixels == expected) << c.what;
  }
  // Forty characters are shown, however many bytes they take.
  std::string long_name;
  for (int i = 0; i < 45; ++i) long_name += "\xC3\xA9";
  names = {long_name};
  point_at_names();
  browser(14, 14);
  const std::vector<uint32_t> accented = pixels;
  names = {std::string(45, 'e')};
  point_at_names();
  browser(14, 14);
  EXPECT_TRUE(pixels == accented);
  EXPECT_EQ(at(556, 82), 0xFFFFFFFFu);  // the 40th character
}

TEST_F(OverlayTest, NamesLeftOutAreCounted) {
  struct Case {
    const char* what;
    int files;
    int found;
    bool counted;
  };
  const Case cases[] = {
      {"20 000 in the folder", 512, 20000, true},
      {"all of them listed", 512, 512, false},
      {"a short list", 3, 3, false},
  };
  constexpr uint32_t HINT = 0xFF71717Au;
  for (const Case& c : cases) {
    user_files(c.files);
    controls->browser.found = c.found;
    browser(0, 0);
    // "512 OF 20000 SHOWN" ends at 600, so it starts at 602 - 12 * 18 = 386.
    int lit = 0, left_of_it = 0;
    for (int y = 442; y < 456; ++y) {
      for (int x = 340; x < 612; ++x) {
        if (at(x, y) != HINT) continue;
        (x < 386 ? left_of_it : lit) += 1;
      }
    }
    EXPECT_EQ(lit > 0, c.counted) << c.what;
    EXPECT_EQ(left_of_it, 0) << c.what;
    if (c.counted) {
      EXPECT_EQ(at(388, 442), HINT) << c.what;  // '5' top row from column 1
    }
  }
}

TEST_F(OverlayTest, FolderRows) {
  constexpr uint32_t BLUE = 0xFF3B7DD8u;
  constexpr uint32_t GREEN = 0xFF2DA866u;
  auto lit = [&](int x0, int y0, int x1, int y1, uint32_t colour) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) n += at(x, y) == colour;
    return n;
  };
  names = {"Drums/", "kick.wav"};
  point_at_names();

  // At the top: fourteen bank sounds, then the folder, then the file.
  browser(14, 14);
  EXPECT_GT(lit(40, 82, 75, 95, BLUE), 0);    // "DIR"
  EXPECT_GT(lit(40, 107, 75, 120, GREEN), 0);  // "WAV"
  EXPECT_EQ(lit(300, 40, 612, 62, 0xFF71717Au), 0);  // no folder named on the title row

  // Inside a folder: the way up, the folder, the file, and nothing else.
  strcpy(controls->browser.folder, "Pack/Sub");
  browser(0, 1);
  EXPECT_GT(lit(40, 82, 64, 95, BLUE), 0);     // "UP"
  EXPECT_GT(lit(88, 82, 111, 95, 0xFFD8DAD3u), 0);  // ".."
  EXPECT_GT(lit(40, 107, 75, 120, BLUE), 0);   // "DIR"
  EXPECT_EQ(at(28, 103), ORANGE);               // cursor on the folder
  EXPECT_GT(lit(40, 132, 75, 145, GREEN), 0);  // "WAV"
  for (int x = 28; x < 600; ++x) ASSERT_EQ(at(x, 157), PANEL) << x;
  // "/Pack/Sub" on the title row, ending at 600.
  EXPECT_GT(lit(494, 48, 600, 62, 0xFF71717Au), 0);
  EXPECT_EQ(lit(300, 48, 493, 62, 0xFF71717Au), 0);
  // A list shorter than the window: the thumb fills the track.
  int first, last;
  thumb(&first, &last);
  EXPECT_EQ(first, 78);
  EXPECT_EQ(last, 402);
}

// Whether any pixel of the box [x0, x1) x [y0, y1) has the colour.
bool any_in(const std::vector<uint32_t>& pixels, int x0, int y0, int x1, int y1, uint32_t colour) {
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (pixels[y * CANVAS_WIDTH + x] == colour) return true;
    }
  }
  return false;
}

TEST_F(OverlayTest, PresetSlotsWithSceneSoundAndCursor) {
  PresetSlot* slots = controls->presets.slots;
  slots[2] = PresetSlot{1, 3, "05 GLASS BELL"};
  slots[4] = PresetSlot{1, 4, ""};
  memset(slots[4].sound, 'M', 45);  // longer than a row holds
  controls->presets.cursor = 2;
  draw_presets_overlay(canvas, *controls);

  EXPECT_EQ(at(32, 48), ORANGE);  // the shared panel
  // Slot k's text row at 82 + 36k, 14 pixels high: number, scene from 72, sound from 160.
  struct Row { int k; uint32_t number, scene, sound; };
  const Row rows[] = {
      {0, 0xFF71717Au, 0xFF71717Au, PANEL},        // empty: "EMPTY" in grey, no sound
      {2, ORANGE, 0xFF3B7DD8u, 0xFFFFFFFFu},       // the cursor's: orange number, white sound
      {4, 0xFF71717Au, 0xFF3B7DD8u, 0xFFD8DAD3u},  // PULSE in blue, the sound in light grey
      {7, 0xFF71717Au, 0xFF71717Au, PANEL},
  };
  for (const Row& r : rows) {
    const int y = 82 + 36 * r.k;
    EXPECT_TRUE(any_in(pixels, 40, y, 52, y + 14, r.number)) << r.k;
    EXPECT_TRUE(any_in(pixels, 72, y, 132, y + 14, r.scene)) << r.k;
    const uint32_t sound = r.sound == PANEL ? 0xFFD8DAD3u : r.sound;
    EXPECT_EQ(any_in(pixels, 160, y, 592, y + 14, sound), r.sound != PANEL) << r.k;
  }
  // The cursor row lit as in the browser: the accent bar, white at weight 10 over the panel.
  EXPECT_EQ(at(28, 150), ORANGE);
  EXPECT_EQ(at(30, 171), ORANGE);
  EXPECT_EQ(at(31, 150), 0xFF141517u);
  EXPECT_EQ(at(611, 171), 0xFF141517u);
  EXPECT_EQ(at(31, 78), PANEL);
  // 36 characters of the long name: the last from 580, nothing past 590.
  EXPECT_TRUE(any_in(pixels, 580, 226, 590, 240, 0xFFD8DAD3u));
  EXPECT_FALSE(any_in(pixels, 591, 220, 616, 246, 0xFFD8DAD3u));
  // Footer caps and labels; the keyboard's keys end at 600.
  EXPECT_EQ(at(32, 440), CAP);
  EXPECT_TRUE(any_in(pixels, 58, 442, 130, 456, 0xFFA8ACA9u));   // "RECALL"
  EXPECT_EQ(at(146, 440), CAP);
  EXPECT_TRUE(any_in(pixels, 172, 442, 220, 456, 0xFFA8ACA9u));  // "SAVE"
  EXPECT_EQ(at(240, 440), CAP);
  EXPECT_TRUE(any_in(pixels, 266, 442, 326, 456, 0xFFA8ACA9u));  // "CLOSE"
  EXPECT_TRUE(any_in(pixels, 590, 442, 600, 456, 0xFF71717Au));  // "F1-F8, SHIFT SAVES"
  EXPECT_FALSE(any_in(pixels, 601, 436, 612, 460, 0xFF71717Au));
}

TEST_F(OverlayTest, BrowserCoversTheHelp) {
  backdrop_build();
  spectrum_window_build();
  controls->started = 1;
  user_files(3);
  controls->browser.cursor = 0;

  controls->help.open = 1;
  draw_main_layout(canvas, *controls);
  EXPECT_EQ(at(32, 136), CAP);  // the help's "L1 R1" cap
  EXPECT_EQ(at(32, 82), CAP);   // the first row's cap
  controls->help.page = 1;
  draw_main_layout(canvas, *controls);
  EXPECT_EQ(at(32, 82), PANEL);  // the second page's first row, "START+L1", is no cap
  controls->help.page = 0;

  controls->browser.open = 1;
  draw_main_layout(canvas, *controls);
  const std::vector<uint32_t> both = pixels;
  controls->help.open = 0;
  draw_main_layout(canvas, *controls);
  for (int y = 36; y < 476; ++y) {
    for (int x = 16; x < 624; ++x) {
      ASSERT_EQ(both[y * CANVAS_WIDTH + x], at(x, y)) << x << "," << y;
    }
  }
  EXPECT_EQ(at(32, 136), PANEL);
}

TEST_F(OverlayTest, StatusIsDrawnAboveAnOpenOverlay) {
  // A failed load must be seen while the browser stays open.
  backdrop_build();
  spectrum_window_build();
  controls->started = 1;
  user_files(3);
  show_status(controls->status, "LOAD FAILED: NOT A WAV FILE", 0xB91C1C);
  struct Case { const char* what; int help, browser, presets; };
  const Case cases[] = {{"browser", 0, 1, 0}, {"help", 1, 0, 0}, {"both", 1, 1, 0},
                        {"presets", 0, 0, 1}, {"none", 0, 0, 0}};
  for (const Case& c : cases) {
    controls->help.open = c.help;
    controls->browser.open = c.browser;
    controls->presets.open = c.presets;
    draw_main_layout(canvas, *controls);
    // The box's left edge row, clear of its letters.
    EXPECT_EQ(at(320 - (13 * 27 + 17) / 2 + 2, 83), 0xFFB91C1Cu) << c.what;
  }
}

}  // namespace
