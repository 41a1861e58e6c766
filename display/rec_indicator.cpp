/*
 * Draws a small red square and a line of text while a take is recorded or saved, and nothing
 * otherwise.
 */
#include "display/rec_indicator.h"

#include <cstdio>

#include "controls/control_state.h"
#include "display/font.h"

void draw_rec_indicator(Canvas& canvas, const ControlState& controls) {
  if (!controls.rec.recording && !controls.rec.saving) return;
  // A negative or NaN time becomes 0, as converting a negative one to unsigned is undefined; 75.9
  // seconds then shows as 01:15.
  const float shown = controls.rec.seconds > 0.0f ? controls.rec.seconds : 0.0f;
  const unsigned seconds = static_cast<unsigned>(shown);
  char text[24];
  if (controls.rec.recording) {
    snprintf(text, sizeof text, "REC %02u:%02u", seconds / 60, seconds % 60);
  } else {
    snprintf(text, sizeof text, "REC SAVING");
  }
  canvas_fill_rect(canvas, REC_INDICATOR_X, REC_INDICATOR_Y + 1, 5, 5, REC_INDICATOR_COLOUR, 1.0f);
  canvas_text(canvas, REC_INDICATOR_X + 9, REC_INDICATOR_Y, text, 1, REC_INDICATOR_COLOUR, 0, 1.0f);
}
