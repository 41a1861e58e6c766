/*
 * Times the drawing of the main screen, whole and in pieces, on a control state that the rig fills
 * with busy content. The whole-screen benchmark runs once per view and advances the clock each
 * frame. The piece benchmarks share one template that takes the drawing as a lambda and repeats it
 * on an unchanged state. All of them draw into one static pixel buffer.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "controls/control_state.h"
#include "bench/rig.h"
#include "controls/status.h"
#include "display/canvas.h"
#include "display/knob_row.h"
#include "display/main_screen.h"
#include "display/stick_panels.h"
#include "display/orbit_view.h"
#include "display/screen_pass.h"
#include "sources/bank_table.h"

namespace {

uint32_t PIXELS[CANVAS_WIDTH * CANVAS_HEIGHT];

void BM_DrawMainScreen(benchmark::State& state) {
  ControlState* controls = control_state_new(".", nullptr);
  if (!controls) {
    state.SkipWithError("no memory");
    return;
  }
  rig_busy_screen(*controls, static_cast<int>(state.range(0)));
  // The tables are built before the loop, so their one-time cost is not part of a frame.
  backdrop_build();
  row_shade_build();
  spectrum_window_build();
  Canvas canvas{PIXELS, CANVAS_WIDTH, CANVAS_HEIGHT};
  for (auto _ : state) {
    // Keep the status message showing while time moves the orbit on.
    controls->ui_time += 1.0f / 30.0f;
    draw_main_screen(canvas, *controls);
    benchmark::DoNotOptimize(PIXELS[CANVAS_WIDTH * 188 + 320]);
    benchmark::ClobberMemory();
  }
  control_state_delete(controls);
}
// The screen's own pieces without the orbit, the pass and the backdrop copy,
// so the frame's figure can be split between its parts.
template <typename Draw>
void time_pieces(benchmark::State& state, Draw draw) {
  // The tables are not built here, so a drawing passed in must not depend on them. Nothing clears
  // the canvas between rounds; each one draws over the last.
  ControlState* controls = control_state_new(".", nullptr);
  if (!controls) {
    state.SkipWithError("no memory");
    return;
  }
  rig_busy_screen(*controls, 0);
  Canvas canvas{PIXELS, CANVAS_WIDTH, CANVAS_HEIGHT};
  for (auto _ : state) {
    draw(canvas, *controls);
    benchmark::ClobberMemory();
  }
  control_state_delete(controls);
}

void BM_KnobRow(benchmark::State& state) {
  time_pieces(state, [](Canvas& canvas, ControlState& c) { draw_knob_row(canvas, c); });
}
BENCHMARK(BM_KnobRow)->Unit(benchmark::kMicrosecond);

void BM_LabelsPanelsTabsFooter(benchmark::State& state) {
  time_pieces(state, [](Canvas& canvas, ControlState& c) {
    draw_header(canvas, c);
    draw_scene_label(canvas, c);
    draw_stick_panel(canvas, c.params, 16, 16, 17, "L-STICK", "TONE", "REVERB", 0x3B7DD8, 0.5f,
                     0x2DA866, 1);
    draw_stick_panel(canvas, c.params, 464, 18, 10, "R-STICK", "ECHO", "SHIMMER", 0xD8DAD3, 0.0f,
                     0xE05A2B, 0);
    draw_side_labels(canvas, c);
    draw_tab_bar(canvas, c);
    draw_footer(canvas, c);
  });
}
BENCHMARK(BM_LabelsPanelsTabsFooter)->Unit(benchmark::kMicrosecond);

// Four views, each run five times; only the aggregates such as mean and median are printed.
BENCHMARK(BM_DrawMainScreen)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
