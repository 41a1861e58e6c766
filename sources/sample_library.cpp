#include "sources/sample_library.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/control_state.h"
#include "controls/status.h"
#include "display/font.h"
#include "engine/engine_state.h"
#include "sources/bank_table.h"
#include "sources/wav_reader.h"

namespace {
constexpr int PATH_CAPACITY = 1024;
constexpr uint32_t LOADED_COLOUR = 0x2DA866;
constexpr uint32_t FAILURE_COLOUR = 0xE05A2B;

int lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// take1.wav, TAKE1.WAV and Take1.Wav qualify; dot files, take1.wave and ".wav" do not,
// nor a name with a control byte (it would break the state file's lines).
int is_listed_name(const char* name) {
  if (name[0] == '.' || sample_name_has_control_byte(name)) return 0;
  const size_t n = strlen(name);
  if (n < 5) return 0;
  const auto* tail = reinterpret_cast<const unsigned char*>(name + n - 4);
  return tail[0] == '.' && lower(tail[1]) == 'w' && lower(tail[2]) == 'a' && lower(tail[3]) == 'v';
}

int compare_entries(const void* a, const void* b) {
  return sample_name_compare(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

int list_size(const ControlState& controls) { return BANK_SOUND_COUNT + controls.user_wav_count; }

// "BANK: 05 GLASS BELL", "WAV: take-seventy"; a sound cut to its first minute
// says so after its name, which then gives way so the box stays on the screen.
void post_loaded(ControlState& controls, const char* kind) {
  constexpr int SHOWN_CHARACTERS = 47;  // a status box as wide as the screen
  char note[32];
  wav_cut_note(note, sizeof note, controls.current_sample_file_seconds);
  const int kind_length = static_cast<int>(strlen(kind));
  int name_room = 40;
  if (note[0]) {
    name_room = SHOWN_CHARACTERS - kind_length - 2 - static_cast<int>(strlen(note));
    if (name_room < 1) name_room = 1;
  }
  char name[41];
  name_fold(name, name_room + 1 < 41 ? name_room + 1 : 41, controls.current_sample_name);
  char message[80];  // show_status cuts it to 63
  if (note[0]) snprintf(message, sizeof message, "%s%s, %s", kind, name, note);
  else snprintf(message, sizeof message, "%s%s", kind, name);
  show_status(controls.status, message, LOADED_COLOUR);
}

// A path that does not fit would name some other file, so it is not opened.
int report_unfit_path(ControlState& controls) {
  show_status(controls.status, "LOAD FAILED: CANNOT OPEN FILE", FAILURE_COLOUR);
  return -1;
}

int load_bank_sound(ControlState& controls, int index) {
  char path[PATH_CAPACITY];  // the data folder's capacity leaves room for any bank path
  bank_file_path(path, sizeof path, controls.data_dir, index);
  char display[64];
  bank_display_name(display, sizeof display, index);
  return wav_load(controls, path, display, index);
}

// The remembered name comes from a hand-editable file and goes into a path,
// so anything that could leave the samples folder, or that the list would
// never hold, counts as no name.
int is_safe_remembered_name(const char* name) {
  if (!name || !name[0]) return 0;
  if (strchr(name, '/') || sample_name_has_control_byte(name)) return 0;
  return strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

int load_remembered_wav(ControlState& controls, const char* name, const char* extension) {
  char path[PATH_CAPACITY];
  const int written = snprintf(path, sizeof path, "%s/samples/%s%s", controls.data_dir, name, extension);
  if (written < 0 || written >= PATH_CAPACITY) return report_unfit_path(controls);
  return wav_load(controls, path, name, WAV_LEVEL_USER);
}
}  // namespace

int sample_name_has_control_byte(const char* name) {
  for (const auto* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    if (*p < 0x20 || *p == 0x7F) return 1;
  }
  return 0;
}

int sample_name_compare(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  for (size_t i = 0;; ++i) {
    if (!x[i] || !y[i]) return static_cast<int>(x[i]) - static_cast<int>(y[i]);
    const int d = lower(x[i]) - lower(y[i]);
    if (d != 0) return d;
  }
}

void sample_library_free_names(ControlState& controls) {
  for (int i = 0; i < controls.user_wav_count; ++i) {
    free(controls.user_wav_names[i]);
    controls.user_wav_names[i] = nullptr;
  }
  controls.user_wav_count = 0;
}

void sample_library_scan(ControlState& controls) {
  sample_library_free_names(controls);

  char path[PATH_CAPACITY];
  const int written = snprintf(path, sizeof path, "%s/samples", controls.data_dir);
  DIR* dir = written >= 0 && written < PATH_CAPACITY ? opendir(path) : nullptr;
  if (dir) {
    while (controls.user_wav_count < MAX_USER_WAVS) {
      const dirent* entry = readdir(dir);
      if (!entry) break;
      if (!is_listed_name(entry->d_name)) continue;
      char* copy = strdup(entry->d_name);
      if (!copy) break;
      controls.user_wav_names[controls.user_wav_count++] = copy;
    }
    closedir(dir);
    qsort(controls.user_wav_names, static_cast<size_t>(controls.user_wav_count), sizeof(char*),
          compare_entries);
  }

  controls.browser_open = 1;
  if (!controls.sample_is_user_wav) controls.browser_cursor = controls.preset;
  if (controls.browser_cursor >= list_size(controls)) controls.browser_cursor = 0;
  controls.cue_counts[CUE_CLICK] += 1;
}

void sample_library_move_cursor(ControlState& controls, int move) {
  if (!controls.browser_open) return;
  const int n = list_size(controls);
  const int cursor = controls.browser_cursor;
  int next = cursor;
  switch (move) {
    case -1:
      next = cursor > n ? n - 1 : (cursor - 1 > 0 ? cursor - 1 : 0);
      break;
    case 1: {
      const int from = cursor < 0 ? -1 : cursor;
      next = from + 1 < n - 1 ? from + 1 : n - 1;
      break;
    }
    case -10:
      next = cursor < 11 ? 0 : (cursor - 10 < n - 1 ? cursor - 10 : n - 1);
      break;
    case 10:
      next = cursor + 10 >= n ? n - 1 : cursor + 10;
      break;
    default:
      return;
  }
  controls.browser_cursor = next;
  controls.cue_counts[CUE_CLICK] += 1;
}

void sample_library_close(ControlState& controls) {
  controls.browser_open = 0;
  controls.cue_counts[CUE_CLICK] += 1;
}

int sample_library_load_selected(ControlState& controls) {
  const int cursor = controls.browser_cursor;
  // A cursor outside the list names no entry; nothing is read past the arrays.
  if (cursor < 0 || cursor >= list_size(controls)) return -1;

  const char* kind = "BANK: ";
  if (cursor < BANK_SOUND_COUNT) {
    if (load_bank_sound(controls, cursor) != 0) return -1;
    controls.preset = cursor;
    controls.sample_is_user_wav = 0;
  } else {
    const char* name = controls.user_wav_names[cursor - BANK_SOUND_COUNT];
    char path[PATH_CAPACITY];
    const int written = snprintf(path, sizeof path, "%s/samples/%s", controls.data_dir, name);
    if (written < 0 || written >= PATH_CAPACITY) return report_unfit_path(controls);
    // Normally drops the ".wav" extension.
    char display[64];
    size_t n = strnlen(name, sizeof display - 1);
    memcpy(display, name, n);
    if (n > 4) n -= 4;
    display[n] = '\0';
    if (wav_load(controls, path, display, WAV_LEVEL_USER) != 0) return -1;
    controls.sample_is_user_wav = 1;
    kind = "WAV: ";
  }
  // The engine answers a new sound with a grain burst and the drop cue.
  controls.burst_count += 1;
  controls.cue_counts[CUE_DROP] += 1;
  controls.browser_open = 0;
  post_loaded(controls, kind);
  return 0;
}

void sample_library_restore(ControlState& controls, const char* saved_name, int saved_bank) {
  int loaded = 0;
  if (is_safe_remembered_name(saved_name)) {
    loaded = load_remembered_wav(controls, saved_name, ".wav") == 0 ||
             load_remembered_wav(controls, saved_name, ".WAV") == 0;
    if (loaded) controls.sample_is_user_wav = 1;
  }
  if (!loaded) {
    const int index = ((saved_bank % BANK_SOUND_COUNT) + BANK_SOUND_COUNT) % BANK_SOUND_COUNT;
    if (load_bank_sound(controls, index) == 0) {
      controls.preset = index;
      controls.sample_is_user_wav = 0;
    }
  }
  // Whatever the loads posted stays hidden when the main screen comes up.
  controls.status.timer = 0.0f;
}
