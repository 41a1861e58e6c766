#pragma once
#include "display/canvas.h"

struct ControlState;

constexpr int HELP_ROW_COUNT = 13;

struct HelpRow {
  const char* key;
  const char* description;
};
extern const HelpRow HELP_ROWS[HELP_ROW_COUNT];

// The shared frame of both overlays: panel, outline, accent square, title, rule.
void draw_overlay_panel(Canvas& canvas, const char* title);
void draw_help_overlay(Canvas& canvas);
// Bank sounds then the user's WAV files, with the cursor, scroll bar and footer.
void draw_sample_browser(Canvas& canvas, const ControlState& controls);
