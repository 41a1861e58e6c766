#include "controls/sample_library.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls/control_state.h"
#include "controls/status.h"
#include "sources/text_fold.h"
#include "engine/engine_state.h"
#include "sources/bank.h"
#include "sources/bank_table.h"
#include "sources/sample_scan.h"
#include "controls/sound_load.h"

namespace {
constexpr int PATH_CAPACITY = 1024;
constexpr uint32_t LOADED_COLOUR = 0x2DA866;
constexpr uint32_t FAILURE_COLOUR = 0xE05A2B;

// Lists `folder` (below samples/) into the browser in one pass; -1 when it cannot be opened.
int list_folder(ControlState& controls, const char* folder) {
  sample_library_free_names(controls);
  return sample_scan_folder(controls.data_dir, folder, controls.browser.names, controls.browser.count,
                            controls.browser.found);
}

int list_size(const ControlState& controls) {
  return sample_library_first_user_entry(controls) + controls.browser.count;
}

// "BANK: 05 GLASS BELL", "WAV: take-seventy"; a sound cut to its first minute
// says so after its name, which then gives way so the box stays on the screen.
void post_loaded(ControlState& controls, const char* kind) {
  constexpr int SHOWN_CHARACTERS = 47;  // a status box as wide as the screen
  char note[32];
  wav_cut_note(note, sizeof note, controls.sound.file_seconds);
  const int kind_length = static_cast<int>(strlen(kind));
  int name_room = 40;
  if (note[0]) {
    name_room = SHOWN_CHARACTERS - kind_length - 2 - static_cast<int>(strlen(note));
    if (name_room < 1) name_room = 1;
  }
  char name[41];
  name_fold(name, name_room + 1 < 41 ? name_room + 1 : 41, controls.sound.name);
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
  if (wav_load(controls, path, display, index) == 0) return 0;
  // A folder that cannot be written has no bank files: the sound is made here
  // as its file would hold it, so the instrument still plays.
  SampleBuffer* made = bank_sound_make(index);
  if (!made) {
    show_status(controls.status, "LOAD FAILED: OUT OF MEMORY", FAILURE_COLOUR);
    return -1;
  }
  wav_offer(controls, made, display, index);
  return 0;
}

int enter_folder(ControlState& controls, const char* entry) {
  char next[SAMPLE_PATH_CAPACITY];
  const int n = static_cast<int>(strlen(entry)) - 1;  // without the '/'
  const char* folder = controls.browser.folder;
  const int written = snprintf(next, sizeof next, "%s%s%.*s", folder, folder[0] ? "/" : "", n, entry);
  if (written < 0 || written >= SAMPLE_PATH_CAPACITY || list_folder(controls, next) != 0) {
    list_folder(controls, controls.browser.folder);
    show_status(controls.status, "CANNOT OPEN FOLDER", FAILURE_COLOUR);
    return -1;
  }
  memcpy(controls.browser.folder, next, static_cast<size_t>(written) + 1);
  controls.browser.cursor = controls.browser.count > 0 ? 1 : 0;
  controls.browser.top = 0;
  controls.cue_counts[CUE_CLICK] += 1;
  return 0;
}

// Back up one folder, the cursor on the folder just left.
int leave_folder(ControlState& controls) {
  char left[SAMPLE_PATH_CAPACITY + 1];
  char* folder = controls.browser.folder;
  char* slash = strrchr(folder, '/');
  snprintf(left, sizeof left, "%s/", slash ? slash + 1 : folder);
  if (slash) {
    *slash = '\0';
  } else {
    folder[0] = '\0';
  }
  if (list_folder(controls, folder) != 0) {
    folder[0] = '\0';
    list_folder(controls, folder);
  }
  controls.browser.cursor = 0;
  for (int i = 0; i < controls.browser.count; ++i) {
    if (strcmp(controls.browser.names[i], left) == 0) {
      controls.browser.cursor = sample_library_first_user_entry(controls) + i;
    }
  }
  controls.cue_counts[CUE_CLICK] += 1;
  return 0;
}

// The remembered path as the state file keeps it: folder, '/', file name
// without its extension; empty when that does not fit.
void remember_path(ControlState& controls, const char* name) {
  const char* folder = controls.browser.folder;
  const int stem = static_cast<int>(strlen(name)) - 4;
  const int written = snprintf(controls.sound.path, sizeof controls.sound.path, "%s%s%.*s", folder,
                               folder[0] ? "/" : "", stem, name);
  if (written < 0 || written >= SAMPLE_PATH_CAPACITY) controls.sound.path[0] = '\0';
}

// The folder of a remembered path must lie below samples/, links and all.
int remembered_folder_stays_inside(const ControlState& controls, const char* saved) {
  const char* slash = strrchr(saved, '/');
  if (!slash) return 1;
  char samples[PATH_CAPACITY];
  char path[PATH_CAPACITY];
  const int w1 = snprintf(samples, sizeof samples, "%s/samples", controls.data_dir);
  const int w2 = snprintf(path, sizeof path, "%s/%.*s", samples, static_cast<int>(slash - saved), saved);
  if (w1 < 0 || w1 >= PATH_CAPACITY || w2 < 0 || w2 >= PATH_CAPACITY) return 0;
  char real_samples[PATH_MAX];
  char real[PATH_MAX];
  if (!realpath(samples, real_samples) || !realpath(path, real)) return 0;
  const size_t n = strlen(real_samples);
  return strncmp(real, real_samples, n) == 0 && real[n] == '/';
}

int load_remembered_wav(ControlState& controls, const char* saved, const char* extension,
                        const char* display) {
  char path[PATH_CAPACITY];
  const int written = snprintf(path, sizeof path, "%s/samples/%s%s", controls.data_dir, saved, extension);
  if (written < 0 || written >= PATH_CAPACITY) return report_unfit_path(controls);
  return wav_load(controls, path, display, WAV_LEVEL_USER);
}

// ".wav", then ".WAV", then any other spelling the folder holds, in byte order.
int load_remembered(ControlState& controls, const char* saved) {
  const char* slash = strrchr(saved, '/');
  const char* stem = slash ? slash + 1 : saved;
  if (load_remembered_wav(controls, saved, ".wav", stem) == 0) return 0;
  if (load_remembered_wav(controls, saved, ".WAV", stem) == 0) return 0;

  char folder[PATH_CAPACITY];
  const int written = snprintf(folder, sizeof folder, "%s/samples/%.*s", controls.data_dir,
                               slash ? static_cast<int>(slash - saved) : 0, saved);
  if (written < 0 || written >= PATH_CAPACITY) return -1;
  DIR* dir = opendir(folder);
  if (!dir) return -1;
  constexpr int SPELLINGS = 8;  // the letter cases of "wav"
  char found[SPELLINGS][5];
  int count = 0;
  const size_t n = strlen(stem);
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (strlen(name) != n + 4 || strncmp(name, stem, n) != 0 || !sample_has_wav_extension(name)) continue;
    const char* extension = name + n;
    if (strcmp(extension, ".wav") == 0 || strcmp(extension, ".WAV") == 0 || count == SPELLINGS) continue;
    memcpy(found[count++], extension, 5);
  }
  closedir(dir);
  qsort(found, static_cast<size_t>(count), sizeof found[0],
        [](const void* a, const void* b) { return strcmp(static_cast<const char*>(a), static_cast<const char*>(b)); });
  for (int i = 0; i < count; ++i) {
    if (load_remembered_wav(controls, saved, found[i], stem) == 0) return 0;
  }
  return -1;
}
}  // namespace

int sample_library_first_user_entry(const ControlState& controls) {
  return controls.browser.folder[0] ? 1 : BANK_SOUND_COUNT;
}

void sample_library_free_names(ControlState& controls) {
  for (int i = 0; i < controls.browser.count; ++i) {
    free(controls.browser.names[i]);
    controls.browser.names[i] = nullptr;
  }
  controls.browser.count = 0;
}

void sample_library_scan(ControlState& controls) {
  // The bank's numbers are the cursor's only at the top.
  if (!controls.sound.is_user_wav) controls.browser.folder[0] = '\0';
  if (list_folder(controls, controls.browser.folder) != 0 && controls.browser.folder[0]) {
    controls.browser.folder[0] = '\0';
    list_folder(controls, controls.browser.folder);
  }

  controls.browser.open = 1;
  if (!controls.sound.is_user_wav) controls.browser.cursor = controls.preset;
  if (controls.browser.cursor >= list_size(controls)) controls.browser.cursor = 0;
  controls.cue_counts[CUE_CLICK] += 1;
}

void sample_library_move_cursor(ControlState& controls, int move) {
  if (!controls.browser.open) return;
  const int n = list_size(controls);
  const int cursor = controls.browser.cursor;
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
  controls.browser.cursor = next;
  controls.cue_counts[CUE_CLICK] += 1;
}

void sample_library_close(ControlState& controls) {
  controls.browser.open = 0;
  controls.cue_counts[CUE_CLICK] += 1;
}

int sample_library_load_selected(ControlState& controls) {
  const int cursor = controls.browser.cursor;
  // A cursor outside the list names no entry; nothing is read past the arrays.
  if (cursor < 0 || cursor >= list_size(controls)) return -1;
  const int first_user = sample_library_first_user_entry(controls);

  const char* kind = "BANK: ";
  if (cursor < first_user) {
    if (controls.browser.folder[0]) return leave_folder(controls);
    if (load_bank_sound(controls, cursor) != 0) return -1;
    controls.preset = cursor;
    controls.sound.is_user_wav = 0;
  } else {
    const char* name = controls.browser.names[cursor - first_user];
    if (sample_entry_is_folder(name)) return enter_folder(controls, name);
    const char* folder = controls.browser.folder;
    char path[PATH_CAPACITY];
    const int written = snprintf(path, sizeof path, "%s/samples/%s%s%s", controls.data_dir, folder,
                                 folder[0] ? "/" : "", name);
    if (written < 0 || written >= PATH_CAPACITY) return report_unfit_path(controls);
    // Normally drops the ".wav" extension.
    char display[64];
    size_t n = strnlen(name, sizeof display - 1);
    memcpy(display, name, n);
    if (n > 4) n -= 4;
    display[n] = '\0';
    if (wav_load(controls, path, display, WAV_LEVEL_USER) != 0) return -1;
    controls.sound.is_user_wav = 1;
    remember_path(controls, name);
    kind = "WAV: ";
  }
  // The engine answers a new sound with a grain burst and the drop cue.
  controls.burst_count += 1;
  controls.cue_counts[CUE_DROP] += 1;
  controls.browser.open = 0;
  post_loaded(controls, kind);
  return 0;
}

int sample_library_load_remembered(ControlState& controls, const char* saved) {
  if (!sample_path_is_safe(saved) || !remembered_folder_stays_inside(controls, saved)) return -1;
  if (load_remembered(controls, saved) != 0) return -1;
  controls.sound.is_user_wav = 1;
  snprintf(controls.sound.path, sizeof controls.sound.path, "%s", saved);
  // The browser next opens where the sound is.
  const char* slash = strrchr(saved, '/');
  snprintf(controls.browser.folder, sizeof controls.browser.folder, "%.*s",
           slash ? static_cast<int>(slash - saved) : 0, saved);
  return 0;
}

int sample_library_load_bank(ControlState& controls, int index) {
  index = ((index % BANK_SOUND_COUNT) + BANK_SOUND_COUNT) % BANK_SOUND_COUNT;
  if (load_bank_sound(controls, index) != 0) return -1;
  controls.preset = index;
  controls.sound.is_user_wav = 0;
  return 0;
}

void sample_library_restore(ControlState& controls, const char* saved_name, int saved_bank) {
  if (sample_library_load_remembered(controls, saved_name) != 0) {
    sample_library_load_bank(controls, saved_bank);
  }
  // Whatever the loads posted stays hidden when the main screen comes up.
  controls.status.timer = 0.0f;
}
