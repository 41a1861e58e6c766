#pragma once
#include "display/canvas.h"

struct ControlState;
struct EngineSnapshot;

void spectrum_window_build();                          // start-up
void spectrum_update(const EngineSnapshot& snapshot);  // frame step 3
// Frame step 5: orbit frame, spectrum ring, back layer, planet, front layer.
void draw_orbit_scene(Canvas& canvas, const ControlState& controls);
