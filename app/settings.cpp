#include "app/settings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sources/regular_file.h"

namespace {

struct SettingsKey {
  const char* key;
  int32_t Settings::*field;
};

const SettingsKey VALUE_KEYS[] = {
    {"fullscreen", &Settings::fullscreen},
    {"fps", &Settings::fps},
    {"buffer", &Settings::buffer},
    {"cues", &Settings::cues},
};

// Logical button order: A B X Y L1 R1 L2 R2 START SELECT UP DOWN LEFT RIGHT.
const char* const BUTTON_KEYS[14] = {
    "joy_a", "joy_b", "joy_x", "joy_y", "joy_l1", "joy_r1", "joy_l2",
    "joy_r2", "joy_start", "joy_select", "joy_up", "joy_down", "joy_left", "joy_right",
};
const char* const AXIS_KEYS[4] = {"joy_lx", "joy_ly", "joy_rx", "joy_ry"};

const int32_t DEFAULT_BUTTONS[14] = {1, 0, 2, 3, 4, 5, 6, 7, 13, 12, 8, 9, 10, 11};
const int32_t DEFAULT_AXES[4] = {0, 1, 2, 3};

constexpr size_t SETTINGS_CAPACITY = 64 * 1024;

int32_t clamp_int(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A decimal integer with optional sign, as %d reads it, but a value past the range of
// int32 stops at its end instead of wrapping. False when no digit follows.
bool parse_value(const char* text, int32_t& value) {
  char* end = nullptr;
  const long long v = strtoll(text, &end, 10);  // saturates on overflow
  if (end == text) return false;
  value = v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
  return true;
}

void apply_key(Settings& s, const char* key, int32_t value) {
  for (const SettingsKey& k : VALUE_KEYS) {
    if (strcmp(key, k.key) == 0) {
      s.*k.field = value;
      return;
    }
  }
  for (int i = 0; i < 14; ++i) {
    if (strcmp(key, BUTTON_KEYS[i]) == 0) {
      s.joy.button[i] = value;
      return;
    }
  }
  for (int i = 0; i < 4; ++i) {
    if (strcmp(key, AXIS_KEYS[i]) == 0) {
      s.joy.axis[i] = value;
      return;
    }
  }
}

}  // namespace

Settings settings_defaults() {
  Settings s{};
  s.fullscreen = 1;
  s.fps = 30;
  s.buffer = 1024;
  s.cues = 100;
  memcpy(s.joy.button, DEFAULT_BUTTONS, sizeof DEFAULT_BUTTONS);
  memcpy(s.joy.axis, DEFAULT_AXES, sizeof DEFAULT_AXES);
  return s;
}

Settings load_settings(const char* path) {
  Settings s = settings_defaults();
  // Anything past the cap is left unread, as if the file ended there.
  static char text[SETTINGS_CAPACITY];
  const long length = regular_file_read(path, text, sizeof text);
  if (length < 0) return s;
  // A line longer than the buffer arrives in pieces; each piece is read as a line.
  char line[256];
  size_t at = 0;
  while (text_next_line(text, static_cast<size_t>(length), at, line, sizeof line)) {
    if (line[0] == '#') continue;
    char key[64];
    int number_at = -1;
    if (sscanf(line, " %63[^= ] = %n", key, &number_at) != 1 || number_at < 0) continue;
    int32_t value = 0;
    if (!parse_value(line + number_at, value)) continue;
    apply_key(s, key, value);
  }
  s.fps = clamp_int(s.fps, 20, 120);
  s.buffer = clamp_int(s.buffer, 128, 8192);
  s.cues = clamp_int(s.cues, 0, 100);
  return s;
}

float cue_level_from_percent(int32_t percent) {
  return static_cast<float>(clamp_int(percent, 0, 100)) / 100.0f;
}
