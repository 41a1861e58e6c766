#include "controls/presets.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "controls/control_state.h"
#include "controls/state_file.h"
#include "controls/undo.h"
#include "engine/engine_state.h"
#include "sources/bank_table.h"
#include "controls/sample_library.h"
#include "sources/palette.h"

namespace {
constexpr int PATH_CAPACITY = DATA_DIR_CAPACITY + 32;
constexpr uint32_t SAVED_COLOUR = PALETTE_GREEN;
constexpr uint32_t RECALLED_COLOUR = PALETTE_BLUE;
constexpr uint32_t EMPTY_COLOUR = 0x6B7075;

// A slot's file as load_state leaves it in a state of start values: what r5vk2-render makes
// of it too, so keys a hand left out recall as the render plays them. Main thread only.
ControlState slot_state;
char slot_sample[SAMPLE_NAME_CAPACITY];

bool slot_path(const char* data_dir, int slot, char* out, size_t capacity) {
  const int n = snprintf(out, capacity, "%s/presets/%d.cfg", data_dir, slot);
  return n > 0 && static_cast<size_t>(n) < capacity;
}

// 0 when the slot holds a readable file, now in slot_state and slot_sample.
int read_slot(const char* data_dir, int slot) {
  char path[PATH_CAPACITY];
  if (!slot_path(data_dir, slot, path, sizeof path)) return -1;
  control_state_reset(slot_state, data_dir, nullptr);
  return load_state(slot_state, path, slot_sample, sizeof slot_sample);
}

// The slot's sound, unless it is the one playing already (a recall then plays on without a
// crossfade); false when it cannot be loaded.
bool recall_sound(ControlState& controls, int bank, const char* sample) {
  const bool loaded = controls.sound.name[0] != '\0';
  if (sample[0]) {
    if (loaded && controls.sound.is_user_wav && strcmp(controls.sound.path, sample) == 0)
      return true;
    return sample_library_load_remembered(controls, sample) == 0;
  }
  if (loaded && !controls.sound.is_user_wav && controls.preset == bank) return true;
  return sample_library_load_bank(controls, bank) == 0;
}

void post(ControlState& controls, const char* format, int slot, uint32_t colour) {
  char text[48];  // formatted into at most 47 characters
  snprintf(text, sizeof text, format, slot);
  show_status(controls.status, text, colour);
}

void move_cursor(ControlState& controls, int direction) {
  int cursor = controls.presets.cursor + direction;
  if (cursor < 0) cursor = 0;
  if (cursor >= PRESET_SLOTS) cursor = PRESET_SLOTS - 1;
  controls.presets.cursor = cursor;
  controls.presets.confirm = 0;
  controls.cue_counts[CUE_CLICK] += 1;
}
}  // namespace

int preset_save(ControlState& controls, int slot) {
  if (slot < 1 || slot > PRESET_SLOTS) return -1;
  char path[PATH_CAPACITY];
  char text[4096];
  const int n = format_preset(controls, slot, text, sizeof text);
  bool ok = n > 0 && slot_path(controls.data_dir, slot, path, sizeof path);
  if (ok) {
    char* slash = strrchr(path, '/');
    *slash = '\0';
    ok = mkdir(path, 0755) == 0 || errno == EEXIST;
    *slash = '/';
  }
  ok = ok && state_file_write(path, text, static_cast<size_t>(n)) == 0;
  if (!ok) {
    post(controls, "PRESET %d: SAVE FAILED", slot, STATUS_ALERT_COLOUR);
    return -1;
  }
  controls.cue_counts[CUE_CLICK] += 1;
  post(controls, "PRESET %d SAVED", slot, SAVED_COLOUR);
  if (controls.presets.open) presets_overlay_read(controls);
  return 0;
}

int preset_recall(ControlState& controls, int slot) {
  if (slot < 1 || slot > PRESET_SLOTS) return PRESET_EMPTY;
  if (read_slot(controls.data_dir, slot) != 0) {
    post(controls, "PRESET %d IS EMPTY", slot, EMPTY_COLOUR);
    return PRESET_EMPTY;
  }
  undo_remember_recall(controls, slot);
  controls.scene = slot_state.scene;
  controls.latch = slot_state.latch;
  controls.params = slot_state.params;
  controls.cue_counts[CUE_DROP] += 1;
  if (!recall_sound(controls, slot_state.preset, slot_sample)) {
    post(controls, "PRESET %d: SOUND MISSING", slot, STATUS_ALERT_COLOUR);
    return PRESET_SOUND_MISSING;
  }
  post(controls, "PRESET %d", slot, RECALLED_COLOUR);
  return PRESET_RECALLED;
}

void presets_remove_temporaries(const char* data_dir) {
  for (int slot = 1; slot <= PRESET_SLOTS; ++slot) {
    char path[PATH_CAPACITY];
    if (slot_path(data_dir, slot, path, sizeof path)) state_file_remove_temporaries(path);
  }
}

void presets_overlay_read(ControlState& controls) {
  for (int i = 0; i < PRESET_SLOTS; ++i) {
    PresetSlot& row = controls.presets.slots[i];
    memset(&row, 0, sizeof row);
    if (read_slot(controls.data_dir, i + 1) != 0) continue;
    row.used = 1;
    row.scene = slot_state.scene;
    if (slot_sample[0]) {
      // A user WAV by its file name, as the browser shows it, without the folders.
      const char* slash = strrchr(slot_sample, '/');
      const char* name = slash ? slash + 1 : slot_sample;
      const size_t n = strnlen(name, sizeof row.sound - 1);
      memcpy(row.sound, name, n);
      row.sound[n] = '\0';
    } else {
      bank_display_name(row.sound, sizeof row.sound, slot_state.preset);
    }
  }
}

void presets_overlay_toggle(ControlState& controls) {
  controls.cue_counts[CUE_CLICK] += 1;
  if (controls.presets.open) {
    controls.presets.open = 0;
    return;
  }
  controls.presets.open = 1;
  controls.help.open = 0;
  controls.browser.open = 0;
  controls.presets.confirm = 0;
  presets_overlay_read(controls);
}

void presets_overlay_button(ControlState& controls, int button) {
  const int slot = controls.presets.cursor + 1;
  switch (button) {
    case BUTTON_UP: move_cursor(controls, -1); return;
    case BUTTON_DOWN: move_cursor(controls, 1); return;
    case BUTTON_A:
      controls.presets.confirm = 0;
      preset_recall(controls, slot);
      return;
    case BUTTON_X:
      // Overwriting a slot in use takes a second X, so a sound kept is not lost to a slip.
      if (controls.presets.slots[slot - 1].used && controls.presets.confirm != slot) {
        controls.presets.confirm = slot;
        controls.cue_counts[CUE_CLICK] += 1;
        post(controls, "X AGAIN: OVERWRITE PRESET %d", slot, STATUS_ALERT_COLOUR);
        return;
      }
      controls.presets.confirm = 0;
      preset_save(controls, slot);
      return;
    case BUTTON_B: presets_overlay_toggle(controls); return;
    default: controls.presets.confirm = 0; return;
  }
}
