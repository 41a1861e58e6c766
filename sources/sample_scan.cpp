#include "sources/sample_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int PATH_CAPACITY = 1024;

int lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

enum EntryKind { ENTRY_NONE = 0, ENTRY_FILE, ENTRY_FOLDER };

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
  const EntryKind by_name = sample_has_wav_extension(name) ? ENTRY_FILE : ENTRY_NONE;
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

}  // namespace

int sample_scan_folder(const char* data_dir, const char* folder, char** names, int32_t& count,
                       int32_t& found) {
  count = 0;
  found = 0;
  char samples[PATH_CAPACITY];
  char path[PATH_CAPACITY];
  const int w1 = snprintf(samples, sizeof samples, "%s/samples", data_dir);
  const int w2 = snprintf(path, sizeof path, "%s%s%s", samples, folder[0] ? "/" : "", folder);
  if (w1 < 0 || w1 >= PATH_CAPACITY || w2 < 0 || w2 >= PATH_CAPACITY) return -1;
  DIR* dir = opendir(path);
  if (!dir) return -1;

  walk.samples = samples;
  walk.path = path;
  walk.folder = folder;
  walk.depth = folder_depth(folder);
  walk.chain_made = 0;
  char** heap = names;
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] == '.' || sample_name_has_control_byte(name)) continue;
    const EntryKind kind = classify(walk, dirfd(dir), *entry);
    if (kind == ENTRY_NONE) continue;
    char candidate[sizeof entry->d_name + 2];
    snprintf(candidate, sizeof candidate, "%s%s", name, kind == ENTRY_FOLDER ? "/" : "");
    if (found < INT32_MAX) found += 1;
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


// take1.wav, TAKE1.WAV and Take1.Wav qualify; take1.wave and ".wav" do not.
int sample_has_wav_extension(const char* name) {
  const size_t n = strlen(name);
  if (n < 5) return 0;
  const auto* tail = reinterpret_cast<const unsigned char*>(name + n - 4);
  return tail[0] == '.' && lower(tail[1]) == 'w' && lower(tail[2]) == 'a' && lower(tail[3]) == 'v';
}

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

