/*
 * Draws the wire globe and its grains, nodes, spokes, needle, spectrum bars and scope rings into a
 * memory canvas, then reads pixels back where a separate double-precision projection says they
 * must appear. The fixture sets up a nearly black scene, each test adds the one thing it looks
 * for, and neighbouring spots are checked to stay dark. The jitter generator and the spectrum
 * bands live outside ControlState, so they are reset before and after each fixture test. A test
 * that compares two whole pictures must also start both from the same jitter seed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "controls/control_state.h"
#include "display/orbit_view.h"
#include "display/spectrum.h"
#include "tests/support/reference_rng.h"

namespace {
constexpr float PI = 3.14159265358979323846f;
constexpr float TWO_PI = 2.0f * PI;
// Fixed start value for the jitter generator, so that two drawings compared pixel by pixel take
// the same random steps.
constexpr uint32_t JITTER_SEED = 0x00C0FFEEu;

// The channels are signed ints so that differences such as g - r can go below zero in the colour
// checks.
struct Rgb { int r, g, b; };

// Projection as the geometry rule states it, to place expected pixels.
OrbitPoint expected_point(const OrbitFrame& f, float phi, float theta, float K) {
  // The longitude is taken relative to f.A, so theta = f.A gives X = 0 and Z = 1, the meridian
  // facing the viewer.
  const double X = std::cos(phi) * std::sin(theta - f.A);
  const double Y = std::sin(phi);
  const double Z = std::cos(phi) * std::cos(theta - f.A);
  // Depth after the tilt: positive is the viewer's side, negative the far side. On the equator at
  // theta = f.A it equals f.c.
  const double z = f.c * Z + f.s * Y;
  // Perspective: depth runs from -1 to 1, so k runs from 0.9 at the back to 1.1 at the front.
  const double k = 1.0 + 0.1 * z;
  // Screen y grows downwards, hence the minus. With phi 0, theta = f.A, K 100, c 0.9130889 and s
  // 0.4077605, k is 1.0913 and y = 188 + 100 * 1.0913 * 0.40776 = 232.4993, the first row of the
  // projection test.
  return {static_cast<float>(320.0 + K * k * X), static_cast<float>(188.0 - K * k * (f.c * Y - f.s * Z)),
          static_cast<float>(z)};
}

// Owns one ControlState and one picture per test. The draw helpers read the state at the moment of
// the call, so a test changes controls first and draws afterwards.
class OrbitViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controls = control_state_new("", nullptr);
    ASSERT_NE(controls, nullptr);
    pixels.assign(CANVAS_WIDTH * CANVAS_HEIGHT, 0xFF000000u);
    // The canvas borrows the vector's storage: pixels may be refilled or copied, but resizing it
    // would leave the canvas pointing at freed memory.
    canvas = {pixels.data(), CANVAS_WIDTH, CANVAS_HEIGHT};
    // A quiet scene: nothing but the wire globe, empty spokes and the needle,
    // so whatever a case adds stands out against black.
    memset(controls->sound.overview, 0, sizeof controls->sound.overview);
    // Only the alive flag is cleared; the nodes keep their other fields, so a test that wants a
    // node has to write the whole record.
    for (OrbitNode& node : controls->game.nodes) node.alive = 0;
    controls->snapshot.grain_count = 0;
    controls->snapshot.play_head = 1.0f / 24.0f;  // A = pi/12 at t = 0: no meridian at the front
    controls->snapshot.out_level = 0.0f;
    controls->params.values[PARAM_JITTER] = 0.0f;
    controls->ui_time = 0.0f;
    controls->game.flash = 0.0f;
    controls->vis = VIS_ORBIT;
    orbit_jitter_seed(JITTER_SEED);
    spectrum_bands_set(0.0f);
  }
  void TearDown() override {
    control_state_delete(controls);
    spectrum_bands_set(0.0f);
    orbit_jitter_seed(JITTER_SEED);
  }

  void clear() { std::fill(pixels.begin(), pixels.end(), 0xFF000000u); }
  // Computed afresh on each call. A test that keeps a frame in a local must take it again after
  // changing the play head, time, flash or level.
  OrbitFrame frame() const { return orbit_frame_compute(*controls); }
  // The play head as an angle without the time sway that orbit_frame_compute adds. At ui_time 0
  // the sway is zero and this equals frame().A.
  float head_angle() const { return TWO_PI * controls->snapshot.play_head; }
  void draw_layer(int layer) { draw_orbit_layer(canvas, *controls, frame(), layer, frame().b, head_angle()); }
  // The back layer goes first, so that the front half of the globe ends up painted over it.
  void draw_both_layers() {
    draw_layer(0);
    draw_layer(1);
  }

  // There is no range check, so the point must lie on the canvas.
  Rgb at(int x, int y) const {
    const uint32_t p = pixels[y * CANVAS_WIDTH + x];
    return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
  }
  Rgb at(const OrbitPoint& p) const { return at(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))); }
  // Brightest channel over the 3x3 pixels around a point.
  int peak(const OrbitPoint& p) const {
    // Lines and dots sit at fractional positions, so a neighbour of the rounded pixel can be the
    // brightest one. The 3x3 search keeps a check from depending on which pixel that is.
    const int cx = static_cast<int>(std::lround(p.x)), cy = static_cast<int>(std::lround(p.y));
    int best = 0;
    for (int y = cy - 1; y <= cy + 1; ++y)
      for (int x = cx - 1; x <= cx + 1; ++x) {
        const Rgb c = at(x, y);
        best = std::max({best, c.r, c.g, c.b});
      }
    return best;
  }
  // The 3x3 pixel around a point that is brightest in total.
  Rgb brightest(const OrbitPoint& p) const {
    const int cx = static_cast<int>(std::lround(p.x)), cy = static_cast<int>(std::lround(p.y));
    Rgb best{0, 0, 0};
    for (int y = cy - 1; y <= cy + 1; ++y)
      for (int x = cx - 1; x <= cx + 1; ++x) {
        const Rgb c = at(x, y);
        // Strictly greater, so on a tie the first pixel in row order wins, and an all-black patch
        // returns black.
        if (c.r + c.g + c.b > best.r + best.g + best.b) best = c;
      }
    return best;
  }
  // Checks the hue as well as the brightness: green must lead red by more than 15 and blue by more
  // than 5, which white or grey lines cannot do.
  bool green_at(const OrbitPoint& p) const {
    const Rgb c = at(p);
    return c.g > 25 && c.g - c.r > 15 && c.g > c.b + 5;
  }
  // A channel value up to 7 still counts as empty, which leaves room for the faint edge of
  // something drawn nearby.
  bool empty_around(const OrbitPoint& p) const { return peak(p) < 8; }

  // Appends a record and raises the count, so a loop over cases sets grain_count back to 0 first.
  // The record stores pan before pitch, the reverse of the argument order here.
  void add_grain(float position, float pitch, float pan, float span) {
    GrainSnapshot& g = controls->snapshot.grains[controls->snapshot.grain_count++];
    g = {position, pan, pitch, 0.5f, span, 0};
  }

  ControlState* controls = nullptr;
  std::vector<uint32_t> pixels;
  Canvas canvas{};
};

// Longitude a little to the side of the front (+) or back (-) edge, where a
// grain orbit at 1.16 R lies outside the sphere's lines and the empty spokes.
float side_longitude(const OrbitFrame& f, float towards_front) { return f.A + PI / 2.0f - towards_front * 0.3f; }
}  // namespace

// The expected values can be checked by hand. The resting tilt is 0.42 rad, whose cosine and sine
// are 0.9130889 and 0.4077605. R goes from 90.52 to 90.52 * 1.05 = 95.046 at full flash. b fits
// 0.12 + 3.2 * out_level: 0.44 at level 0.1, while 1.72 at level 0.5 is held at 1.
TEST(OrbitFrame, FollowsTimePlayHeadFlashAndLevel) {
  struct Case { float t, play_head, flash, out_level; float A, c, s, R, b; };
  const Case cases[] = {
      {0.0f, 0.25f, 0.0f, 0.0f, 1.5707963f, 0.9130889f, 0.4077605f, 90.52f, 0.12f},
      // t = pi/0.9 puts the tilt at its peak 0.49 and sways A by 0.06 sin(0.31 t).
      {3.4906585f, 0.0f, 1.0f, 0.1f, 0.0529769f, 0.8823329f, 0.4706259f, 95.046f, 0.44f},
      {0.0f, 0.5f, 0.5f, 0.5f, 3.1415927f, 0.9130889f, 0.4077605f, 92.783f, 1.0f},
  };
  ControlState* controls = control_state_new("", nullptr);
  for (const Case& c : cases) {
    controls->ui_time = c.t;
    controls->snapshot.play_head = c.play_head;
    controls->game.flash = c.flash;
    controls->snapshot.out_level = c.out_level;
    const OrbitFrame f = orbit_frame_compute(*controls);
    EXPECT_NEAR(f.A, c.A, 1e-5f);
    EXPECT_NEAR(f.c, c.c, 1e-5f);
    EXPECT_NEAR(f.s, c.s, 1e-5f);
    EXPECT_NEAR(f.R, c.R, 1e-3f);
    EXPECT_NEAR(f.b, c.b, 1e-5f);
  }
  // EXPECT checks carry on after a failure, so this line is still reached; an ASSERT in the loop
  // would return early and leak the state.
  control_state_delete(controls);
}

TEST(OrbitProjection, PlacesLatitudeAndLongitudeWithPerspective) {
  // The frame's R is 90.52 while the cases pass K as 100, 50 or 80, so a projection that scaled by
  // R instead of K would fail. At the pole the longitude drops out: y = 188 - 100 * 1.0408 *
  // 0.9131 = 92.968.
  const OrbitFrame f{0.3f, 0.9130889f, 0.4077605f, 90.52f, 1.0f};
  struct Case { const char* what; float phi, theta, K; float x, y, z; };
  const Case cases[] = {
      {"front of the equator, tipped down by the tilt", 0.0f, 0.3f, 100.0f, 320.0f, 232.4993f, 0.9130889f},
      {"north pole", PI / 2.0f, 2.0f, 100.0f, 320.0f, 92.9679f, 0.4077605f},
      {"right edge of the equator", 0.0f, 0.3f + PI / 2.0f, 100.0f, 420.0f, 188.0f, 0.0f},
      {"northern front right", 0.5f, 1.3f, 50.0f, 359.2434f, 175.0113f, 0.6284409f},
      {"southern back", -0.8f, 0.3f + PI, 80.0f, 320.0f, 214.9180f, -0.9286646f},
  };
  for (const Case& c : cases) {
    const OrbitPoint p = orbit_project_lat_lon(f, c.phi, c.theta, c.K);
    EXPECT_NEAR(p.x, c.x, 2e-3f) << c.what;
    EXPECT_NEAR(p.y, c.y, 2e-3f) << c.what;
    EXPECT_NEAR(p.z, c.z, 1e-5f) << c.what;
  }
}

TEST_F(OrbitViewTest, AGrainIsDrawnInTheLayerOfItsDepth) {
  const OrbitFrame f = frame();
  struct Case { const char* what; float towards_front; int layer; };
  const Case cases[] = {
      {"front side", 1.0f, 1},
      {"back side", -1.0f, 0},
      {"just in front of the rim, depth +0.046", 1.0f / 6.0f, 1},
      {"just behind the rim, depth -0.046", -1.0f / 6.0f, 0},
  };
  for (const Case& c : cases) {
    const float theta = side_longitude(f, c.towards_front);
    controls->snapshot.grain_count = 0;
    // A position is a fraction of a full turn, so the longitude is divided by 2 pi. With f.A =
    // pi/12 the front case is 1.5326 rad, position 0.244.
    add_grain(theta / TWO_PI, 0.0f, 0.5f, 0.0f);
    const OrbitPoint p = expected_point(f, 0.0f, theta, f.R * 1.16f);
    // Guards the table itself: the depth of the point must agree with the layer the case names,
    // otherwise the pixel checks below would prove nothing.
    ASSERT_EQ(p.z >= 0.0f, c.layer == 1) << c.what;
    // Each layer is drawn on its own picture, so a grain painted in both layers is caught as well
    // as one painted in the wrong layer.
    for (int layer = 0; layer < 2; ++layer) {
      clear();
      draw_layer(layer);
      if (layer == c.layer)
        EXPECT_TRUE(green_at(p)) << c.what << " in layer " << layer;
      else
        EXPECT_TRUE(empty_around(p)) << c.what << " in layer " << layer;
    }
  }
}

TEST_F(OrbitViewTest, GrainLatitudeFollowsPitchAndView) {
  // not_at is where a wrong rule would put the dot: the other view's latitude (10 * 0.022 = 0.22
  // against 10 * 0.045 = 0.45), or a point just past the 1.25 limit. Checking that it is dark
  // keeps two dots from passing as one.
  struct Case { int vis; float pitch; float latitude; float not_at; };
  const Case cases[] = {
      {VIS_ORBIT, 10.0f, 0.22f, 0.45f},
      {VIS_FIELD, 10.0f, 0.45f, 0.22f},  // FIELD spreads twice as far
      {VIS_ORBIT, 60.0f, 1.25f, 1.32f},  // 60 * 0.022 = 1.32 is clamped
      {VIS_ORBIT_SCOPE, 60.0f, 1.25f, 1.32f},
      {VIS_FIELD, 60.0f, 1.25f, 1.32f},  // 60 * 0.045 = 2.7 is clamped
      {VIS_SPECTRUM, 60.0f, 1.25f, 1.32f},
      {VIS_FIELD, -60.0f, -1.25f, -1.32f},
  };
  const OrbitFrame f = frame();
  const float theta = side_longitude(f, 1.0f);
  for (const Case& c : cases) {
    controls->vis = c.vis;
    controls->snapshot.grain_count = 0;
    add_grain(theta / TWO_PI, c.pitch, 0.5f, 0.0f);
    clear();
    draw_both_layers();
    EXPECT_TRUE(green_at(expected_point(f, c.latitude, theta, f.R * 1.16f)))
        << "view " << c.vis << " pitch " << c.pitch;
    EXPECT_TRUE(empty_around(expected_point(f, c.not_at, theta, f.R * 1.16f)))
        << "view " << c.vis << " pitch " << c.pitch;
  }
}

TEST_F(OrbitViewTest, GrainTrailsOnlyInTheFieldView) {
  const OrbitFrame f = frame();
  const float theta = side_longitude(f, 1.0f);
  // span is a signed fraction of a full turn: 0.1 makes a trail of 0.628 rad, so its middle lies
  // 0.314 rad from the dot. A negative span puts that middle on the other side.
  struct Case { int vis; float span; bool trail; };
  const Case cases[] = {
      {VIS_FIELD, 0.1f, true},
      {VIS_FIELD, -0.1f, true},  // a backwards grain trails ahead of its dot
      {VIS_ORBIT, 0.1f, false},
      {VIS_SPECTRUM, 0.1f, false},
  };
  for (const Case& c : cases) {
    controls->vis = c.vis;
    controls->snapshot.grain_count = 0;
    add_grain(theta / TWO_PI, 0.0f, 0.5f, c.span);
    clear();
    draw_both_layers();
    // Halfway along the trail, 2 pi span / 2 behind the dot.
    const OrbitPoint mid = expected_point(f, 0.0f, theta - PI * c.span, f.R * 1.16f);
    if (c.trail) {
      const Rgb px = brightest(mid);
      EXPECT_GT(px.g - px.r, 15) << "view " << c.vis << " span " << c.span;
    } else {
      EXPECT_TRUE(empty_around(mid)) << "view " << c.vis << " span " << c.span;
    }
  }
}

TEST_F(OrbitViewTest, DeadNodesDrawNothing) {
  const OrbitFrame f = frame();
  // One node straight in front, two to the sides and one at the back, so both layers have a node
  // to leave out.
  const float angles[4] = {f.A, f.A + 1.0f, f.A - 1.2f, f.A + PI};
  for (int n = 0; n < 4; ++n) controls->game.nodes[n] = {angles[n], 1.0f, 0, 0xE05A2B};
  draw_both_layers();
  const std::vector<uint32_t> dead = pixels;

  // Dead nodes elsewhere and in other colours: the very same picture.
  for (int n = 0; n < 4; ++n) controls->game.nodes[n] = {angles[n] + 2.0f, 0.0f, 0, 0x3B7DD8};
  clear();
  // The first drawing moved the generator on. Without a new seed the second picture would start
  // from other random numbers, and a difference could no longer be blamed on the nodes.
  orbit_jitter_seed(JITTER_SEED);
  draw_both_layers();
  EXPECT_TRUE(pixels == dead);

  // Alive, the front node shows its white core on the equator at 1.04 R.
  for (int n = 0; n < 4; ++n) controls->game.nodes[n] = {angles[n], 0.0f, 1, 0xE05A2B};
  clear();
  orbit_jitter_seed(JITTER_SEED);
  draw_both_layers();
  // Node 1 is probed rather than node 0, because the needle's head stands at f.A too and would
  // cover or tint the spot.
  const OrbitPoint front = expected_point(f, 0.0f, angles[1], 1.04f * f.R);
  // Depth 0.49, shade 0.75: the white core at alpha 0.6 reads at least 153.
  const Rgb core = at(front);
  EXPECT_GE(core.r, 150);
  EXPECT_GE(core.g, 150);
  EXPECT_GE(core.b, 150);
  EXPECT_FALSE(pixels == dead);
}

// A needle behind the globe has negative depth, yet it belongs to layer 1 like one in front.
// Sorting it by depth, as the grains are, would hide it under the front half.
TEST_F(OrbitViewTest, NeedleIsDrawnOnlyInTheFrontLayerEvenBehindTheGlobe) {
  const OrbitFrame f = frame();
  struct Case { const char* what; float head_angle; };
  const Case cases[] = {{"in front", f.A}, {"behind the centre", f.A + PI}};
  for (const Case& c : cases) {
    const OrbitPoint head = expected_point(f, 0.0f, c.head_angle, f.R);
    // A point on the needle's meridian at latitude 0.6, far enough from the head for its colour to
    // come from the arc.
    const OrbitPoint arc = expected_point(f, 0.6f, c.head_angle, f.R);
    for (int layer = 0; layer < 2; ++layer) {
      clear();
      // The head angle is passed separately from the frame, so the needle moves to the back while
      // the globe itself stays as it was.
      draw_orbit_layer(canvas, *controls, f, layer, f.b, c.head_angle);
      int head_pixels = 0;
      // The head has an exact colour of its own, so counting it over the whole picture proves that
      // the back layer holds no head anywhere.
      for (uint32_t p : pixels) head_pixels += p == 0xFFFF6A36u;
      const Rgb on_arc = brightest(arc);
      if (layer == 1) {
        EXPECT_EQ(pixels[std::lround(head.y) * CANVAS_WIDTH + std::lround(head.x)], 0xFFFF6A36u) << c.what;
        EXPECT_GT(on_arc.r - on_arc.g, 40) << c.what;
      } else {
        EXPECT_EQ(head_pixels, 0) << c.what;
        EXPECT_LT(on_arc.r - on_arc.g, 10) << c.what;
      }
    }
  }
}

TEST_F(OrbitViewTest, NeedleGlowAddsOrangeAndSaturates) {
  // Head behind the globe: its meridian is the vertical x = 320, so a pixel
  // beside the head is lit by the glow alone.
  struct Case { float flash; int offset; uint32_t background; };
  const Case cases[] = {
      {0.0f, 6, 0xFF000000u},   // radius 10
      {1.0f, 10, 0xFF000000u},  // radius 18, head 6.8
      {0.0f, 6, 0xFFF0F0F0u},   // red and green cap at 255
  };
  // Taken once with flash 0, so the head stays in the same place for each case; only the flash
  // argument changes the glow.
  const OrbitFrame f = frame();
  const float head_angle = f.A + PI;
  const OrbitPoint head = expected_point(f, 0.0f, head_angle, f.R);
  for (const Case& c : cases) {
    std::fill(pixels.begin(), pixels.end(), c.background);
    draw_orbit_needle(canvas, f, head_angle, c.flash);
    const int x = static_cast<int>(std::lround(head.x)) + c.offset;
    const int y = static_cast<int>(std::lround(head.y));
    const double dist = std::hypot(x - head.x, y - head.y);
    const double g = 1.0 - dist / (8.0 * c.flash + 10.0);
    // The weight falls with the square of the distance to the edge. For offset 6 and flash 0 the
    // head is at y 154.46, dist is 6.018, g is 0.398 and w is 20, which adds 17 red, 7 green and 3
    // blue. Over 240, red reaches 257 and is held at 255.
    const int w = static_cast<int>(0.5 * g * g * 256.0);
    // The low byte can stand for all three channels because each background is black or a neutral
    // grey.
    const int base = static_cast<int>(c.background & 0xFF);
    const Rgb px = at(x, y);
    EXPECT_EQ(px.r, std::min(base + ((224 * w) >> 8), 255)) << "flash " << c.flash;
    EXPECT_EQ(px.g, std::min(base + ((90 * w) >> 8), 255)) << "flash " << c.flash;
    EXPECT_EQ(px.b, std::min(base + ((43 * w) >> 8), 255)) << "flash " << c.flash;
    // With a tiny w the expected sum would equal the background, and the test would pass with no
    // glow drawn at all.
    EXPECT_GE(w, 20) << "the probe must sit well inside the glow";
  }
}

TEST_F(OrbitViewTest, OnlySpokesInsideTheScatterWindowAreBright) {
  // Full waveform, full brightness, longest grains: long spokes whose outer
  // part sits outside the sphere.
  for (float& v : controls->sound.overview) v = 1.0f;
  controls->snapshot.out_level = 0.3f;
  controls->params.values[PARAM_SIZE] = 1000.0f;
  // The spokes are 2 pi / 160 = 0.03927 rad apart. A window of 0.12 rad reaches 3.06 spokes to
  // each side, so 3 are bright; 0.06 * pi = 0.1885 rad reaches 4.8, so 4 are.
  struct Case { const char* what; float scatter; int frozen; int centre; int half_width; };
  const Case cases[] = {
      {"SCATTER 0: the 0.12 rad floor", 0.0f, 0, 40, 3},
      {"SCATTER 0 across the seam", 0.0f, 0, 0, 3},
      {"SCATTER 0.06: 0.1885 rad", 0.06f, 0, 40, 4},
      {"frozen", 0.0f, 1, 40, 3},
  };
  for (const Case& c : cases) {
    controls->params.values[PARAM_SCATTER] = c.scatter;
    controls->snapshot.frozen = c.frozen;
    // Puts the play head exactly on the centre spoke, for example 40 / 160 = 0.25.
    controls->snapshot.play_head = static_cast<float>(c.centre) / 160.0f;
    // The play head has just moved, so a frame from an earlier case would place the probes at the
    // wrong longitude.
    const OrbitFrame f = frame();
    clear();
    draw_both_layers();
    for (int d = -6; d <= 6; ++d) {
      if (d == 0) continue;  // under the needle
      // Adding 160 before the remainder keeps the index positive across the seam: centre 0 with d
      // = -6 gives spoke 154.
      const int i = (c.centre + d + 160) % 160;
      const OrbitPoint p = expected_point(f, 0.0f, TWO_PI * static_cast<float>(i) / 160.0f, 1.25f * f.R);
      const Rgb px = brightest(p);
      const int top = std::max({px.r, px.g, px.b});
      if (std::abs(d) <= c.half_width) {
        EXPECT_GT(top, 130) << c.what << ": spoke " << i;
        if (c.frozen)
          EXPECT_GT(px.b - px.r, 25) << c.what << ": pale blue spoke " << i;
        else
          EXPECT_LT(std::abs(px.b - px.r), 12) << c.what << ": white spoke " << i;
      } else {
        // Dim spokes must stay under 100 and bright ones exceed 130. The gap between the limits
        // means a spoke of middling brightness fails either way.
        EXPECT_LT(top, 100) << c.what << ": spoke " << i;
        EXPECT_GT(top, 20) << c.what << ": spoke " << i << " is still drawn";
      }
    }
  }
}

// The steps must not depend on the view or on the amount of jitter, which the fixture leaves at 0.
// If spokes skipped their draws at zero jitter, the count would fall short.
TEST_F(OrbitViewTest, JitterGeneratorAdvances320TimesAFrame) {
  uint32_t x = JITTER_SEED;
  // x carries over from one round to the next, so the second frame must continue where the first
  // stopped, 640 steps from the seed. The loop variable hides the fixture's frame() method here.
  for (int frame = 1; frame <= 2; ++frame) {
    for (int step = 0; step < 320; ++step) x = xorshift_value(x);
    controls->vis = frame == 1 ? VIS_FIELD : VIS_ORBIT_SCOPE;
    draw_orbit_scene(canvas, *controls);
    EXPECT_EQ(orbit_jitter_state(), x) << "frame " << frame;
  }
}

TEST_F(OrbitViewTest, JitterMovesTheSpokes) {
  controls->params.values[PARAM_JITTER] = 1.0f;
  draw_both_layers();
  const std::vector<uint32_t> jittered = pixels;
  controls->params.values[PARAM_JITTER] = 0.0f;
  clear();
  // Both pictures start from the same seed, so the jitter amount is the only thing that differs
  // between them.
  orbit_jitter_seed(JITTER_SEED);
  draw_both_layers();
  EXPECT_FALSE(pixels == jittered);
}

TEST_F(OrbitViewTest, SilentSpectrumBarsReachTwoPlusSixFlashBeyondTheRing) {
  // length is 2 + 6 * flash plus the band's share: 14 pixels, or 26 in the SPECTRUM view, times a
  // gain of 0.6 at brightness 0 and 1.4 at brightness 1. Flash 0.5 with silence gives 5; a full
  // band in SPECTRUM at brightness 0 gives 26 * 0.6 + 2 = 17.6.
  struct Case { int vis; float band; float flash; float brightness; float length; };
  const Case cases[] = {
      {VIS_ORBIT, 0.0f, 0.0f, 0.12f, 2.0f},
      {VIS_ORBIT, 0.0f, 0.5f, 0.12f, 5.0f},
      {VIS_ORBIT, 0.0f, 1.0f, 1.0f, 8.0f},
      {VIS_ORBIT, 1.0f, 0.0f, 1.0f, 14.0f * 1.4f + 2.0f},
      {VIS_SPECTRUM, 1.0f, 0.0f, 1.0f, 26.0f * 1.4f + 2.0f},
      {VIS_SPECTRUM, 1.0f, 0.0f, 0.0f, 26.0f * 0.6f + 2.0f},
  };
  // About -153 degrees. With y growing downwards, that is left of and above the centre.
  const float g = -2.670354f;  // bar 0
  auto along = [g](float r) { return OrbitPoint{320.0f + r * std::cos(g), 188.0f + r * std::sin(g), 0.0f}; };
  for (const Case& c : cases) {
    controls->vis = c.vis;
    controls->game.flash = c.flash;
    spectrum_bands_set(c.band);
    clear();
    draw_spectrum_ring(canvas, *controls, c.brightness);
    const float end = 125.56f + c.length;
    // Just inside the tip, so a bar that is a few pixels short leaves the patch dark.
    const Rgb lit = brightest(along(end - 0.7f));
    EXPECT_GT(lit.r, 80) << "vis " << c.vis << " length " << c.length;
    EXPECT_GT(lit.r - lit.b, 40) << "the first bars are orange";
    // Rounding and the 3x3 patch together reach little more than 2 pixels, so a probe 3 pixels
    // past the tip does not touch the bar, and its peak must be exactly 0.
    EXPECT_EQ(peak(along(end + 3.0f)), 0) << "vis " << c.vis << " length " << c.length;
    EXPECT_EQ(peak(along(122.5f)), 0) << "bars start at radius 125.56";
  }
}

TEST_F(OrbitViewTest, SpectrumBarColoursGoRoundTheRing) {
  // The colours change at a fraction of the ring, not at a fixed bar. 12/64 = 0.188 and 19/96 =
  // 0.198 are still orange, while 13/64 = 0.203 and 20/96 = 0.208 are blue.
  struct Case { int vis; int bar; const char* colour; };
  const Case cases[] = {
      {VIS_ORBIT, 0, "orange"}, {VIS_ORBIT, 12, "orange"}, {VIS_ORBIT, 13, "blue"},
      {VIS_ORBIT, 28, "blue"},  {VIS_ORBIT, 29, "green"},  {VIS_ORBIT, 46, "green"},
      {VIS_ORBIT, 47, "light"}, {VIS_SPECTRUM, 19, "orange"}, {VIS_SPECTRUM, 20, "blue"},
  };
  spectrum_bands_set(1.0f);
  for (const Case& c : cases) {
    controls->vis = c.vis;
    clear();
    draw_spectrum_ring(canvas, *controls, 1.0f);
    // The SPECTRUM view has 96 bars and the others 64, so the same bar number lies at a different
    // angle.
    const float n = c.vis == VIS_SPECTRUM ? 96.0f : 64.0f;
    const float g = TWO_PI * static_cast<float>(c.bar) / n - 2.670354f;
    const Rgb px = brightest({320.0f + 132.0f * std::cos(g), 188.0f + 132.0f * std::sin(g), 0.0f});
    // Sorts the pixel by its leading channel. The margins keep blends out: a pixel that fits no
    // group becomes "none" and fails the comparison.
    const std::string colour = px.r > px.g + 40 && px.r > px.b + 40   ? "orange"
                               : px.b > px.r + 40 && px.b > px.g + 20 ? "blue"
                               : px.g > px.r + 40 && px.g > px.b + 20 ? "green"
                               : px.r > 80 && std::abs(px.r - px.b) < 20 ? "light"
                                                                        : "none";
    EXPECT_EQ(colour, c.colour) << "vis " << c.vis << " bar " << c.bar;
  }
}

TEST_F(OrbitViewTest, SceneDrawsTheSpectrumRingExceptInField) {
  spectrum_bands_set(1.0f);
  const float g = -2.670354f;
  // Radius 133 lies on the bar even at the smallest gain, since 125.56 + 14 * 0.6 + 2 = 135.96.
  const OrbitPoint bar{320.0f + 133.0f * std::cos(g), 188.0f + 133.0f * std::sin(g), 0.0f};
  struct Case { int vis; bool ring; };
  const Case cases[] = {{VIS_ORBIT, true}, {VIS_ORBIT_SCOPE, true}, {VIS_FIELD, false}, {VIS_SPECTRUM, true}};
  for (const Case& c : cases) {
    controls->vis = c.vis;
    clear();
    draw_orbit_scene(canvas, *controls);
    if (c.ring)
      EXPECT_GT(brightest(bar).r, 80) << "vis " << c.vis;
    else
      EXPECT_TRUE(empty_around(bar)) << "vis " << c.vis;
  }
}

TEST_F(OrbitViewTest, ScopeRingsOnlyInTheScopeView) {
  // Vertex 16 (a = pi/4 at t = 0) of each ring reads frame 1792 + 32 of its channel.
  struct Case { int vis; int ring; float sample; float radius; };
  const Case cases[] = {
      {VIS_ORBIT_SCOPE, 0, 0.0f, 1.3f},
      {VIS_ORBIT_SCOPE, 0, 0.5f, 1.38f},
      {VIS_ORBIT_SCOPE, 0, 3.0f, 1.46f},  // clamped to 1
      {VIS_ORBIT_SCOPE, 1, 0.5f, 1.30f},  // right channel, ring base 1.22
      {VIS_ORBIT, 0, 0.0f, 1.3f},
      {VIS_FIELD, 1, 0.5f, 1.30f},
  };
  // Cosine and sine of each ring's inclination, -0.35 rad for the left and 1.05 rad for the right.
  const float plane[2][2] = {{0.9393727f, -0.3428978f}, {0.49757108f, 0.8674232f}};
  const OrbitFrame f = frame();
  for (const Case& c : cases) {
    controls->vis = c.vis;
    memset(controls->snapshot.scope_frames, 0, sizeof controls->snapshot.scope_frames);
    // The other samples are zero, so only this vertex leaves the base radius, and swapped channels
    // or a wrong frame index would miss the probe.
    controls->snapshot.scope_frames[1792 + 32][c.ring] = c.sample;
    clear();
    draw_both_layers();
    const float a = PI / 4.0f;
    // f.A does not appear here: the rings share the globe's tilt but do not turn with the play
    // head.
    const double X = std::cos(a), Y = plane[c.ring][1] * std::sin(a), Z = plane[c.ring][0] * std::sin(a);
    const double z = f.c * Z + f.s * Y;
    const double k = f.R * c.radius * (1.0 + 0.1 * z);
    const OrbitPoint p{static_cast<float>(320.0 + k * X), static_cast<float>(188.0 - k * (f.c * Y - f.s * Z)), 0.0f};
    const Rgb px = brightest(p);
    if (c.vis == VIS_ORBIT_SCOPE) {
      if (c.ring == 0)
        EXPECT_GT(px.r - px.b, 30) << "orange left ring, sample " << c.sample;
      else
        EXPECT_GT(px.b - px.r, 30) << "blue right ring, sample " << c.sample;
    } else {
      EXPECT_TRUE(empty_around(p)) << "vis " << c.vis;
    }
  }
}

TEST_F(OrbitViewTest, BrokenWaveformPeaksAreKeptInRange) {
  struct Case { float broken; float same_as; };
  // NAN makes ordinary comparisons false and can slip through a clamp written with them, so it has
  // its own case next to the infinite and out-of-range values.
  const Case cases[] = {{NAN, 0.0f}, {-2.0f, 0.0f}, {5.0f, 1.0f}, {INFINITY, 1.0f}};
  for (const Case& c : cases) {
    for (float& v : controls->sound.overview) v = c.same_as;
    clear();
    orbit_jitter_seed(JITTER_SEED);
    draw_both_layers();
    const std::vector<uint32_t> expected = pixels;
    for (float& v : controls->sound.overview) v = c.broken;
    clear();
    orbit_jitter_seed(JITTER_SEED);
    draw_both_layers();
    EXPECT_TRUE(pixels == expected) << "peak " << c.broken;
  }
}

TEST_F(OrbitViewTest, GrainCountOutsideTheRecordsIsClamped) {
  // A corrupt count must neither read past the 64 records nor draw less than they hold.
  for (GrainSnapshot& g : controls->snapshot.grains) g = {0.3f, 0.2f, 0.0f, 0.4f, 0.01f, 0};
  struct Case { int32_t count; int32_t same_as; };
  // A negative count must act as 0; read as unsigned, -5 would become a huge number of records.
  const Case cases[] = {{1000, 64}, {-5, 0}};
  for (const Case& c : cases) {
    controls->snapshot.grain_count = c.same_as;
    clear();
    orbit_jitter_seed(JITTER_SEED);
    draw_orbit_scene(canvas, *controls);
    const std::vector<uint32_t> expected = pixels;
    controls->snapshot.grain_count = c.count;
    clear();
    // Drawing the whole scene advances the generator, so it is put back before the second picture
    // and only the count differs.
    orbit_jitter_seed(JITTER_SEED);
    draw_orbit_scene(canvas, *controls);
    EXPECT_TRUE(pixels == expected) << "count " << c.count;
  }
}
