/*
 * Composes one frame of the main screen from ControlState, which it only reads. draw_main_screen
 * shows the boot screen until the controls have started; after that draw_main_layout paints back
 * to front, beginning with the cached backdrop that wipes the last frame, so the order of its
 * calls decides what covers what. The screen pass then runs over the finished pixels. The backdrop
 * and its built flag are the state kept here between frames; the first copy builds it if
 * backdrop_build was not called before.
 */
#include "display/main_screen.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "controls/buttons.h"
#include "controls/control_state.h"
#include "sources/params.h"
#include "display/boot_screen.h"
#include "display/caps_and_titles.h"
#include "display/font.h"
#include "display/knob_row.h"
#include "display/orbit_view.h"
#include "display/overlays.h"
#include "display/rec_indicator.h"
#include "display/screen_pass.h"
#include "display/stick_panels.h"
#include "sources/palette.h"

namespace {

uint32_t BACKDROP[CANVAS_WIDTH * CANVAS_HEIGHT];
bool backdrop_built = false;

// Five names with 40 pixels between them, centred between the L1 and R1 caps.
const int TAB_X[TAB_COUNT] = {75, 181, 301, 407, 527};

// The backdrop is the only clearing the screen gets: one block copy per frame.
void copy_backdrop(Canvas& canvas) {
  if (!backdrop_built) backdrop_build();
  const int w = canvas.width < CANVAS_WIDTH ? canvas.width : CANVAS_WIDTH;
  const int h = canvas.height < CANVAS_HEIGHT ? canvas.height : CANVAS_HEIGHT;
  // A negative size must stop here: in the copy below it would turn into a huge size_t.
  if (w <= 0 || h <= 0) return;
  // One block copy works only when both row lengths are equal. h is already clipped, so a taller
  // canvas of the same width also comes here and its rows below CANVAS_HEIGHT stay untouched.
  if (canvas.width == CANVAS_WIDTH && h == CANVAS_HEIGHT) {
    memcpy(canvas.pixels, BACKDROP, sizeof BACKDROP);
    return;
  }
  for (int y = 0; y < h; ++y) {
    memcpy(canvas.pixels + static_cast<int64_t>(y) * canvas.width, BACKDROP + y * CANVAS_WIDTH,
           static_cast<size_t>(w) * sizeof(uint32_t));
  }
}

void one_pixel_outline(Canvas& canvas, int x, int y, int w, int h, uint32_t colour) {
  canvas_fill_rect(canvas, x, y, w, 1, colour, 1.0f);
  canvas_fill_rect(canvas, x, y + h - 1, w, 1, colour, 1.0f);
  canvas_fill_rect(canvas, x, y + 1, 1, h - 2, colour, 1.0f);
  canvas_fill_rect(canvas, x + w - 1, y + 1, 1, h - 2, colour, 1.0f);
}

void draw_lock_count(Canvas& canvas, const ControlState& controls) {
  char text[16];
  snprintf(text, sizeof text, "%d", controls.game.lock_count);
  const int n = text_length(text);
  // Centres the number on about x = 320 at 12 pixels a digit: two digits start at 309, three at
  // 303.
  const int x = n > 0 ? 321 - 6 * n : 320;
  canvas_text(canvas, x, 193, text, 2, controls.game.flash > 0.2f ? 0xFF7847 : 0x9DA19E, 0, 1.0f);
}

// NOTE mode and its octave under the grain count; without it, the keyboard's
// octave when it is not the middle one.
void draw_note_badge(Canvas& canvas, const ControlState& controls) {
  char text[16];
  if (controls.notes.mode) {
    snprintf(text, sizeof text, "NOTE %+d", controls.notes.octave);
    const int w = text_width(text_length(text), 2, 0) + 10;
    canvas_fill_rect(canvas, 16, 298, w, 18, PALETTE_ORANGE, 1.0f);
    canvas_text(canvas, 21, 300, text, 2, 0xFFFFFF, 0, 1.0f);
  } else if (controls.notes.octave != 0) {
    snprintf(text, sizeof text, "OCTAVE %+d", controls.notes.octave);
    canvas_text(canvas, 16, 300, text, 2, 0x71717A, 0, 1.0f);
  }
}

}  // namespace

void backdrop_build() {
  for (int y = 0; y < CANVAS_HEIGHT; ++y) {
    const uint32_t base = y % 3 == 0 ? 15 : 14;
    // An elliptical glow centred at (320, 182.4) that reaches zero about 286 pixels to the sides
    // and 214 up or down.
    const double dy = (y - 182.4) / 297.6;
    for (int x = 0; x < CANVAS_WIDTH; ++x) {
      const double dx = (x - 320) / 396.8;
      const double d = sqrt(dx * dx + dy * dy) / 0.72;
      // Truncation turns the glow into whole steps, from 8 at the centre down to 0 at the rim.
      // With a base of 15 at most, the blue channel tops out at 15 + 8 + 2 = 25, so no channel
      // spills into the next.
      const uint32_t k = d < 1.0 ? static_cast<uint32_t>((1.0 - d) * 9.0) : 0;
      const uint32_t c = base + k;
      BACKDROP[y * CANVAS_WIDTH + x] = 0xFF000000u | (c << 16) | ((c + 1) << 8) | (c + 2);
    }
  }
  backdrop_built = true;
}

const uint32_t* backdrop_pixels() { return BACKDROP; }

void draw_header(Canvas& canvas, const ControlState& controls) {
  char name[12];
  const size_t n = static_cast<size_t>(name_fold(name, sizeof name, controls.sound.name));
  draw_split_title(canvas, 16, 10, name, 2, 1, 0xE4E4E7);
  const int nw = text_width(static_cast<int>(n), 2, 1);

  // 16 of left margin plus a 12 pixel gap after the name. The FROZEN badge ends at nw + 108, so
  // PAD moves 6 pixels past it to nw + 114, or takes its place when nothing is frozen.
  int badge_x = nw + 28;
  if (controls.frozen) {
    canvas_fill_rect(canvas, badge_x, 8, 80, 18, PALETTE_BLUE, 1.0f);
    canvas_text(canvas, nw + 33, 10, "FROZEN", 2, 0xFFFFFF, 0, 1.0f);
    badge_x = nw + 114;
  }
  if (controls.pad_present) {
    canvas_fill_rect(canvas, badge_x, 8, 44, 18, 0x27272A, 1.0f);
    one_pixel_outline(canvas, badge_x, 8, 44, 18, 0x047857);
    canvas_text(canvas, badge_x + 5, 10, "PAD", 2, 0x34D399, 0, 1.0f);
  }

  draw_split_title(canvas, 406, 10, "R5-VK2 // OS V3.2", 2, 1, 0xD4D4D8);

  char score[16];
  snprintf(score, sizeof score, "%04d", controls.game.score % 10000);
  const int score_n = text_length(score);
  // Keeps the right edge in place whatever the digit count: four digits give s = 264, so the score
  // starts at 342 and SYNC at 288. A score of 12345 shows as 2345, because just the last four
  // digits are printed.
  const int s = score_n > 0 ? 12 * score_n + 216 : 218;
  canvas_text(canvas, 606 - s, 10, score, 2, 0xE4E4E7, 0, 1.0f);
  canvas_text(canvas, 552 - s, 10, "SYNC", 2, 0x71717A, 0, 1.0f);
}

void draw_status_box(Canvas& canvas, const StatusMessage& status) {
  if (!(status.timer > 0.0f) || status.text[0] == '\0') return;
  char text[sizeof status.text];
  // Bounded to leave room for the terminator, so a text that fills its whole array is cut by one
  // character instead of being read past the end.
  const size_t n = strnlen(status.text, sizeof status.text - 1);
  memcpy(text, status.text, n);
  text[n] = '\0';
  // Fades out over its last 150 ms.
  const float alpha = status.timer > 0.15f ? 1.0f : status.timer / 0.15f;
  // 12 pixels of advance and 1 of spacing for each character; the text begins 10 pixels inside the
  // box. Nine characters make a box 134 wide that starts at 253.
  const int w = 13 * static_cast<int>(n) + 17;
  const int hw = w / 2;
  canvas_fill_rect(canvas, 320 - hw, 82, w, 20, status.colour, alpha);
  canvas_text(canvas, 330 - hw, 85, text, 2, 0xFFFFFF, 1, alpha);
}

void draw_scene_label(Canvas& canvas, const ControlState& controls) {
  const char* name = controls.scene >= 0 && controls.scene < SCENE_COUNT
                         ? SCENE_NAMES[controls.scene] : "";
  const int w = text_width(text_length(name), 2, 3);
  const int hw = w / 2;
  // The plate has to come before the title and the lock count, since it darkens what is already
  // there. It extends 6 pixels past the name on both sides.
  canvas_fill_rect(canvas, 314 - hw, 171, w + 12, 40, 0x0E0F10, 0.55f);
  draw_split_title(canvas, 320 - hw, 175, name, 2, 3, 0xE6E8E3);
  draw_lock_count(canvas, controls);
  // With an overlay open the box is drawn after it instead (draw_main_layout).
  if (!controls.help.open && !controls.browser.open && !controls.presets.open)
    draw_status_box(canvas, controls.status);
}

void draw_side_labels(Canvas& canvas, const ControlState& controls) {
  canvas_text(canvas, 16, 236, "VIEW", 2, 0x71717A, 0, 1.0f);
  const char* view = controls.vis >= 0 && controls.vis < VIEW_COUNT ? VIEW_NAMES[controls.vis] : "";
  canvas_text(canvas, 16, 256, view, 2, 0xD4D4D8, 0, 1.0f);
  char grains[24];
  snprintf(grains, sizeof grains, "%02d GRAINS", controls.snapshot.active_voices);
  canvas_text(canvas, 16, 276, grains, 2, 0x71717A, 0, 1.0f);

  canvas_text(canvas, 464, 236, "LOCK WINDOW", 2, 0x71717A, 0, 1.0f);
  char sound[40];
  if (controls.sound.is_user_wav) {
    snprintf(sound, sizeof sound, "%s", "USER WAV");
  } else if (controls.preset >= 0 && controls.preset < BANK_SOUND_COUNT) {
    snprintf(sound, sizeof sound, "%s", KEY_LABELS[controls.preset]);
  } else {
    sound[0] = '\0';
  }
  canvas_text(canvas, 464, 256, sound, 2, 0xD4D4D8, 0, 1.0f);
  canvas_text(canvas, 464, 276, "// 44KHZ", 2, 0x71717A, 0, 1.0f);
  draw_note_badge(canvas, controls);
}

void draw_tab_bar(Canvas& canvas, const ControlState& controls) {
  canvas_fill_rect(canvas, 16, 334, 608, 1, 0x27272A, 1.0f);
  canvas_fill_rect(canvas, 16, 359, 608, 1, 0x27272A, 1.0f);
  draw_key_cap(canvas, 20, 339, "L1", controls.input.held[BUTTON_L1]);
  draw_key_cap(canvas, 588, 339, "R1", controls.input.held[BUTTON_R1]);

  for (int i = 0; i < TAB_COUNT; ++i) {
    const int x = TAB_X[i];
    const int n = text_length(TAB_NAMES[i]);
    const bool selected = i == controls.tab;
    uint32_t colour = 0x71717A;
    if (selected) colour = 0xFFFFFF;
    else if (i == 2) colour = PALETTE_ORANGE;
    canvas_text(canvas, x, 340, TAB_NAMES[i], 2, colour, 2, 1.0f);
    if (selected) {
      canvas_fill_rect(canvas, x - 4, 356, n > 0 ? 14 * n + 4 : 8, 2, 0xE4E4E7, 1.0f);
    }
    if (i < TAB_COUNT - 1) {
      const int t = text_width(n, 2, 2);
      // Centres the 3 pixel dot in the 40 pixel gap: 19 before it and 18 after.
      canvas_fill_rect(canvas, x + t + 19, 345, 3, 3, 0x3F3F46, 1.0f);
    }
  }
}

void draw_footer(Canvas& canvas, const ControlState& controls) {
  canvas_fill_rect(canvas, 16, 452, 608, 1, 0x27272A, 0.8f);
  const int32_t* held = controls.input.held;
  draw_button_hint(canvas, 16, "A", "PLAY", held[BUTTON_A]);
  draw_button_hint(canvas, 99, "X", "DICE", held[BUTTON_X]);
  draw_button_hint(canvas, 182, "Y", "SCENE", held[BUTTON_Y]);
  // Stays lit for as long as the sound is frozen, even with the button released.
  draw_button_hint(canvas, 277, "L2", "FREEZE", held[BUTTON_L2] || controls.frozen);
  draw_button_hint(canvas, 396, "R2", "SAMPLES", held[BUTTON_R2]);
  draw_button_hint(canvas, 527, "SEL", "VIEW", held[BUTTON_SELECT]);
}

void draw_main_layout(Canvas& canvas, const ControlState& controls) {
  copy_backdrop(canvas);
  // Must come before the orbit scene, whose ring reads the spectrum bands, so that the ring shows
  // this frame's snapshot.
  spectrum_update(controls.snapshot);
  draw_header(canvas, controls);
  draw_orbit_scene(canvas, controls);
  draw_scene_label(canvas, controls);

  const float* deflection = controls.input.stick_deflection;
  // The larger axis value stands for the whole stick, so a push along either axis shows on the
  // panel.
  const float left = deflection[STICK_LX] > deflection[STICK_LY] ? deflection[STICK_LX]
                                                                  : deflection[STICK_LY];
  const float right = deflection[STICK_RX] > deflection[STICK_RY] ? deflection[STICK_RX]
                                                                   : deflection[STICK_RY];
  draw_stick_panel(canvas, controls.params, 16, PARAM_TONE, PARAM_REVERB, "L-STICK", "TONE",
                   "REVERB", PALETTE_BLUE, left, PALETTE_GREEN, 1);
  draw_stick_panel(canvas, controls.params, 464, PARAM_ECHO, PARAM_SHIMMER, "R-STICK", "ECHO",
                   "SHIMMER", 0xD8DAD3, right, PALETTE_ORANGE, 0);

  draw_side_labels(canvas, controls);
  draw_tab_bar(canvas, controls);
  draw_knob_row(canvas, controls);
  draw_footer(canvas, controls);

  if (controls.help.open) draw_help_overlay(canvas, controls.help.page);
  // Drawn after the help, so the browser covers it.
  if (controls.browser.open) draw_sample_browser(canvas, controls);
  if (controls.presets.open) draw_presets_overlay(canvas, controls);
  // Above the overlays, so a failed load is seen while the browser stays open.
  if (controls.help.open || controls.browser.open || controls.presets.open)
    draw_status_box(canvas, controls.status);
}

void draw_main_screen(Canvas& canvas, const ControlState& controls) {
  if (!controls.started) {
    boot_screen_draw(canvas, &controls, nullptr, 0, 0);
    apply_screen_pass(canvas);
    return;
  }
  draw_main_layout(canvas, controls);
  // Drawn before the screen pass so the pass treats it like the rest of the frame; the timed
  // effects work on the result of the pass and so have to follow it.
  draw_rec_indicator(canvas, controls);
  apply_screen_pass(canvas);
  apply_timed_effects(canvas, controls);
}
