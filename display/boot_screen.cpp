/*
 * Draws the boot picture in two forms: a progress page when controls is null, else a splash whose
 * lines appear as ui_time grows. boot_screen_make_bank hands bank_synthesize a callback and a
 * BootTarget; the callback draws the progress page, runs the screen pass over it and presents it
 * if it has both renderer and texture. Each draw starts by filling the 640 by 480 background, so
 * nothing remains of the page before.
 */
#include "display/boot_screen.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>

#include "controls/control_state.h"
#include "display/font.h"
#include "display/screen_pass.h"
#include "sources/bank.h"
#include "sources/bank_table.h"
#include "sources/palette.h"

namespace {

constexpr uint32_t BOOT_BACKGROUND = 0x0B0C0E;
constexpr uint32_t BOOT_DARK_ORANGE = 0x7D2C10;
constexpr uint32_t BOOT_RULE_GREY = 0x27272A;
constexpr uint32_t BOOT_TITLE_WHITE = 0xF4F4F5;
constexpr uint32_t BOOT_TEXT_GREY = 0xD4D4D8;
constexpr uint32_t BOOT_DIM_GREY = 0x71717A;
constexpr uint32_t BOOT_GREEN = 0x34D399;
constexpr uint32_t BOOT_SUBTITLE_GREY = 0xA1A1AA;
constexpr uint32_t PURE_WHITE = 0xFFFFFF;

constexpr float LINE_INTERVAL = 0.16f;  // one more boot line every 0.16 s of the splash
constexpr int32_t TRACK_WIDTH = 584;

// ok_x is the text's end plus a gap of 10: 28 + 12 * 41 characters + 10 = 530 for the first line.
// A changed text needs a new ok_x.
struct BootLine { int32_t y; const char* text; int32_t ok_x; };
constexpr BootLine BOOT_LINES[3] = {
  {66, "> INITIALIZING R5-VK2 GRANULAR DSP KERNEL", 530},
  {88, "> CHECKING 32-BIT PCM SAMPLE BUFFER", 458},
  {110, "> CALIBRATING ORBITAL PHASE LOCK LOOP", 482},
};

void text2(Canvas& canvas, int32_t x, int32_t y, const char* text, uint32_t colour) {
  canvas_text(canvas, x, y, text, 2, colour, 0, 1.0f);
}

// Lines the splash has typed so far; the progress form always shows three.
int32_t boot_lines_shown(const ControlState* controls) {
  if (controls == nullptr) return 3;
  const float q = controls->ui_time / LINE_INTERVAL;
  // Written as a negation so that a NaN time also gives 0. The cap at 5 comes before the
  // conversion, which is undefined for a value too large. At 0.5 s, q is 3.125 and three lines
  // show.
  if (!(q >= 1.0f)) return 0;
  return q >= 5.0f ? 5 : static_cast<int32_t>(q);
}

}  // namespace

void boot_screen_draw(Canvas& canvas, const ControlState* controls, const char* sound_name,
                      int index, int total) {
  const bool splash = controls != nullptr;
  const int32_t n = boot_lines_shown(controls);
  char line[96];

  canvas_fill_rect(canvas, 0, 0, 640, 480, BOOT_BACKGROUND, 1.0f);
  canvas_fill_rect(canvas, 28, 26, 16, 16, PALETTE_ORANGE, 1.0f);
  text2(canvas, 54, 27, "R5-VK2 // 32-BIT RISC AUDIO ENGINE", BOOT_TITLE_WHITE);
  text2(canvas, 470, 27, "ROM REV 3.20", BOOT_DIM_GREY);
  canvas_fill_rect(canvas, 28, 52, 584, 1, BOOT_RULE_GREY, 1.0f);

  for (int32_t k = 0; k < 3 && k < n; ++k) {
    text2(canvas, 28, BOOT_LINES[k].y, BOOT_LINES[k].text, BOOT_TEXT_GREY);
    text2(canvas, BOOT_LINES[k].ok_x, BOOT_LINES[k].y, "OK", BOOT_GREEN);
  }
  if (splash && n >= 4) {
    char name[15];
    name_fold(name, sizeof name, controls->sound.name);
    const int len = snprintf(line, sizeof line, "> LOADING BANK %02d: [%s]",
                             static_cast<int>(controls->preset) + 1, name);
    text2(canvas, 28, 132, line, BOOT_TEXT_GREY);
    // The same 12 pixels a character and gap of 10 as ok_x, worked out here because the name
    // varies: a 35-character line puts READY at 458.
    text2(canvas, 38 + 12 * len, 132, "READY", BOOT_GREEN);
  }
  if (splash && n >= 5)
    text2(canvas, 28, 162, "> CONTROLS: A LOCK  X DICE  L2 FREEZE  START HELP", BOOT_DIM_GREY);

  if (!splash) {
    // With the name cut to 12 characters and two-digit counts the line has at most 46 characters
    // and ends at 28 + 552 = 580, short of the rule's end at 612.
    snprintf(line, sizeof line, "> SYNTHESIZING SOUND BANK %02d/%02d [%.12s]", index + 1, total,
             sound_name != nullptr ? sound_name : "");
    text2(canvas, 28, 132, line, BOOT_TEXT_GREY);
    canvas_fill_rect(canvas, 28, 158, TRACK_WIDTH, 4, BOOT_RULE_GREY, 1.0f);
    // A total of 0 or an index past the end must neither divide by zero nor
    // run the bar beyond its track.
    int64_t w = total > 0 ? static_cast<int64_t>(TRACK_WIDTH) * (index + 1) / total : 0;
    // Index 6 of 14 gives 584 * 7 / 14 = 292, half the track.
    if (w < 0) w = 0;
    if (w > TRACK_WIDTH) w = TRACK_WIDTH;
    canvas_fill_rect(canvas, 28, 158, static_cast<int32_t>(w), 4, PALETTE_ORANGE, 1.0f);
  }

  // The colour fringes show one pixel either side of the white logo.
  canvas_text(canvas, 206, 248, "R5-VK2", 5, PALETTE_ORANGE, 10, 0.55f);
  canvas_text(canvas, 208, 248, "R5-VK2", 5, PALETTE_BLUE, 10, 0.55f);
  canvas_text(canvas, 207, 248, "R5-VK2", 5, PURE_WHITE, 10, 1.0f);
  canvas_text(canvas, 112, 296, "GRANULAR ORBITAL WORKSTATION", 2, BOOT_SUBTITLE_GREY, 3, 1.0f);

  if (splash) {
    // The dark plate lies 4 pixels lower and goes first, so the orange one leaves a 4-pixel strip
    // of it showing below.
    canvas_fill_rect(canvas, 155, 334, 330, 36, BOOT_DARK_ORANGE, 1.0f);
    canvas_fill_rect(canvas, 155, 330, 330, 36, PALETTE_ORANGE, 1.0f);
    canvas_text(canvas, 175, 341, "{ POWER ON / INIT DSP", 2, PURE_WHITE, 2, 1.0f);
    text2(canvas, 68, 384, "PRESS A TO UNLOCK THE 32-BIT AUDIO ENGINE", BOOT_DIM_GREY);
    // On for the first half of each 0.7 s: at 1.0 s the remainder is 0.3 and the cursor shows, at
    // 1.1 s it is 0.4 and it does not.
    if (fmodf(controls->ui_time, 0.7f) < 0.35f) text2(canvas, 562, 384, "_", BOOT_DIM_GREY);
  }

  canvas_fill_rect(canvas, 28, 436, 584, 1, BOOT_RULE_GREY, 1.0f);
  text2(canvas, 28, 446, "HARDWARE ID: VK2-PSX96", BOOT_DIM_GREY);
  const int len = snprintf(line, sizeof line, "%04d", splash ? controls->game.hiscore % 10000 : 0);
  // Both positions move left with the digits: four of them start at 566 and the label at 426,
  // whose 11 characters end at 558.
  text2(canvas, 614 - 12 * len, 446, line, BOOT_TEXT_GREY);
  text2(canvas, 474 - 12 * len, 446, "SYNC SCORE:", BOOT_DIM_GREY);
}

namespace {
struct BootTarget {
  Canvas* canvas;
  SDL_Renderer* renderer;
  SDL_Texture* texture;
};

void show_bank_progress(int index, void* user) {
  const BootTarget& target = *static_cast<const BootTarget*>(user);
  boot_screen_draw(*target.canvas, nullptr, BANK_NAMES[index], index, BANK_SOUND_COUNT);
  apply_screen_pass(*target.canvas);
  if (target.renderer && target.texture) {
    SDL_UpdateTexture(target.texture, nullptr, target.canvas->pixels, CANVAS_WIDTH * 4);
    SDL_RenderClear(target.renderer);
    SDL_RenderCopy(target.renderer, target.texture, nullptr, nullptr);
    SDL_RenderPresent(target.renderer);
  }
}
}  // namespace

bool boot_screen_make_bank(const char* data_dir, Canvas& canvas, SDL_Renderer* renderer,
                           SDL_Texture* texture, int threads) {
  // The target lives on this stack frame, so the callback may use it only until bank_synthesize
  // returns.
  BootTarget target{&canvas, renderer, texture};
  return bank_synthesize(data_dir, show_bank_progress, &target, threads);
}
