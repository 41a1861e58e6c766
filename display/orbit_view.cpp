/*
 * Draws a tilted globe that turns with the play head and carries the sound on it: peaks as spokes,
 * grains as discs, scope samples as rings. orbit_frame_compute fixes tilt, turn and radius once
 * per frame, and orbit_project turns a point on the unit sphere into a screen position plus a
 * depth z. There is no depth buffer; draw_orbit_scene calls draw_orbit_layer twice, far half and
 * near half, with a dimming disc between, and layer_of decides in which pass a piece is drawn. The
 * jitter generator is the state kept from frame to frame.
 */
#include "display/orbit_view.h"

#include <cmath>

#include "controls/control_state.h"
#include "display/spectrum.h"

namespace {
constexpr float PI = 3.14159265358979323846f;
constexpr float TWO_PI = 6.28318530717958647692f;
constexpr uint32_t JITTER_SEED = 0x00C0FFEEu;
constexpr uint32_t LIGHT = 0xD8DAD3;
constexpr uint32_t ORANGE = 0xE05A2B;
constexpr uint32_t BLUE = 0x3B7DD8;
constexpr uint32_t GREEN = 0x2DA866;
constexpr float RING_RADIUS = 125.56f;

uint32_t jitter_state = JITTER_SEED;

// A 32-bit xorshift step. Only the top 24 bits are used, which a float holds exactly, so the
// result runs from -0.5 to just below 0.5.
float next_jitter() {
  uint32_t x = jitter_state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  jitter_state = x;
  return static_cast<float>(x >> 8) / 16777216.0f - 0.5f;
}

// Depth to opacity: 0.1 at the back (z = -1), 0.325 at the edge (z = 0), 1 at the front. Squaring
// makes the far side fade quickly.
float shade_alpha(float z) {
  const float d = (z + 1.0f) * 0.5f;
  return 0.1f + 0.9f * d * d;
}

int layer_of(float z) { return z >= 0.0f ? 1 : 0; }

// A broken (NaN) sample reads as 0.
float clamp_unit(float v) {
  if (v > 1.0f) return 1.0f;
  if (v < -1.0f) return -1.0f;
  return std::isnan(v) ? 0.0f : v;
}

// A ring or an arc shares one latitude or one longitude: its sine and cosine
// are taken once, with the same values a per-point projection would use.
OrbitPoint project_on_latitude(const OrbitFrame& frame, float cos_lat, float sin_lat,
                               float longitude, float K) {
  const float lon = longitude - frame.A;
  return orbit_project(frame, cos_lat * sinf(lon), sin_lat, cos_lat * cosf(lon), K);
}

// Unlike project_on_latitude, this expects the turn frame.A to be taken off the longitude already,
// before its sine and cosine were made.
OrbitPoint project_on_meridian(const OrbitFrame& frame, float latitude, float sin_lon,
                               float cos_lon, float K) {
  const float cp = cosf(latitude);
  return orbit_project(frame, cp * sin_lon, sinf(latitude), cp * cos_lon, K);
}

void draw_latitude_rings(Canvas& canvas, const OrbitFrame& frame, int layer) {
  const float R = frame.R;
  for (int i = -3; i <= 3; ++i) {
    if (i == 0) continue;
    const float phi = static_cast<float>(i) * PI / 8.0f;
    const float cp = cosf(phi), sp = sinf(phi);
    OrbitPoint prev = project_on_latitude(frame, cp, sp, 0.0f, R);
    for (int k = 1; k <= 48; ++k) {
      const OrbitPoint p = project_on_latitude(frame, cp, sp, TWO_PI * static_cast<float>(k) / 48.0f, R);
      // The midpoint depth assigns a segment to one layer as a whole, so segments crossing the
      // edge are not split.
      const float z = 0.5f * (prev.z + p.z);
      if (layer_of(z) == layer) {
        const float d = (z + 1.0f) * 0.5f;
        canvas_line(canvas, LIGHT, prev.x, prev.y, p.x, p.y, (0.9f * d * d + 0.1f) * 0.3f);
      }
      prev = p;
    }
  }
}

void draw_meridians(Canvas& canvas, const OrbitFrame& frame, int layer) {
  const float R = frame.R;
  for (int j = 0; j < 12; ++j) {
    const float theta = TWO_PI * static_cast<float>(j) / 12.0f;
    const float sl = sinf(theta - frame.A), cl = cosf(theta - frame.A);
    OrbitPoint prev = project_on_meridian(frame, -PI / 2.0f, sl, cl, R);
    for (int k = 1; k <= 24; ++k) {
      const float phi = -PI / 2.0f + PI * static_cast<float>(k) / 24.0f;
      const OrbitPoint p = project_on_meridian(frame, phi, sl, cl, R);
      const float z = 0.5f * (prev.z + p.z);
      if (layer_of(z) == layer)
        canvas_line(canvas, LIGHT, prev.x, prev.y, p.x, p.y, shade_alpha(z) * 0.22f);
      prev = p;
    }
  }
}

void draw_spokes(Canvas& canvas, const ControlState& controls, const OrbitFrame& frame, int layer,
                 float brightness, float head_angle) {
  const float R = frame.R;
  const float c = frame.c;
  const float s = frame.s;
  const float A = frame.A;
  const float flash = controls.game.flash;
  const float jitter = controls.params.values[PARAM_JITTER];
  // Half-width of the lit stretch around the play head, in radians. Spokes are 0.039 apart, so the
  // minimum of 0.12 keeps about three lit on each side even with no scatter.
  const float window = fmaxf(PI * controls.params.values[PARAM_SCATTER], 0.12f);
  const uint32_t bright = controls.snapshot.frozen ? 0xB9D4F8u : 0xEBEEE8u;
  // Logarithmic position of the size: 5 gives 0, about 71 gives 0.5 and 1000 gives 1. The next
  // line also turns a NaN, or the minus infinity of a zero size, into 0.
  float size_pos = logf(controls.params.values[PARAM_SIZE] / 5.0f) / logf(200.0f);
  size_pos = size_pos > 0.0f ? (size_pos < 1.0f ? size_pos : 1.0f) : 0.0f;
  const float size_gain = 0.7f + 0.35f * size_pos;
  const float amp_gain = 1.2f * brightness + 0.5f;
  for (int i = 0; i < 160; ++i) {
    // Drawn before the depth test: each layer advances the generator by 160
    // whatever the globe's turn, so a frame always takes 320 numbers.
    const float r = next_jitter();
    const float theta = TWO_PI * static_cast<float>(i) / 160.0f;
    const float X = sinf(theta - A);
    const float Z = cosf(theta - A);
    const float z = c * Z;
    if (layer_of(z) != layer) continue;
    // Peaks come from user files; keep a broken one from throwing the spoke off screen.
    float amp = controls.sound.overview[4 * i];
    // Spoke i uses overview entry 4 * i, so the last index read is 636. The order of the tests
    // sends NaN to 0.
    amp = amp > 0.0f ? (amp < 1.0f ? amp : 1.0f) : 0.0f;
    // Shortest angle between spoke and play head, across the wrap: theta 0.1 and head 6.2 give
    // 3.325 after the modulo and 0.183 after taking off pi, not 6.1.
    float delta = fmodf(theta - head_angle + 3.0f * PI, TWO_PI);
    if (delta < 0.0f) delta += TWO_PI;
    delta = fabsf(delta - PI);
    const float ext = size_gain * (0.03f + 0.16f * amp * amp_gain + 0.08f * flash);
    const float jit = 0.05f * jitter * r;
    const float kz = 1.0f + 0.1f * z;
    const float k_in = R * (1.0f - 0.35f * ext + jit) * kz;
    const float k_out = R * (1.0f + ext + jit) * kz;
    // orbit_project written out for the equator, where Y is 0; a change to the projection has to
    // be made here too.
    const float x0 = ORBIT_CX + k_in * X, y0 = ORBIT_CY + k_in * s * Z;
    const float x1 = ORBIT_CX + k_out * X, y1 = ORBIT_CY + k_out * s * Z;
    const float alpha = shade_alpha(z);
    if (delta < window)
      canvas_thick_line(canvas, x0, y0, x1, y1, 1.6f, bright, alpha);
    else
      canvas_line(canvas, 0x9BA09E, x0, y0, x1, y1, alpha * 0.6f);
  }
}

struct ScopeRing {
  int channel;
  uint32_t colour;
  float base;
  float spin_rate;
  float cos_beta;
  float sin_beta;
};

// The last two numbers are cosine and sine of one tilt angle, -0.35 and 1.05 radians here. They
// must stay a matching pair or the ring is no longer a circle.
const ScopeRing SCOPE_RINGS[2] = {
    {0, ORANGE, 1.3f, 0.25f, 0.9393727f, -0.3428978f},
    {1, BLUE, 1.22f, -0.35f, 0.49757108f, 0.8674232f},
};

void draw_scope_rings(Canvas& canvas, const ControlState& controls, const OrbitFrame& frame,
                      int layer) {
  const float R = frame.R;
  const float t = controls.ui_time;
  for (const ScopeRing& ring : SCOPE_RINGS) {
    const float spin = ring.spin_rate * t;
    OrbitPoint first{};
    OrbitPoint prev{};
    for (int k = 0; k <= 128; ++k) {
      OrbitPoint p;
      if (k == 128) {
        // Reusing the first point closes the ring without a step, since a fresh sample here could
        // differ from the one at k = 0. It also keeps the highest sample index at 2046.
        p = first;
      } else {
        const float a = spin + TWO_PI * static_cast<float>(k) / 128.0f;
        const float v = clamp_unit(controls.snapshot.scope_frames[1792 + 2 * k][ring.channel]);
        const float sa = sinf(a);
        p = orbit_project(frame, cosf(a), ring.sin_beta * sa, ring.cos_beta * sa,
                          R * (ring.base + 0.16f * v));
      }
      if (k == 0) {
        first = p;
      } else {
        const float z = 0.5f * (prev.z + p.z);
        const float dx = p.x - prev.x, dy = p.y - prev.y;
        if (layer_of(z) == layer && sqrtf(dx * dx + dy * dy) > 0.001f)
          canvas_thick_line(canvas, prev.x, prev.y, p.x, p.y, 1.4f, ring.colour,
                            shade_alpha(z) * 0.9f);
      }
      prev = p;
    }
  }
}

void draw_nodes(Canvas& canvas, const ControlState& controls, const OrbitFrame& frame, int layer) {
  const float pulse = 5.0f + 1.2f * sinf(8.0f * controls.ui_time);
  for (const OrbitNode& node : controls.game.nodes) {
    if (!node.alive) continue;
    const OrbitPoint p = orbit_project_lat_lon(frame, 0.0f, node.angle, 1.04f * frame.R);
    if (layer_of(p.z) != layer) continue;
    const float a = shade_alpha(p.z);
    const float rho = (1.0f + 0.35f * p.z) * pulse;
    canvas_circle(canvas, p.x, p.y, rho, node.colour, a);
    canvas_circle(canvas, p.x, p.y, rho - 0.7f, node.colour, 0.6f * a);
    canvas_disc(canvas, 0xFFFFFF, p.x, p.y, p.z + 2.2f, a);
  }
}

void draw_grains(Canvas& canvas, const ControlState& controls, const OrbitFrame& frame, int layer) {
  const EngineSnapshot& snap = controls.snapshot;
  const bool field = controls.vis == VIS_FIELD;
  const float spread = field ? 0.045f : 0.022f;
  int count = snap.grain_count;
  count = count < 0 ? 0 : (count > 64 ? 64 : count);
  for (int g = 0; g < count; ++g) {
    const GrainSnapshot& grain = snap.grains[g];
    const float lvl = fminf(3.2f * grain.level, 1.0f);
    float phi = grain.pitch * spread;
    // Stops at 1.25 radians, about 72 degrees, short of the poles. A pitch of 12 sits at 31
    // degrees in the field view and 15 in the others.
    phi = phi > -1.25f ? (phi < 1.25f ? phi : 1.25f) : -1.25f;
    uint32_t colour = grain.pan >= 0.0f ? GREEN : BLUE;
    if (grain.burst) colour = ORANGE;
    // Louder grains float higher, from 1.08 to 1.14 radii, and the 0.02 up or down keeps grains of
    // equal level but opposite pan apart.
    const float K = frame.R * (1.08f + 0.06f * lvl + (grain.pan >= 0.0f ? 0.02f : -0.02f));
    const float theta = TWO_PI * grain.position;
    const float sweep = TWO_PI * grain.span;
    // The trail runs from theta - sweep up to the grain itself, and its six segments are tested
    // for depth one by one. It has to come before the grain's own depth test, whose continue would
    // otherwise drop a trail lying partly in the other layer.
    if (field && fabsf(sweep) > 0.01f) {
      const float trail_alpha = 0.5f * lvl + 0.25f;
      const float cp = cosf(phi), sp = sinf(phi);
      OrbitPoint prev = project_on_latitude(frame, cp, sp, theta - sweep, K);
      for (int j = 1; j <= 6; ++j) {
        const OrbitPoint p =
            project_on_latitude(frame, cp, sp, theta - sweep + sweep * static_cast<float>(j) / 6.0f, K);
        const float z = 0.5f * (prev.z + p.z);
        if (layer_of(z) == layer) {
          const float d = (z + 1.0f) * 0.5f;
          canvas_thick_line(canvas, prev.x, prev.y, p.x, p.y, 1.5f, colour,
                            trail_alpha * (0.9f * d * d + 0.1f));
        }
        prev = p;
      }
    }
    const OrbitPoint p = orbit_project_lat_lon(frame, phi, theta, K);
    if (layer_of(p.z) != layer) continue;
    const float d = (p.z + 1.0f) * 0.5f;
    canvas_disc(canvas, colour, p.x, p.y, 0.7f * (p.z + 1.0f) + 1.6f,
                (0.75f * lvl + 0.25f) * (0.9f * d * d + 0.1f));
  }
}

// Additive orange glow: brightens whatever is under it instead of covering it.
void draw_glow(Canvas& canvas, float cx, float cy, float rho) {
  // Converting NaN or infinity to int is undefined, so this comes before the bounds are worked
  // out.
  if (!std::isfinite(cx) || !std::isfinite(cy)) return;
  int x0 = static_cast<int>(floorf(cx - rho));
  int x1 = static_cast<int>(ceilf(cx + rho));
  int y0 = static_cast<int>(floorf(cy - rho));
  int y1 = static_cast<int>(ceilf(cy + rho));
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > canvas.width - 1) x1 = canvas.width - 1;
  if (y1 > canvas.height - 1) y1 = canvas.height - 1;
  uint32_t* const pixels = canvas.pixels;
  const int32_t stride = canvas.width;
  for (int y = y0; y <= y1; ++y) {
    const float dy = static_cast<float>(y) - cy;
    for (int x = x0; x <= x1; ++x) {
      const float dx = static_cast<float>(x) - cx;
      const float g = 1.0f - sqrtf(dx * dx + dy * dy) / rho;
      if (!(g > 0.0f)) continue;
      // Weight in 256ths with a quadratic falloff: at the centre g = 1 gives 128, which adds 112
      // red, 45 green and 21 blue.
      const uint32_t w = static_cast<uint32_t>(0.5f * g * g * 256.0f);
      uint32_t& px = pixels[y * stride + x];
      uint32_t r = ((px >> 16) & 0xFFu) + ((224u * w) >> 8);
      uint32_t gr = ((px >> 8) & 0xFFu) + ((90u * w) >> 8);
      uint32_t b = (px & 0xFFu) + ((43u * w) >> 8);
      r = r > 255u ? 255u : r;
      gr = gr > 255u ? 255u : gr;
      b = b > 255u ? 255u : b;
      px = 0xFF000000u | (r << 16) | (gr << 8) | b;
    }
  }
}
}  // namespace

uint32_t orbit_jitter_state() { return jitter_state; }
// Seeding with a value saved from orbit_jitter_state repeats the same jitter. 0 must not be used:
// the shifts keep it at 0 and each number comes out as -0.5.
void orbit_jitter_seed(uint32_t state) { jitter_state = state; }

OrbitFrame orbit_frame_compute(const ControlState& controls) {
  const float t = controls.ui_time;
  const float tilt = 0.42f + 0.07f * sinf(0.45f * t);
  OrbitFrame frame;
  // Brightness is 0.12 in silence and reaches 1 at an output level of 0.275.
  frame.b = fminf(3.2f * controls.snapshot.out_level + 0.12f, 1.0f);
  frame.c = cosf(tilt);
  frame.s = sinf(tilt);
  // The turn follows the play head, so the head stays near the front and only sways by 0.06
  // radians.
  frame.A = TWO_PI * controls.snapshot.play_head + 0.06f * sinf(0.31f * t);
  frame.R = 90.52f * (1.0f + 0.05f * controls.game.flash);
  return frame;
}

// Tilts the point about the horizontal axis, then scales it by up to 10 percent with depth, nearer
// being larger. The front of the equator (Y = 0, Z = 1) gives z = c and lands below the centre by
// K * (1 + 0.1 * c) * s, because screen y grows downward.
OrbitPoint orbit_project(const OrbitFrame& frame, float X, float Y, float Z, float K) {
  const float z = frame.c * Z + frame.s * Y;
  const float kk = K * (1.0f + 0.1f * z);
  return {ORBIT_CX + kk * X, ORBIT_CY - kk * (frame.c * Y - frame.s * Z), z};
}

OrbitPoint orbit_project_lat_lon(const OrbitFrame& frame, float latitude, float longitude, float K) {
  const float cp = cosf(latitude);
  const float lon = longitude - frame.A;
  return orbit_project(frame, cp * sinf(lon), sinf(latitude), cp * cosf(lon), K);
}

void draw_spectrum_ring(Canvas& canvas, const ControlState& controls, float brightness) {
  const bool wide = controls.vis == VIS_SPECTRUM;
  const int n = wide ? 96 : 64;
  const float scale = wide ? 26.0f : 14.0f;
  const float thickness = wide ? 1.6f : 2.0f;
  const float* bands = spectrum_bands();
  const float reach = 0.8f * brightness + 0.6f;
  const float base = 2.0f + 6.0f * controls.game.flash + RING_RADIUS;
  for (int i = 0; i < n; ++i) {
    const float f = static_cast<float>(i) / static_cast<float>(n);
    const uint32_t colour = f < 0.2f ? ORANGE : f < 0.44f ? BLUE : f < 0.72f ? GREEN : LIGHT;
    const float v = bands[(SPECTRUM_BAND_COUNT * i) / n];
    const float r_out = scale * v * reach + base;
    const float g = TWO_PI * f - 2.670354f;
    const float cg = cosf(g), sg = sinf(g);
    canvas_thick_line(canvas, ORBIT_CX + RING_RADIUS * cg, ORBIT_CY + RING_RADIUS * sg,
                      ORBIT_CX + r_out * cg, ORBIT_CY + r_out * sg, thickness, colour, 0.85f);
  }
}

void draw_orbit_needle(Canvas& canvas, const OrbitFrame& frame, float head_angle, float flash) {
  const float sl = sinf(head_angle - frame.A), cl = cosf(head_angle - frame.A);
  OrbitPoint prev = project_on_meridian(frame, -1.15f, sl, cl, frame.R);
  for (int j = 1; j <= 16; ++j) {
    const OrbitPoint p =
        project_on_meridian(frame, -1.15f + 2.3f * static_cast<float>(j) / 16.0f, sl, cl, frame.R);
    const float dx = p.x - prev.x, dy = p.y - prev.y;
    if (sqrtf(dx * dx + dy * dy) > 0.001f)
      canvas_thick_line(canvas, prev.x, prev.y, p.x, p.y, 2.0f, ORANGE, 0.85f);
    prev = p;
  }
  const OrbitPoint head = orbit_project_lat_lon(frame, 0.0f, head_angle, frame.R);
  // The glow goes under the head disc, since it adds to the pixels and would otherwise brighten
  // the disc too.
  draw_glow(canvas, head.x, head.y, fmaxf(8.0f * flash + 10.0f, 0.5f));
  canvas_disc(canvas, 0xFF6A36, head.x, head.y, 3.0f * flash + 3.8f, 1.0f);
}

void draw_orbit_layer(Canvas& canvas, const ControlState& controls, const OrbitFrame& frame,
                      int layer, float brightness, float head_angle) {
  draw_latitude_rings(canvas, frame, layer);
  draw_meridians(canvas, frame, layer);
  draw_spokes(canvas, controls, frame, layer, brightness, head_angle);
  if (controls.vis == VIS_ORBIT_SCOPE) draw_scope_rings(canvas, controls, frame, layer);
  draw_nodes(canvas, controls, frame, layer);
  draw_grains(canvas, controls, frame, layer);
  // The needle stays in front even when the play head is behind the globe.
  if (layer == 1) draw_orbit_needle(canvas, frame, head_angle, controls.game.flash);
}

void draw_orbit_scene(Canvas& canvas, const ControlState& controls) {
  const OrbitFrame frame = orbit_frame_compute(controls);
  const float head_angle = TWO_PI * controls.snapshot.play_head;
  if (controls.vis != VIS_FIELD) draw_spectrum_ring(canvas, controls, frame.b);
  draw_orbit_layer(canvas, controls, frame, 0, frame.b, head_angle);
  // Dims the far half, already painted, before the near half goes on top; drawn later it would
  // cover the front as well. Its radius stops just inside the outline.
  canvas_disc(canvas, 0x0E0F10, ORBIT_CX, ORBIT_CY, 0.99f * frame.R, 0.62f);
  canvas_circle(canvas, ORBIT_CX, ORBIT_CY, frame.R, LIGHT, 0.18f);
  draw_orbit_layer(canvas, controls, frame, 1, frame.b, head_angle);
}
