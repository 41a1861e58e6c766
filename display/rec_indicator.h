#pragma once
#include "display/canvas.h"

struct ControlState;

constexpr uint32_t REC_INDICATOR_COLOUR = 0xE8293B;
// In the gap between the header badges (rows 8-25) and the overlays' panel
// (from row 36), left of the orbit: free on every screen.
constexpr int REC_INDICATOR_X = 16;
constexpr int REC_INDICATOR_Y = 28;

// "REC MM:SS" at scale 1 after a small red dot while a take is being recorded,
// "REC SAVING" from its stop until its file is closed.
void draw_rec_indicator(Canvas& canvas, const ControlState& controls);
