#pragma once
// Layers, bottom first: sources, engine, controls, display, app; each includes only itself and those below.
#include <cstdint>
#include "display/canvas.h"

struct ControlState;
struct StatusMessage;

void backdrop_build();
const uint32_t* backdrop_pixels();  // 640x480, valid after backdrop_build
void draw_main_screen(Canvas& canvas, const ControlState& controls);

// Everything of a main-screen frame before the screen pass: backdrop, orbit,
// labels, panels, tab bar, knobs, footer and the overlays.
void draw_main_layout(Canvas& canvas, const ControlState& controls);
// The pieces of that layout that belong to this screen alone.
void draw_header(Canvas& canvas, const ControlState& controls);
void draw_scene_label(Canvas& canvas, const ControlState& controls);
void draw_status_box(Canvas& canvas, const StatusMessage& status);
void draw_side_labels(Canvas& canvas, const ControlState& controls);
void draw_tab_bar(Canvas& canvas, const ControlState& controls);
void draw_footer(Canvas& canvas, const ControlState& controls);
