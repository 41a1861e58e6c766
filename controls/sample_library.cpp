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
#include "controls/sound_load.h"

namespace {
constexpr int PATH_CAPACITY = 1024;
constexpr uint32_t LOADED_COLOUR = 0x2DA866;
constexpr uint32_t FAILURE_COLOUR = 0xE05A2B;

enum EntryKind { ENTRY_NONE = 0, ENTRY_FILE, ENTRY_FOLDER };

int lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// take1.wav, TAKE1.WAV and Take1.Wav qualify; take1.wave and ".wav" do not.
int has_wav_extension(const char* name) {
  const size_t n = strlen(name);
  if (n < 5) return 0;
  const auto* tail = reinterpret_cast<const unsigned char*>(name + n - 4);
  return tail[0] == '.' && lower(tail[1]) == 'w' && lower(tail[2]) == 'a' && lower(tail[3]) == 'v';
}

// Folders before files, each group by sample_name_compare, a folder's '/' counting as its end.
int entry_compare(const char* a, const char* b) {
  const int folder_a = sample_entry_is_folder(a);
  const int folder_b = sample_entry_is_folder(b);
  if (folder_a != folder_b) return folder_b - folder_a;
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  for (size_t i = 0;; ++i) {
    const int cx = x[i] == '/' ? 0 : x[i];
    const int cy = y[i] == '/' ? 0 : y[i];
    if (!cx || !cy) return cx - cy;
    const int d = lower(static_cast<unsigned char>(cx)) - lower(static_cast<unsigned char>(cy));
    if (d != 0) return d;
  }
}

int compare_entries(const void* a, const void* b) {
  return entry_compare(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

// The kept names form a max-heap while the folder is read, so the last of
// them in list order is the one a better name pushes out.
void heap_sift_up(char** heap, int i) {
  while (i > 0) {
    const int parent = (i - 1) / 2;
    if (entry_compare(heap[parent], heap[i]) >= 0) return;
    char* t = heap[parent];
    heap[parent] = heap[i];
    heap[i] = t;
    i = parent;
  }
}

void heap_sift_down(char** heap, int count, int i) {
  for (;;) {
    int largest = i;
    const int left = 2 * i + 1;
    const int right = left + 1;
    if (left < count && entry_compare(heap[left], heap[largest]) > 0) largest = left;
    if (right < count && entry_compare(heap[right], heap[largest]) > 0) largest = right;
    if (largest == i) return;
    char* t = heap[largest];
    heap[largest] = heap[i];
    heap[i] = t;
    i = largest;
  }
}

int is_same_or_below(const char* path, const char* base) {
  const size_t n = strlen(base);
  return strncmp(path, base, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

int folder_depth(const char* folder) {
  if (!folder[0]) return 0;
  int depth = 1;
  for (const char* p = folder; *p; ++p) depth += *p == '/';
  return depth;
}

// One folder being read: where it is, and the real paths of samples/ and of
// each folder on the way down, made only once a link to a folder turns up.
struct FolderWalk {
  const char* samples;  // "<data>/samples"
  const char* path;     // the folder read
  const char* folder;   // the same below samples/
  int depth;
  int chain_made;
  char chain[MAX_FOLDER_DEPTH + 1][PATH_MAX];
};

FolderWalk walk;  // main thread only; too large for the stack

void make_chain(FolderWalk& w) {
  w.chain_made = 1;
  char path[PATH_CAPACITY];
  size_t used = static_cast<size_t>(snprintf(path, sizeof path, "%s", w.samples));
  const char* rest = w.folder;
  for (int i = 0; i <= w.depth; ++i) {
    if (!realpath(path, w.chain[i])) w.chain[i][0] = '\0';
    if (i == w.depth) break;
    const char* slash = strchr(rest, '/');
    const size_t n = slash ? static_cast<size_t>(slash - rest) : strlen(rest);
    const int written = snprintf(path + used, sizeof path - used, "/%.*s", static_cast<int>(n), rest);
    if (written < 0 || used + static_cast<size_t>(written) >= sizeof path) {
      for (int k = i + 1; k <= w.depth; ++k) w.chain[k][0] = '\0';
      break;
    }
    used += static_cast<size_t>(written);
    rest = slash ? slash + 1 : rest + n;
  }
}

// A link is followed only into a folder below samples/ that is not one of the
// folders it is reached from (nor above one of them): no way out, no loop.
int link_stays_inside(FolderWalk& w, const char* name) {
  char path[PATH_CAPACITY];
  const int written = snprintf(path, sizeof path, "%s/%s", w.path, name);
  if (written < 0 || written >= PATH_CAPACITY) return 0;
  char real[PATH_MAX];
  if (!realpath(path, real)) return 0;
  if (!w.chain_made) make_chain(w);
  const char* root = w.chain[0];
  const size_t n = strlen(root);
  if (!root[0] || strncmp(real, root, n) != 0 || real[n] != '/') return 0;
  for (int i = 0; i <= w.depth; ++i) {
    if (w.chain[i][0] && is_same_or_below(w.chain[i], real)) return 0;
  }
  return 1;
}

// Files are listed by name alone, as the folder's entries come; a folder is
// listed only where the browser may still go down and its path fits the state file.
EntryKind classify(FolderWalk& w, int fd, const dirent& entry) {
  const char* name = entry.d_name;
  const EntryKind by_name = has_wav_extension(name) ? ENTRY_FILE : ENTRY_NONE;
  const unsigned type = entry.d_type;
  if (type == DT_REG) return by_name;
  if (type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN) return by_name;
  if (type != DT_DIR) {
    struct stat st;
    if (fstatat(fd, name, &st, 0) != 0 || !S_ISDIR(st.st_mode)) return by_name;
  }
  if (w.depth >= MAX_FOLDER_DEPTH) return ENTRY_NONE;
  const size_t length = strlen(w.folder) + (w.folder[0] ? 1 : 0) + strlen(name);
  if (length >= static_cast<size_t>(SAMPLE_PATH_CAPACITY)) return ENTRY_NONE;
  int is_link = type == DT_LNK;
  if (type == DT_UNKNOWN) {
    struct stat own;
    is_link = fstatat(fd, name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
  }
  if (is_link && !link_stays_inside(w, name)) return ENTRY_NONE;
  return ENTRY_FOLDER;
}

// Lists `folder` (below samples/) in one pass, keeping the first names of the
// list order within the bound; -1 when the folder cannot be opened.
int list_folder(ControlState& controls, const char* folder) {
  sample_library_free_names(controls);
  controls.browser.found = 0;

  char samples[PATH_CAPACITY];
  char path[PATH_CAPACITY];
  const int w1 = snprintf(samples, sizeof samples, "%s/samples", controls.data_dir);
  const int w2 = snprintf(path, sizeof path, "%s%s%s", samples, folder[0] ? "/" : "", folder);
  if (w1 < 0 || w1 >= PATH_CAPACITY || w2 < 0 || w2 >= PATH_CAPACITY) return -1;
  DIR* dir = opendir(path);
  if (!dir) return -1;

  walk.samples = samples;
  walk.path = path;
  walk.folder = folder;
  walk.depth = folder_depth(folder);
  walk.chain_made = 0;
  char** heap = controls.browser.names;
  int& count = controls.browser.count;
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] == '.' || sample_name_has_control_byte(name)) continue;
    const EntryKind kind = classify(walk, dirfd(dir), *entry);
    if (kind == ENTRY_NONE) continue;
    char candidate[sizeof entry->d_name + 2];
    snprintf(candidate, sizeof candidate, "%s%s", name, kind == ENTRY_FOLDER ? "/" : "");
    if (controls.browser.found < INT32_MAX) controls.browser.found += 1;
    if (count == MAX_USER_WAVS && entry_compare(candidate, heap[0]) >= 0) continue;
    char* copy = strdup(candidate);
    if (!copy) break;  // the names kept so far remain
    if (count < MAX_USER_WAVS) {
      heap[count] = copy;
      heap_sift_up(heap, count++);
    } else {
      free(heap[0]);
      heap[0] = copy;
      heap_sift_down(heap, count, 0);
    }
  }
  closedir(dir);
  qsort(heap, static_cast<size_t>(count), sizeof(char*), compare_entries);
  return 0;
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
    if (strlen(name) != n + 4 || strncmp(name, stem, n) != 0 || !has_wav_extension(name)) continue;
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

int sample_name_has_control_byte(const char* name) {
  for (const auto* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    if (*p < 0x20 || *p == 0x7F) return 1;
  }
  return 0;
}

int sample_entry_is_folder(const char* entry) {
  const size_t n = entry ? strlen(entry) : 0;
  return n > 0 && entry[n - 1] == '/';
}

int sample_library_first_user_entry(const ControlState& controls) {
  return controls.browser.folder[0] ? 1 : BANK_SOUND_COUNT;
}

int sample_path_is_safe(const char* path) {
  if (!path || !path[0] || sample_name_has_control_byte(path)) return 0;
  if (strlen(path) >= static_cast<size_t>(SAMPLE_PATH_CAPACITY)) return 0;
  int components = 0;
  for (const char* part = path;; ++components) {
    if (part[0] == '\0' || part[0] == '/' || part[0] == '.') return 0;
    const char* slash = strchr(part, '/');
    if (!slash) break;
    part = slash + 1;
  }
  return components <= MAX_FOLDER_DEPTH;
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
