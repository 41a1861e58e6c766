#pragma once
#include <cstdint>

#include "display/canvas.h"

struct ControlState;

constexpr int HELP_ROW_COUNT = 14;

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
void draw_help_overlay(Canvas& canvas);
// Bank sounds then the user's WAV files, with the cursor, scroll bar and footer.
void draw_sample_browser(Canvas& canvas, const ControlState& controls);
