/*
 * Draws the four knobs of the selected tab and turns parameter values into the text shown with
 * them. draw_knob_row checks the tab and decides which knob is highlighted; draw_knob then maps
 * the value to 0..1 through param_position and uses that one number for both the lit arc and the
 * pointer, so the two agree. The text takes another path, from the raw value through
 * format_param_value. Nothing is kept between calls: each frame is drawn afresh from ControlState.
 */
#include "display/knob_row.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "controls/control_state.h"
#include "sources/params.h"
#include "display/font.h"

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float ARC_START = 0.75f * PI;  // lower left of the knob
constexpr float ARC_SWEEP = 1.5f * PI;   // 270 degrees, clockwise on screen
constexpr int TRACK_SEGMENTS = 33;
constexpr float ARC_RADIUS = 20.0f;
constexpr int KNOB_Y = 388;

// Halves away from zero; out-of-range and NaN values are held to what an int
// can carry so that a stray value never reaches an undefined conversion.
int round_to_int(float v) {
  if (!(v == v)) return 0;
  if (v > 1e9f) return 1000000000;
  if (v < -1e9f) return -1000000000;
  return static_cast<int>(lroundf(v));
}

float clamp01(float u) {
  if (!(u > 0.0f)) return 0.0f;  // NaN as well
  return u > 1.0f ? 1.0f : u;
}

// Speed 1 is 120 beats a minute; 0.25 would be 30 and is held to 40. The negated test sends NaN to
// 40 too, so pulse_note never divides by zero.
float pulse_bpm(float speed) {
  float bpm = 120.0f * speed;
  if (!(bpm > 40.0f)) bpm = 40.0f;
  if (bpm > 240.0f) bpm = 240.0f;
  return bpm;
}

// The note value whose grains-per-beat is nearest on a log scale; ties keep
// the earlier (longer) note.
int pulse_note(float density, float speed) {
  static const int CANDIDATES[6] = {1, 2, 3, 4, 6, 8};
  // Grains per beat: density 8 at speed 1 gives 8 * 60 / 120 = 4, an exact match for candidate 4,
  // so the function returns 16 and the label reads 1/16.
  const float g = density * 60.0f / pulse_bpm(speed);
  int best = CANDIDATES[0];
  float best_error = fabsf(logf(static_cast<float>(CANDIDATES[0]) / g));
  if (!(best_error < 1e9f)) best_error = 1e9f;
  for (int i = 1; i < 6; ++i) {
    const float e = fabsf(logf(static_cast<float>(CANDIDATES[i]) / g));
    if (e < best_error) {
      best_error = e;
      best = CANDIDATES[i];
    }
  }
  return 4 * best;
}

void knob_outline(Canvas& canvas, int x0) {
  const uint32_t c = 0xD8DAD3;
  canvas_fill_rect(canvas, x0, 362, 144, 1, c, 0.25f);
  canvas_fill_rect(canvas, x0, 447, 144, 1, c, 0.25f);
  canvas_fill_rect(canvas, x0, 363, 1, 84, c, 0.25f);
  canvas_fill_rect(canvas, x0 + 143, 363, 1, 84, c, 0.25f);
}

void draw_knob(Canvas& canvas, const ControlState& controls, int i, int selected) {
  const int p = tab_param(controls.tab, i);
  const ParamInfo& info = PARAM_INFO[p];
  const float v = controls.params.values[p];
  // Centres fall at 92, 244, 396 and 548. The 144 pixel box starts 72 to the left of the centre,
  // so this formula and the 20 + 152 * i below must change together.
  const int cx = 92 + 152 * i;
  const float fcx = static_cast<float>(cx);
  const float fcy = static_cast<float>(KNOB_Y);

  if (selected) {
    canvas_fill_rect(canvas, 20 + 152 * i, 362, 144, 86, 0xFFFFFF, 0.03f);
    knob_outline(canvas, 20 + 152 * i);
  }

  const float u = clamp01(param_position(p, v));

  const float start_x = fcx + ARC_RADIUS * cosf(ARC_START);
  const float start_y = fcy + ARC_RADIUS * sinf(ARC_START);
  float px = start_x, py = start_y;
  for (int k = 1; k <= TRACK_SEGMENTS; ++k) {
    const float angle = ARC_START + static_cast<float>(k) * ARC_SWEEP / TRACK_SEGMENTS;
    const float nx = fcx + ARC_RADIUS * cosf(angle);
    const float ny = fcy + ARC_RADIUS * sinf(angle);
    canvas_thick_line(canvas, px, py, nx, ny, 3.0f, 0x282B2E, 1.0f);
    px = nx;
    py = ny;
  }

  const float end_angle = ARC_START + ARC_SWEEP * u;
  const int segments = knob_arc_segments(u);
  if (segments > 0) {
    const float sweep = end_angle - ARC_START;
    px = start_x;
    py = start_y;
    for (int j = 1; j <= segments; ++j) {
      const float angle = ARC_START + sweep * static_cast<float>(j) / static_cast<float>(segments);
      const float nx = fcx + ARC_RADIUS * cosf(angle);
      const float ny = fcy + ARC_RADIUS * sinf(angle);
      canvas_thick_line(canvas, px, py, nx, ny, 3.0f, info.colour, 1.0f);
      px = nx;
      py = ny;
    }
  }

  canvas_disc(canvas, 0x3B3F42, fcx, fcy, 15.0f, 1.0f);
  canvas_disc(canvas, 0x1E2022, fcx, fcy, 13.6f, 1.0f);
  canvas_thick_line(canvas, fcx, fcy, fcx + 13.0f * cosf(end_angle), fcy + 13.0f * sinf(end_angle),
                    2.0f, 0xE6E8E3, 1.0f);

  const int name_n = static_cast<int>(strlen(info.name));
  // 7 pixels of padding on each side. The text starts 7 inside the box whether or not the box is
  // drawn, so a name does not move when its knob is selected.
  const int w = text_width(name_n, 2, 2) + 14;
  const int hw = w >> 1;
  uint32_t name_colour = 0xC4C7C2;
  if (selected) {
    canvas_fill_rect(canvas, cx - hw, 413, w, 18, info.colour, 1.0f);
    name_colour = info.colour == 0xD8DAD3 ? 0x111315 : 0xFFFFFF;
  }
  canvas_text(canvas, cx + 7 - hw, 415, info.name, 2, name_colour, 2, 1.0f);

  char text[PARAM_TEXT_SIZE];
  format_param_value(text, p, v, controls.scene, controls.params.values[PARAM_SPEED]);
  const int value_n = static_cast<int>(strlen(text));
  canvas_text(canvas, cx - (text_width(value_n, 2, 0) >> 1), 434, text, 2, 0xD4D4D8, 0, 1.0f);
}

}  // namespace

void format_param_value(char out[PARAM_TEXT_SIZE], int p, float v, int scene, float speed) {
  const size_t n = PARAM_TEXT_SIZE;
  const bool pulse = scene == SCENE_PULSE;
  switch (p) {
    case PARAM_SIZE:
      snprintf(out, n, "%dMS", round_to_int(v));
      break;
    case PARAM_DENSITY:
      if (pulse) snprintf(out, n, "1/%d", pulse_note(v, speed));
      else snprintf(out, n, "%d/S", round_to_int(v));
      break;
    case PARAM_PITCH:
      snprintf(out, n, "%+d ST", round_to_int(v));
      break;
    case PARAM_SPEED:
      if (pulse) snprintf(out, n, "%dBPM", round_to_int(pulse_bpm(v)));
      else snprintf(out, n, "X%.2f", static_cast<double>(v));
      break;
    case PARAM_PHASE: {
      // % keeps the sign of its left operand, hence the second round: -0.25 gives -90, then 270. A
      // full turn, 1.0, shows as 0.
      const int degrees = ((round_to_int(360.0f * v) % 360) + 360) % 360;
      snprintf(out, n, "%d\x7f", degrees);
      break;
    }
    case PARAM_DECAY:
      snprintf(out, n, "%.1fS", static_cast<double>(4.5f * v));
      break;
    case PARAM_BITS:
      snprintf(out, n, "%dBIT", round_to_int(32.0f - 20.0f * v));
      break;
    case PARAM_FILTER:
      // Squared, so the low end moves in finer steps: 0 gives 200, 0.5 gives 2150 and 1 gives
      // 8000.
      snprintf(out, n, "%dHZ", round_to_int(200.0f + 7800.0f * v * v));
      break;
    case PARAM_SCATTER: case PARAM_JITTER: case PARAM_DRIFT: case PARAM_DIFFUSE:
    case PARAM_SHIMMER: case PARAM_WIDTH: case PARAM_DRIVE: case PARAM_RESO:
    case PARAM_REVERB: case PARAM_ECHO:
      snprintf(out, n, "%d%%", round_to_int(100.0f * v));
      break;
    case PARAM_TONE:  // bipolar: darker below the middle, brighter above
      snprintf(out, n, "%+d%%", round_to_int(100.0f * v));
      break;
    default:
      out[0] = '\0';
      break;
  }
}

int knob_arc_segments(float u) {
  if (!(u > 0.005f)) return 0;
  const float sweep = (ARC_START + ARC_SWEEP * u) - ARC_START;
  // Arc length divided by 3, so segments stay under about 3 pixels. The 20 is ARC_RADIUS written
  // out and must follow it. u = 1 gives 31.4, cut to 31, plus 2 = 33, the same as TRACK_SEGMENTS.
  return static_cast<int>(fabsf(sweep) * 20.0f / 3.0f) + 2;
}

void draw_knob_row(Canvas& canvas, const ControlState& controls) {
  // tab_param is called with this tab and its result indexes two arrays in draw_knob, so a tab out
  // of range stops here.
  if (controls.tab < 0 || controls.tab >= TAB_COUNT) return;
  const int overlay = controls.help.open || controls.browser.open || controls.presets.open;
  for (int i = 0; i < 4; ++i) {
    draw_knob(canvas, controls, i, i == controls.knob && !overlay);
  }
}
