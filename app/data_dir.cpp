/*
 * Picks the folder that holds the program's data and makes it when needed. choose_data_dir gives
 * the first choice from the arguments or the program's own folder; move_to_desktop_data_dir then
 * replaces it, in the same buffer, if it cannot be written. Results go into buffers of the caller,
 * and paths built by snprintf or readlink are refused when they do not fit.
 */
#include "app/data_dir.h"

#include "app/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Needs a capacity of at least 1, since capacity - 1 would wrap at 0; choose_data_dir returns
// early for that.
void copy_cut(char* out, size_t capacity, const char* text) {
  size_t n = strnlen(text, capacity - 1);
  memcpy(out, text, n);
  out[n] = '\0';
}
}  // namespace

void choose_data_dir(char* out, size_t capacity, int argc, char** argv, const char* base_path) {
  if (capacity == 0) return;
  if (const char* dir = command_line_value(argc, argv, "--dir")) {
    copy_cut(out, capacity, dir);
    return;
  }
  if (base_path) {
    copy_cut(out, capacity, base_path);
    size_t n = strlen(out);
    // "/opt/x/" becomes "/opt/x", and a lone "/" becomes empty, so appending "/name" still gives a
    // path from the root.
    if (n > 0 && out[n - 1] == '/') out[n - 1] = '\0';
    return;
  }
  copy_cut(out, capacity, ".");
}

bool dir_argument_given(int argc, char** argv) {
  return command_line_value(argc, argv, "--dir") != nullptr;
}

bool desktop_data_dir(char* out, size_t capacity, const char* xdg_data_home, const char* home) {
  if (capacity == 0) return false;
  int n = -1;
  // A relative XDG_DATA_HOME is invalid and is to be ignored; so is one that
  // names a file, where no data folder could ever be made.
  struct stat st;
  const bool xdg_usable = xdg_data_home && xdg_data_home[0] == '/' &&
                          (stat(xdg_data_home, &st) != 0 || S_ISDIR(st.st_mode));
  if (xdg_usable) {
    n = snprintf(out, capacity, "%s/r5vk2", xdg_data_home);
  } else if (home && home[0] == '/') {
    n = snprintf(out, capacity, "%s/.local/share/r5vk2", home);
  }
  // n is still -1 when neither base was usable; otherwise it is the full length wanted, so n >=
  // capacity means the path was cut.
  if (n < 0 || static_cast<size_t>(n) >= capacity) {
    out[0] = '\0';
    return false;
  }
  return true;
}

bool make_folder_path(const char* path, unsigned mode) {
  char partial[1024];
  const size_t n = strlen(path);
  if (n == 0 || n >= sizeof partial) return false;
  memcpy(partial, path, n + 1);
  // Running up to n takes in the terminator, which ends the last part: "/a/b" makes "/a" at i = 2
  // and "/a/b" at i = 4.
  for (size_t i = 1; i <= n; ++i) {
    if (partial[i] != '/' && partial[i] != '\0') continue;
    const char kept = partial[i];
    partial[i] = '\0';
    if (mkdir(partial, static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
    partial[i] = kept;
  }
  struct stat st;
  // EEXIST is also what mkdir gives for a plain file of that name, so only this check proves a
  // folder.
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool folder_writable(const char* path) { return access(path, W_OK) == 0; }

bool move_to_desktop_data_dir(char* data_dir, size_t capacity, bool make) {
  if (folder_writable(data_dir)) return false;
  char desktop[1024];
  if (!desktop_data_dir(desktop, sizeof desktop, getenv("XDG_DATA_HOME"), getenv("HOME"))) return false;
  struct stat st;
  const bool there = make ? make_folder_path(desktop) : stat(desktop, &st) == 0 && S_ISDIR(st.st_mode);
  // data_dir is written only after this test, so every false return leaves the caller's folder as
  // it was.
  if (!there || strlen(desktop) >= capacity) return false;
  snprintf(data_dir, capacity, "%s", desktop);
  return true;
}

bool program_folder(char* out, size_t capacity) {
  if (capacity < 2) return false;
  const ssize_t got = readlink("/proc/self/exe", out, capacity - 1);
  // readlink cuts without notice and adds no terminator; a result that fills the space may be cut
  // and is refused.
  if (got <= 0 || static_cast<size_t>(got) >= capacity - 1) return false;
  out[got] = '\0';
  char* slash = strrchr(out, '/');
  if (!slash) return false;
  slash[1] = '\0';
  return true;
}
