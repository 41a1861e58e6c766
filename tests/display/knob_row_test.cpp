#include "display/knob_row.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "controls/control_state.h"
#include "sources/params.h"
#include "tests/support/picture_fixture.h"

namespace {

struct FormatCase {
  const char* what;
  int p;
  float v;
  int scene;
  float speed;
  const char* text;
};

TEST(FormatParamValue, EveryParameterInItsUnit) {
  const float nan = std::nanf("");
  const FormatCase cases[] = {
      {"size minimum", PARAM_SIZE, 5.0f, SCENE_CLOUD, 0.25f, "5MS"},
      {"size maximum", PARAM_SIZE, 1000.0f, SCENE_CLOUD, 0.25f, "1000MS"},
      {"size half rounds up", PARAM_SIZE, 12.5f, SCENE_CLOUD, 0.25f, "13MS"},
      {"size nan is held", PARAM_SIZE, nan, SCENE_CLOUD, 0.25f, "0MS"},
      {"size huge is held", PARAM_SIZE, 1e30f, SCENE_CLOUD, 0.25f, "1000000000MS"},
      {"density", PARAM_DENSITY, 28.0f, SCENE_CLOUD, 0.25f, "28/S"},
      {"density in pulse ignores other scenes", PARAM_DENSITY, 28.0f, SCENE_DRIFT, 1.0f, "28/S"},
      {"scatter", PARAM_SCATTER, 0.45f, SCENE_CLOUD, 0.25f, "45%"},
      {"scatter full", PARAM_SCATTER, 1.0f, SCENE_CLOUD, 0.25f, "100%"},
      {"pitch down", PARAM_PITCH, -24.0f, SCENE_CLOUD, 0.25f, "-24 ST"},
      {"pitch up", PARAM_PITCH, 7.0f, SCENE_CLOUD, 0.25f, "+7 ST"},
      {"pitch zero", PARAM_PITCH, 0.0f, SCENE_CLOUD, 0.25f, "+0 ST"},
      {"pitch just below zero", PARAM_PITCH, -0.4f, SCENE_CLOUD, 0.25f, "+0 ST"},
      {"pitch half away from zero", PARAM_PITCH, -0.5f, SCENE_CLOUD, 0.25f, "-1 ST"},
      {"speed", PARAM_SPEED, 0.25f, SCENE_CLOUD, 0.25f, "X0.25"},
      {"speed fast", PARAM_SPEED, 2.5f, SCENE_CLOUD, 2.5f, "X2.50"},
      {"speed in pulse raised to 40", PARAM_SPEED, 0.25f, SCENE_PULSE, 0.25f, "40BPM"},
      {"speed in pulse", PARAM_SPEED, 1.0f, SCENE_PULSE, 1.0f, "120BPM"},
      {"speed in pulse capped at 240", PARAM_SPEED, 2.5f, SCENE_PULSE, 2.5f, "240BPM"},
      {"jitter", PARAM_JITTER, 0.28f, SCENE_CLOUD, 0.25f, "28%"},
      {"drift", PARAM_DRIFT, 0.4f, SCENE_CLOUD, 0.25f, "40%"},
      {"phase zero", PARAM_PHASE, 0.0f, SCENE_CLOUD, 0.25f, "0\x7f"},
      {"phase half", PARAM_PHASE, 0.5f, SCENE_CLOUD, 0.25f, "180\x7f"},
      {"phase quarter", PARAM_PHASE, 0.25f, SCENE_CLOUD, 0.25f, "90\x7f"},
      {"phase full turn", PARAM_PHASE, 1.0f, SCENE_CLOUD, 0.25f, "0\x7f"},
      {"phase rounds to a full turn", PARAM_PHASE, 0.999f, SCENE_CLOUD, 0.25f, "0\x7f"},
      {"decay", PARAM_DECAY, 0.68f, SCENE_CLOUD, 0.25f, "3.1S"},
      {"decay longest", PARAM_DECAY, 1.0f, SCENE_CLOUD, 0.25f, "4.5S"},
      {"diffuse", PARAM_DIFFUSE, 0.74f, SCENE_CLOUD, 0.25f, "74%"},
      {"shimmer", PARAM_SHIMMER, 0.45f, SCENE_CLOUD, 0.25f, "45%"},
      {"width", PARAM_WIDTH, 0.85f, SCENE_CLOUD, 0.25f, "85%"},
      {"drive", PARAM_DRIVE, 0.32f, SCENE_CLOUD, 0.25f, "32%"},
      {"bits", PARAM_BITS, 0.35f, SCENE_CLOUD, 0.25f, "25BIT"},
      {"bits none removed", PARAM_BITS, 0.0f, SCENE_CLOUD, 0.25f, "32BIT"},
      {"bits fewest", PARAM_BITS, 1.0f, SCENE_CLOUD, 0.25f, "12BIT"},
      {"filter half", PARAM_FILTER, 0.5f, SCENE_CLOUD, 0.25f, "2150HZ"},
      {"filter open", PARAM_FILTER, 1.0f, SCENE_CLOUD, 0.25f, "8000HZ"},
      {"reso", PARAM_RESO, 0.25f, SCENE_CLOUD, 0.25f, "25%"},
      // The stick parameters, shown on the MIX tab; TONE is bipolar.
      {"tone centre", PARAM_TONE, 0.0f, SCENE_CLOUD, 0.25f, "+0%"},
      {"tone bright", PARAM_TONE, 0.25f, SCENE_CLOUD, 0.25f, "+25%"},
      {"tone darkest", PARAM_TONE, -1.0f, SCENE_CLOUD, 0.25f, "-100%"},
      {"reverb", PARAM_REVERB, 0.55f, SCENE_CLOUD, 0.25f, "55%"},
      {"echo", PARAM_ECHO, 0.3f, SCENE_CLOUD, 0.25f, "30%"},
      {"echo full", PARAM_ECHO, 1.0f, SCENE_CLOUD, 0.25f, "100%"},
      {"no such parameter", PARAM_COUNT, 0.5f, SCENE_CLOUD, 0.25f, ""},
  };
  for (const FormatCase& c : cases) {
    char text[PARAM_TEXT_SIZE];
    memset(text, 'Z', sizeof text);
    format_param_value(text, c.p, c.v, c.scene, c.speed);
    EXPECT_STREQ(text, c.text) << c.what;
  }
}

// In PULSE, DENSITY is shown as the note value nearest to grains per beat,
// g = density * 60 / bpm, with bpm = clamp(120 * speed, 40, 240).
TEST(FormatParamValue, PulseNoteValue) {
  const FormatCase cases[] = {
      {"g 4 at 120 bpm", PARAM_DENSITY, 8.0f, SCENE_PULSE, 1.0f, "1/16"},
      {"g 1", PARAM_DENSITY, 2.0f, SCENE_PULSE, 1.0f, "1/4"},
      {"g 2.5 lies nearer 3 on a log scale", PARAM_DENSITY, 5.0f, SCENE_PULSE, 1.0f, "1/12"},
      {"g 6", PARAM_DENSITY, 12.0f, SCENE_PULSE, 1.0f, "1/24"},
      {"g 50 beyond the last note", PARAM_DENSITY, 100.0f, SCENE_PULSE, 1.0f, "1/32"},
      {"slow tempo held at 40 bpm: g 12", PARAM_DENSITY, 8.0f, SCENE_PULSE, 0.1f, "1/32"},
      {"fast tempo held at 240 bpm: g 2", PARAM_DENSITY, 8.0f, SCENE_PULSE, 2.5f, "1/8"},
      {"no grains keeps the first note", PARAM_DENSITY, 0.0f, SCENE_PULSE, 1.0f, "1/4"},
  };
  for (const FormatCase& c : cases) {
    char text[PARAM_TEXT_SIZE];
    format_param_value(text, c.p, c.v, c.scene, c.speed);
    EXPECT_STREQ(text, c.text) << c.what;
  }
}

TEST(KnobArc, SegmentCount) {
  struct Case { float u; int segments; };
  const Case cases[] = {
      {0.0f, 0}, {0.005f, 0}, {0.0051f, 2},
      {0.5f, 17},   // 0.75 pi * 20 / 3 = 15.7
      {1.0f, 33},   // 1.5 pi * 20 / 3 = 31.4
  };
  for (const Case& c : cases) EXPECT_EQ(knob_arc_segments(c.u), c.segments) << c.u;
}

class KnobRowTest : public PictureFixture {
 protected:
  void SetUp() override {
    PictureFixture::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    controls->knob = 1;  // keeps SIZE's blue label box out of the arc probes
  }
  void draw() { draw_knob_row(canvas, *controls); }

  // Pixels of the first knob clearly tinted by SIZE's blue (0x3B7DD8), which
  // nothing else of the knob uses; within `radius` of (x, y).
  int blue_pixels_near(float x, float y, float radius) const {
    int count = 0;
    for (int py = 362; py < 448; ++py) {
      for (int px = 20; px < 164; ++px) {
        const float dx = static_cast<float>(px) - x, dy = static_cast<float>(py) - y;
        if (dx * dx + dy * dy > radius * radius) continue;
        const int r = (at(px, py) >> 16) & 0xFF, b = at(px, py) & 0xFF;
        if (b > r + 40) ++count;
      }
    }
    return count;
  }
};

TEST_F(KnobRowTest, ValueArcAppearsAboveTheThreshold) {
  struct Case { const char* what; float size; bool arc; };
  const Case cases[] = {
      {"minimum", 5.0f, false},
      {"just above the minimum, u 0.0037", 5.1f, false},
      {"u 0.0074", 5.2f, true},
      {"maximum", 1000.0f, true},
  };
  for (const Case& c : cases) {
    clear();
    controls->params.values[PARAM_SIZE] = c.size;
    draw();
    EXPECT_EQ(blue_pixels_near(92.0f, 388.0f, 30.0f) > 0, c.arc) << c.what;
    // Track and pointer are drawn whatever the value: the track's grey at its top.
    EXPECT_NE(at(92, 368), 0xFF000000u) << c.what;
  }
}

TEST_F(KnobRowTest, FullArcReachesTheLowerRight) {
  // The arc ends at angle 9 pi / 4: (92 + 14.14, 402.14).
  controls->params.values[PARAM_SIZE] = 1000.0f;
  draw();
  EXPECT_GT(blue_pixels_near(106.14f, 402.14f, 2.5f), 0);

  clear();
  controls->params.values[PARAM_SIZE] = 380.0f;  // u 0.82 ends short of it
  draw();
  EXPECT_EQ(blue_pixels_near(106.14f, 402.14f, 2.5f), 0);

  clear();
  controls->params.values[PARAM_SIZE] = 5000.0f;  // above the range: clamped to the full arc
  draw();
  EXPECT_GT(blue_pixels_near(106.14f, 402.14f, 2.5f), 0);
}

TEST_F(KnobRowTest, SelectedCellLitOnlyWithoutOverlay) {
  struct Case { const char* what; int help; int browser; int presets; bool lit; };
  const Case cases[] = {
      {"playing", 0, 0, 0, true}, {"help open", 1, 0, 0, false}, {"browser open", 0, 1, 0, false},
      {"presets open", 0, 0, 1, false},
  };
  controls->tab = 0;
  controls->knob = 1;  // DENSITY, cell x 172..315, centre 244
  for (const Case& c : cases) {
    clear();
    controls->help.open = c.help;
    controls->browser.open = c.browser;
    controls->presets.open = c.presets;
    draw();
    // White at alpha 0.03 (weight 7) over black gives 6 per channel.
    EXPECT_EQ(at(174, 365), c.lit ? 0xFF060606u : 0xFF000000u) << c.what;
    // Outline: 0xD8DAD3 at weight 64 over that.
    EXPECT_EQ(at(172, 400), c.lit ? 0xFF3A3B39u : 0xFF000000u) << c.what;
    EXPECT_EQ(at(315, 447), c.lit ? 0xFF3A3B39u : 0xFF000000u) << c.what;
    // Name box (190, 413, 108, 18) in DENSITY's colour, the name white on it.
    EXPECT_EQ(at(190, 413), c.lit ? 0xFF6B7075u : 0xFF000000u) << c.what;
    EXPECT_EQ(at(197, 415), c.lit ? 0xFFFFFFFFu : 0xFFC4C7C2u) << c.what;
    // Neighbouring cells are never lit.
    EXPECT_EQ(at(22, 365), 0xFF000000u) << c.what;
  }
}

TEST_F(KnobRowTest, NameColoursOnTheLabelBox) {
  controls->tab = 0;
  // SCATTER, knob 2, centre 396: box from 342, name from 349, 'S' lights column 1 first.
  controls->knob = 2;
  draw();
  EXPECT_EQ(at(349, 415), 0xFFD8DAD3u);
  EXPECT_EQ(at(351, 415), 0xFF111315u);

  // PITCH, knob 3, centre 548: box from 508, name from 515, 'P' lights column 0.
  clear();
  controls->knob = 3;
  draw();
  EXPECT_EQ(at(508, 413), 0xFFE05A2Bu);
  EXPECT_EQ(at(515, 415), 0xFFFFFFFFu);
  EXPECT_EQ(at(349, 415), 0xFF000000u);  // SCATTER unselected: no box
  EXPECT_EQ(at(351, 415), 0xFFC4C7C2u);
}

TEST_F(KnobRowTest, KnobsShowTheSelectedTab) {
  // Tab 3 shows DRIVE, 32-BIT, FILTER, RESO; the third name "FILTER" starts at
  // 396 + 7 - 47 = 356 and its 'F' lights column 0 of row 0.
  controls->tab = 3;
  controls->params.values[PARAM_DRIVE] = 0.32f;
  draw();
  EXPECT_EQ(at(356, 415), 0xFFC4C7C2u);
  // The value under SIZE on tab 0 would be "380MS" from 63; on tab 3 the first
  // value is DRIVE's "32%" from 92 - 17 = 75: '3' lights row 0 from its column 0.
  EXPECT_EQ(at(75, 434), 0xFFD4D4D8u);
  EXPECT_EQ(at(63, 434), 0xFF000000u);
}

TEST_F(KnobRowTest, MixTabShowsTheStickParameters) {
  // TONE, REVERB, ECHO, SHIMMER; REVERB selected shows its green box (197, 413, 94, 18).
  controls->tab = 4;
  controls->knob = 1;
  draw();
  EXPECT_EQ(at(66, 415), 0xFFC4C7C2u);   // "TONE" from 92 + 7 - 33, 'T' column 0
  EXPECT_EQ(at(197, 413), 0xFF2DA866u);
  EXPECT_EQ(at(204, 415), 0xFFFFFFFFu);  // "REVERB" white on green
  EXPECT_EQ(at(370, 415), 0xFFC4C7C2u);  // "ECHO" from 396 + 7 - 33
  EXPECT_EQ(at(503, 415), 0xFFC4C7C2u);  // "SHIMMER" from 548 + 7 - 54, 'S' column 1
  // Values: TONE "+0%" from 75 ('+' lights row 3), SHIMMER "30%" from 531.
  EXPECT_EQ(at(75, 440), 0xFFD4D4D8u);
  EXPECT_EQ(at(531, 434), 0xFFD4D4D8u);
  // TONE's blue arc runs to the top of the knob at 0, half its range.
  EXPECT_GT(blue_pixels_near(92.0f, 368.0f, 4.0f), 0);
}

TEST_F(KnobRowTest, ValueTextCentredUnderTheKnob) {
  controls->tab = 0;
  controls->params.values[PARAM_SIZE] = 380.0f;  // "380MS": 58 pixels wide, from 92 - 29
  draw();
  EXPECT_EQ(at(63, 434), 0xFFD4D4D8u);
  EXPECT_EQ(at(62, 434), 0xFF000000u);
}

}  // namespace
