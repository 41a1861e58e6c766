#pragma once
#include <cstdint>

#include "display/canvas.h"

struct ControlState;
struct EngineSnapshot;

void spectrum_window_build();                          // start-up
void spectrum_update(const EngineSnapshot& snapshot);  // frame step 3
// Frame step 5: orbit frame, spectrum ring, back layer, planet, front layer.
void draw_orbit_scene(Canvas& canvas, const ControlState& controls);

constexpr float ORBIT_CX = 320.0f;
constexpr float ORBIT_CY = 188.0f;
constexpr int VIS_ORBIT = 0;
constexpr int VIS_ORBIT_SCOPE = 1;
constexpr int VIS_FIELD = 2;
constexpr int VIS_SPECTRUM = 3;

// The geometry of one frame: rotation A, tilt cosine c and sine s, radius R,
// and the brightness b that follows the output level.
struct OrbitFrame {
  float A;
  float c;
  float s;
  float R;
  float b;
};

// A projected point: screen position and depth (positive is in front).
struct OrbitPoint {
  float x;
  float y;
  float z;
};

OrbitFrame orbit_frame_compute(const ControlState& controls);
// Direction (X right, Y up, Z towards the viewer before tilting) at radius K pixels.
OrbitPoint orbit_project(const OrbitFrame& frame, float X, float Y, float Z, float K);
OrbitPoint orbit_project_lat_lon(const OrbitFrame& frame, float latitude, float longitude,
                                 float K);

// Flat radial bars of the spectrum bands, outside the globe.
void draw_spectrum_ring(Canvas& canvas, const ControlState& controls, float brightness);
// Layer 0: everything behind the picture plane; layer 1: everything in front plus the needle.
void draw_orbit_layer(Canvas& canvas, const ControlState& controls, const OrbitFrame& frame,
                      int layer, float brightness, float head_angle);
// The needle arc, its additive glow and its head (part of layer 1).
void draw_orbit_needle(Canvas& canvas, const OrbitFrame& frame, float head_angle, float flash);

// The spoke jitter generator; the program seeds it once, tests may reseed it.
uint32_t orbit_jitter_state();
void orbit_jitter_seed(uint32_t state);
