#pragma once
#include <cstdint>

#include "controls/input.h"

struct Settings {
  int32_t fullscreen;
  int32_t fps;
  int32_t buffer;
  int32_t cues;  // level of the interface sounds in percent, 0 ... 100
  JoyMap joy;
};

Settings settings_defaults();
Settings load_settings(const char* path);

// The engine's cue_level for a cues percent: exactly 1 at 100, 0 at 0.
float cue_level_from_percent(int32_t percent);
