/*
 * Checks the recording indicator alone and on whole screens. The first test calls
 * draw_rec_indicator on a cleared canvas and compares the result with the same text drawn by
 * canvas_text. The second goes through draw_main_screen and compares the indicator's box with a
 * bare backdrop, first with the indicator off, then while recording and while saving. Cases in a
 * loop share the fixture's canvas and controls, so a value set for one case stays until it is
 * overwritten or reset.
 */
#include "display/rec_indicator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "controls/control_state.h"
#include "display/font.h"
#include "display/main_screen.h"
#include "display/screen_pass.h"
#include "tests/support/picture_fixture.h"

namespace {

// The indicator's place with a pixel of margin all round.
constexpr int BOX_X = REC_INDICATOR_X - 1;
constexpr int BOX_Y = REC_INDICATOR_Y - 1;
constexpr int BOX_W = 9 + 59 + 2;  // dot and gap, "REC SAVING" (the longer text) at scale 1
constexpr int BOX_H = 7 + 2;

bool in_box(int x, int y) { return x >= BOX_X && x < BOX_X + BOX_W && y >= BOX_Y && y < BOX_Y + BOX_H; }

using RecIndicator = PictureFixture;

TEST_F(RecIndicator, DrawsItsTextInRedInsideItsPlaceOnly) {
  struct Case {
    const char* name;
    int recording, saving;
    float seconds;
    const char* text;
  };
  // 754.9 s is 12 min 34.9 s and must read 12:34, cut down and not rounded up. The last case keeps
  // the seconds but clears both flags, so a time alone must draw nothing; its null text marks
  // that.
  const Case cases[] = {{"recording", 1, 0, 754.9f, "REC 12:34"},
                        {"saving a stopped take", 0, 1, 0.0f, "REC SAVING"},
                        {"neither", 0, 0, 754.9f, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    controls->rec.recording = c.recording;
    controls->rec.saving = c.saving;
    controls->rec.seconds = c.seconds;
    draw_rec_indicator(canvas, *controls);
    if (!c.text) {
      for (uint32_t p : pixels) ASSERT_EQ(p, OPAQUE_BLACK) << "nothing while not recording";
      continue;
    }
    int red = 0;
    for (int y = 0; y < CANVAS_HEIGHT; ++y) {
      for (int x = 0; x < CANVAS_WIDTH; ++x) {
        if (at(x, y) == OPAQUE_BLACK) continue;
        ASSERT_TRUE(in_box(x, y)) << x << "," << y;
        EXPECT_EQ(at(x, y) & 0xFFFFFF, REC_INDICATOR_COLOUR);
        ++red;
      }
    }
    // The same text drawn by the font on its own, after the dot.
    std::vector<uint32_t> alone(CANVAS_WIDTH * CANVAS_HEIGHT, OPAQUE_BLACK);
    Canvas text_only{alone.data(), CANVAS_WIDTH, CANVAS_HEIGHT};
    canvas_text(text_only, REC_INDICATOR_X + 9, REC_INDICATOR_Y, c.text, 1, REC_INDICATOR_COLOUR, 0, 1.0f);
    int text_pixels = 0;
    for (uint32_t p : alone) text_pixels += p != OPAQUE_BLACK;
    // The loop below matches everything from the text's first column rightwards, so the 25 pixels
    // left over must lie to its left, where the dot is.
    EXPECT_EQ(red, text_pixels + 25) << "the text and a 5x5 dot";
    for (int y = 0; y < CANVAS_HEIGHT; ++y) {
      for (int x = REC_INDICATOR_X + 9; x < CANVAS_WIDTH; ++x) ASSERT_EQ(at(x, y), alone[y * CANVAS_WIDTH + x]);
    }
  }
}

// Every screen a take can run over leaves the indicator's place as bare as the
// backdrop: the indicator covers nothing.
TEST_F(RecIndicator, ItsPlaceIsEmptyOnEveryScreen) {
  // The browser keeps pointers into this array, so it must outlive every draw; the pointers are
  // cleared at the end.
  static char names[40][32];
  for (int i = 0; i < 40; ++i) {
    snprintf(names[i], sizeof names[i], "A VERY LONG USER FILE NAME %02d", i);
    controls->browser.names[i] = names[i];
  }
  controls->browser.count = 40;
  std::vector<uint32_t> bare(CANVAS_WIDTH * CANVAS_HEIGHT);
  Canvas bare_canvas{bare.data(), CANVAS_WIDTH, CANVAS_HEIGHT};
  backdrop_build();
  memcpy(bare.data(), backdrop_pixels(), bare.size() * sizeof(uint32_t));
  // The comparison below is exact, so the reference needs the same screen pass as a finished
  // screen.
  apply_screen_pass(bare_canvas);

  struct Case {
    const char* name;
    int view, help, browser, busy;
  };
  const Case cases[] = {{"orbit", 0, 0, 0, 1},       {"orbit + scope", 1, 0, 0, 1}, {"field", 2, 0, 0, 1},
                        {"spectrum", 3, 0, 0, 1},    {"help", 0, 1, 0, 1},          {"browser", 0, 0, 1, 1},
                        {"help and browser", 1, 1, 1, 0}};
  for (const Case& c : cases) {
    controls->started = 1;
    controls->vis = c.view;
    controls->help.open = c.help;
    controls->browser.open = c.browser;
    controls->browser.cursor = 39;
    // Cursor 39 is row 39 - 27 = 12, the last of the window. The fourteen bank sounds end at index
    // 13, so long user names fill every row.
    controls->browser.top = 27;
    controls->frozen = c.busy;
    controls->pad_present = c.busy;
    controls->game.score = c.busy ? 9999 : 0;
    controls->game.flash = c.busy ? 1.0f : 0.0f;
    snprintf(controls->sound.name, sizeof controls->sound.name, "%s",
             c.busy ? "WWWWWWWWWWWWWWW" : "");
    show_status(controls->status, "REC: R5VK2-20261219-093000.WAV", 0x2DA866);
    for (int i = 0; i < 2048; ++i) {
      // A square wave that flips between -0.9 and 0.9 every 7 frames, so the trace swings widely.
      controls->snapshot.scope_frames[i][0] = c.busy ? 0.9f * ((i / 7) % 2 ? 1.0f : -1.0f) : 0.0f;
      controls->snapshot.scope_frames[i][1] = controls->snapshot.scope_frames[i][0];
    }
    controls->rec.recording = 0;
    draw_main_screen(canvas, *controls);
    for (int y = BOX_Y; y < BOX_Y + BOX_H; ++y) {
      for (int x = BOX_X; x < BOX_X + BOX_W; ++x) {
        ASSERT_EQ(at(x, y), bare[y * CANVAS_WIDTH + x]) << c.name << " at " << x << "," << y;
      }
    }
    for (int saving = 0; saving < 2; ++saving) {
      // Exactly one of the two flags is set in each pass.
      controls->rec.recording = !saving;
      controls->rec.saving = saving;
      controls->rec.seconds = 59.0f;
      draw_main_screen(canvas, *controls);
      int shown = 0;
      for (int y = BOX_Y; y < BOX_Y + BOX_H; ++y) {
        for (int x = BOX_X; x < BOX_X + BOX_W; ++x) shown += at(x, y) != bare[y * CANVAS_WIDTH + x];
      }
      // The dot covers only 25 pixels, so passing 50 takes the text as well.
      EXPECT_GT(shown, 50) << c.name << ": the indicator is drawn over every screen";
    }
    // Without this the next case's first draw would still show the indicator and fail the bare
    // comparison.
    controls->rec.saving = 0;
  }
  for (int i = 0; i < 40; ++i) controls->browser.names[i] = nullptr;
  controls->browser.count = 0;
}

}  // namespace
