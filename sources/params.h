/*
 * Fixes how many parameters, scenes, tabs and bank sounds there are, and declares the tables sized
 * by those counts. A ParamIndex value is a parameter's position in the values of both ParamSet and
 * ScenePreset, so reordering the enumerators changes what existing initialisers mean. PARAM_COUNT
 * is written by hand and must grow with the enum.
 */
#pragma once
#include <cstdint>

constexpr int PARAM_COUNT = 19;
constexpr int SCENE_COUNT = 6;
constexpr int TAB_COUNT = 5;
constexpr int TAB_KNOBS = 4;
constexpr int TAB_MIX = 4;  // the stick parameters, for pads without sticks
// The sample browser lists these first, so cursor 14 is user_wav_names[0].
constexpr int BANK_SOUND_COUNT = 14;

enum ParamIndex {
  PARAM_SIZE = 0, PARAM_DENSITY, PARAM_SCATTER, PARAM_PITCH,
  PARAM_SPEED, PARAM_JITTER, PARAM_DRIFT, PARAM_PHASE,
  PARAM_DECAY, PARAM_DIFFUSE, PARAM_SHIMMER, PARAM_WIDTH,
  PARAM_DRIVE, PARAM_BITS, PARAM_FILTER, PARAM_RESO,
  PARAM_TONE, PARAM_REVERB, PARAM_ECHO,
};

enum SceneIndex { SCENE_CLOUD = 0, SCENE_DUST, SCENE_TAPE, SCENE_BLOOM, SCENE_PULSE, SCENE_DRIFT };

struct ParamSet {
  float values[PARAM_COUNT];
};

struct ParamInfo {
  const char* name;
  float min;
  float max;
  float default_value;
  int32_t log;
  uint32_t colour;
};

// An initialiser that stops short leaves zeros, which are below SCENE_KEEP and so count as real
// values.
struct ScenePreset {
  float values[PARAM_COUNT];  // >= SCENE_KEEP leaves the parameter alone
};

constexpr float SCENE_KEEP = 1e30f;

extern const ParamInfo PARAM_INFO[PARAM_COUNT];
extern const ScenePreset SCENE_PRESETS[SCENE_COUNT];
extern const char* const SCENE_NAMES[SCENE_COUNT];
extern const char* const TAB_NAMES[TAB_COUNT];
extern const char* const KEY_LABELS[BANK_SOUND_COUNT];

void param_defaults(ParamSet& params);
// The parameter under knob k (0..3) of tab t (0..4).
int tab_param(int tab, int knob);
void apply_scene(ParamSet& params, int scene);
float param_position(int p, float v);
float param_from_position(int p, float t);
