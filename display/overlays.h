#pragma once
#include <cstdint>

#include "controls/control_state.h"
#include "display/canvas.h"

struct ControlState;

constexpr int HELP_ROW_COUNT = 21;
constexpr int HELP_ROWS_PER_PAGE = 14;
static_assert(HELP_ROW_COUNT <= HELP_ROWS_PER_PAGE * HELP_PAGES, "every row on a page");
constexpr int PRESET_ROW_STEP = 36;  // rows of the presets overlay, text at 82 + 36k

// How a help row shows its keys: as key caps, as plain text (sticks and
// held-together buttons), or as plain text in orange (the way out).
enum HelpKeyStyle { HELP_CAP = 0, HELP_PLAIN, HELP_EXIT };

struct HelpRow {
  const char* key;   // on the pad
  const char* keys;  // on the keyboard
  int32_t style;
  const char* description;
};
extern const HelpRow HELP_ROWS[HELP_ROW_COUNT];

// The shared frame of both overlays: panel, outline, accent square, title, rule.
void draw_overlay_panel(Canvas& canvas, const char* title);
// The rows of one page, 0 or 1: the buttons, then presets, undo, notes and tempo.
void draw_help_overlay(Canvas& canvas, int page);
// Bank sounds then the user's WAV files, with the cursor, scroll bar and footer.
void draw_sample_browser(Canvas& canvas, const ControlState& controls);
// The eight preset slots with their scene and sound, the cursor and the footer.
void draw_presets_overlay(Canvas& canvas, const ControlState& controls);
