/*
 * Holds the parameter ranges, scenes and labels as constant tables and converts between values and
 * positions. param_defaults writes every entry of a ParamSet, while apply_scene overwrites only
 * those its scene sets, so a set needs its defaults first. param_position and param_from_position
 * undo each other and read the same limits, so a changed range in PARAM_INFO shifts both.
 */
#include "sources/params.h"

#include <cmath>

// Each row is name, minimum, maximum, default, 1 for a logarithmic scale, colour. Rows stand in
// parameter index order, which ParamSet values and the scene columns share. A logarithmic row
// needs a minimum above 0.
const ParamInfo PARAM_INFO[PARAM_COUNT] = {
    {"SIZE", 5.0f, 1000.0f, 380.0f, 1, 0x3B7DD8},
    {"DENSITY", 1.0f, 100.0f, 28.0f, 1, 0x6B7075},
    {"SCATTER", 0.0f, 1.0f, 0.45f, 0, 0xD8DAD3},
    {"PITCH", -24.0f, 24.0f, 0.0f, 0, 0xE05A2B},
    {"SPEED", 0.0f, 2.5f, 0.25f, 0, 0x3B7DD8},
    {"JITTER", 0.0f, 1.0f, 0.28f, 0, 0x6B7075},
    {"DRIFT", 0.0f, 1.0f, 0.4f, 0, 0xD8DAD3},
    {"PHASE", 0.0f, 1.0f, 0.0f, 0, 0xE05A2B},
    {"DECAY", 0.1f, 1.0f, 0.68f, 0, 0x3B7DD8},
    {"DIFFUSE", 0.0f, 1.0f, 0.74f, 0, 0x6B7075},
    {"SHIMMER", 0.0f, 1.0f, 0.45f, 0, 0xD8DAD3},
    {"WIDTH", 0.0f, 1.0f, 0.85f, 0, 0xE05A2B},
    {"DRIVE", 0.0f, 1.0f, 0.32f, 0, 0x3B7DD8},
    {"32-BIT", 0.0f, 1.0f, 0.35f, 0, 0x6B7075},
    {"FILTER", 0.05f, 1.0f, 0.65f, 0, 0xD8DAD3},
    {"RESO", 0.0f, 1.0f, 0.25f, 0, 0xE05A2B},
    {"TONE", -1.0f, 1.0f, 0.0f, 0, 0x3B7DD8},
    {"REVERB", 0.0f, 1.0f, 0.55f, 0, 0x2DA866},
    {"ECHO", 0.0f, 1.0f, 0.3f, 0, 0xD8DAD3},
};

// Marks a column the scene leaves alone. SCENE_KEEP has to lie above every real setting, since
// apply_scene copies only what is smaller.
constexpr float K = SCENE_KEEP;

// Columns: SIZE DENSITY SCATTER PITCH | SPEED JITTER DRIFT PHASE |
// DECAY DIFFUSE SHIMMER WIDTH | DRIVE 32-BIT FILTER RESO | TONE REVERB ECHO
const ScenePreset SCENE_PRESETS[SCENE_COUNT] = {
    {{380, 28, 0.25f, 0, 0.25f, 0.28f, 0.3f, K, 0.7f, 0.74f, 0.3f, 0.9f, 0.2f, 0.15f, 0.8f, 0.15f, K, K, K}},
    {{18, 14, 0.95f, 0, 0.6f, 0.7f, 0.4f, K, 0.55f, 0.85f, 0.2f, 1.0f, 0.1f, 0.45f, 0.95f, 0.2f, K, K, K}},
    {{220, 16, 0.12f, 0, 0.45f, 0.1f, 0.6f, K, 0.45f, 0.5f, 0.05f, 0.45f, 0.55f, 0.3f, 0.55f, 0.2f, K, K, K}},
    {{620, 18, 0.3f, 0, 0.15f, 0.2f, 0.55f, K, 0.85f, 0.8f, 0.6f, 0.8f, 0.2f, 0.1f, 0.85f, 0.2f, K, K, K}},
    {{90, 8, 0.4f, 0, 1.0f, 0.35f, 0.3f, K, 0.45f, 0.6f, 0.1f, 0.6f, 0.35f, 0.35f, 0.7f, 0.45f, K, K, K}},
    {{450, 22, 0.12f, -12, 0.08f, 0.25f, 0.8f, K, 0.8f, 0.75f, 0.35f, 0.85f, 0.25f, 0.2f, 0.65f, 0.25f, K, K, K}},
};

const char* const SCENE_NAMES[SCENE_COUNT] = {"CLOUD", "DUST", "TAPE", "BLOOM", "PULSE", "DRIFT"};
const char* const TAB_NAMES[TAB_COUNT] = {"GRAIN", "MOTION", "SPACE", "COLOUR", "MIX"};
namespace {
// SHIMMER sits on two tabs: SPACE, and MIX beside the other stick parameters,
// so a pad without sticks reaches all four.
const int TAB_PARAMS[TAB_COUNT][TAB_KNOBS] = {
    {PARAM_SIZE, PARAM_DENSITY, PARAM_SCATTER, PARAM_PITCH},
    {PARAM_SPEED, PARAM_JITTER, PARAM_DRIFT, PARAM_PHASE},
    {PARAM_DECAY, PARAM_DIFFUSE, PARAM_SHIMMER, PARAM_WIDTH},
    {PARAM_DRIVE, PARAM_BITS, PARAM_FILTER, PARAM_RESO},
    {PARAM_TONE, PARAM_REVERB, PARAM_ECHO, PARAM_SHIMMER},
};
}  // namespace

const char* const KEY_LABELS[BANK_SOUND_COUNT] = {
    "F MAJ9", "D MIN9", "C MAJ9", "A MIN11", "A MIN PENT", "D MIN", "A MAJ",
    "D DRONE", "D PENT", "INHARMONIC", "NOISE", "E MAJ9", "D DORIAN", "A MAJ",
};

void param_defaults(ParamSet& params) {
  for (int i = 0; i < PARAM_COUNT; ++i) params.values[i] = PARAM_INFO[i].default_value;
}

// Neither index is checked, so the caller keeps both inside the table. Tab 2, knob 2 and tab 4,
// knob 3 both give PARAM_SHIMMER.
int tab_param(int tab, int knob) { return TAB_PARAMS[tab][knob]; }

void apply_scene(ParamSet& params, int scene) {
  // An unknown scene changes nothing.
  if (scene < 0 || scene >= SCENE_COUNT) return;
  const ScenePreset& row = SCENE_PRESETS[scene];
  for (int i = 0; i < PARAM_COUNT; ++i) {
    // Scene 5 sets PITCH to -12 but keeps the current PHASE, TONE, REVERB and ECHO.
    if (row.values[i] < SCENE_KEEP) params.values[i] = row.values[i];
  }
}

// SIZE and DENSITY sit on a logarithmic scale; chosen by index as the table's
// log column agrees.
float param_position(int p, float v) {
  const ParamInfo& info = PARAM_INFO[p];
  if (p == PARAM_SIZE || p == PARAM_DENSITY) {
    // Equal ratios take equal travel: SIZE 70.7 is 14.14 times its minimum, the square root of the
    // full ratio 200, so it sits at 0.5.
    return logf(v / info.min) / logf(info.max / info.min);
  }
  return (v - info.min) / (info.max - info.min);
}

float param_from_position(int p, float t) {
  const ParamInfo& info = PARAM_INFO[p];
  if (p == PARAM_SIZE || p == PARAM_DENSITY) {
    // DENSITY at t = 0.5 gives 1 * 100^0.5 = 10, not the 50.5 of a linear scale.
    return info.min * powf(info.max / info.min, t);
  }
  // t is not clamped: outside 0 to 1 the value leaves the parameter's range.
  return info.min + (info.max - info.min) * t;
}
