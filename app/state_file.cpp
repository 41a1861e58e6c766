/*
 * Writes the control state as key=value text and reads such text back into it. Saving formats
 * everything in memory first, then fills a temporary file beside the target and renames it over
 * the target, so a failed write on that path leaves the old file whole. Loading keeps the values
 * already in the state, changes only what a line names and skips unknown keys. The sample name
 * goes back to the caller through its own buffer instead of into the state.
 */
#include "app/state_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/control_state.h"
#include "sources/regular_file.h"
#include "sources/sample_library.h"

namespace {

// Negative means no limit; 0 lets no byte through.
long write_limit = -1;

// fwrite that honours the test seam's byte limit.
size_t limited_write(const char* data, size_t n, FILE* f) {
  // With a limit of 10 and 25 bytes to write, 10 are written and 10 is returned, which
  // write_and_close takes as a failure.
  if (write_limit >= 0 && static_cast<long>(n) > write_limit) {
    size_t part = static_cast<size_t>(write_limit);
    fwrite(data, 1, part, f);
    return part;
  }
  return fwrite(data, 1, n, f);
}

// Writes and closes; 0 only when every byte reached the file.
int write_and_close(FILE* f, const char* text, size_t n) {
  int ok = limited_write(text, n, f) == n;
  // Buffered bytes may fail to reach the file only here or at the close, on a full disk for
  // instance, so both results count. The close runs even after an earlier failure, so the stream
  // is not leaked.
  if (fflush(f) != 0) ok = 0;
  if (fclose(f) != 0) ok = 0;
  return ok ? 0 : -1;
}

// The remainder keeps the sign of v: -1 % 14 is -1, and adding 14 gives 13, so the result stays in
// 0 ... m - 1.
int mod_into(long v, int m) {
  long r = v % m;
  return static_cast<int>(r < 0 ? r + m : r);
}

// Base-10 integer with leading blanks and a sign; stops at the first
// non-digit; 0 without digits.
long parse_int(const char* s) {
  long v = strtol(s, nullptr, 10);
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return v;
}

}  // namespace

void state_file_set_write_limit(long bytes) { write_limit = bytes; }

int format_state(const ControlState& c, char* out, size_t capacity) {
  size_t used = 0;
  auto add = [&](int n) {
    // snprintf returns the length it wanted to write. With 10 bytes left, 9 characters fit beside
    // the terminating null; a return of 10 means the text was cut.
    if (n < 0 || used + static_cast<size_t>(n) >= capacity) return false;
    used += static_cast<size_t>(n);
    return true;
  };
  if (!add(snprintf(out + used, capacity - used, "# R5-VK2 state, written on exit\n"))) return -1;
  if (!add(snprintf(out + used, capacity - used,
                    "scene=%d\npreset=%d\nvis=%d\ntab=%d\nlatch=%d\nhiscore=%d\n", c.scene,
                    c.preset, c.vis, c.tab, c.latch, c.hiscore)))
    return -1;
  // A control byte in the name would start lines of its own in the file.
  if (c.sample_is_user_wav && !sample_name_has_control_byte(c.current_sample_name) &&
      !add(snprintf(out + used, capacity - used, "sample=%s\n", c.current_sample_name)))
    return -1;
  for (int i = 0; i < PARAM_COUNT; ++i) {
    if (!add(snprintf(out + used, capacity - used, "p.%s=%g\n", PARAM_INFO[i].name,
                      static_cast<double>(c.params.values[i]))))
      return -1;
  }
  return static_cast<int>(used);
}

void save_state(const ControlState& controls, const char* path) {
  char text[4096];
  int n = format_state(controls, text, sizeof text);
  if (n < 0) return;

  char temp[1100];
  // The same folder means the same file system, which rename needs to replace the target in one
  // step.
  int len = snprintf(temp, sizeof temp, "%s.XXXXXX", path);
  int fd = -1;
  if (len > 0 && static_cast<size_t>(len) < sizeof temp) fd = mkstemp(temp);
  if (fd < 0) {
    // No temporary file can be made here (a read-only folder, say): write in place.
    FILE* f = fopen(path, "w");
    if (f) write_and_close(f, text, static_cast<size_t>(n));
    return;
  }
  // mkstemp creates the file readable by its owner only.
  fchmod(fd, 0644);
  FILE* f = fdopen(fd, "w");
  if (!f) {
    // No stream owns the descriptor yet, so it is closed by hand.
    close(fd);
    unlink(temp);
    return;
  }
  if (write_and_close(f, text, static_cast<size_t>(n)) != 0 || rename(temp, path) != 0) {
    unlink(temp);
  }
}

void load_state(ControlState& controls, const char* path, char* sample_name, size_t capacity) {
  if (capacity) sample_name[0] = '\0';
  // Anything past the cap is left unread, as if the file ended there.
  constexpr size_t STATE_CAPACITY = 64 * 1024;
  static char text[STATE_CAPACITY];
  const long length = regular_file_read(path, text, sizeof text);
  if (length < 0) return;
  char line[256];
  size_t at = 0;
  while (text_next_line(text, static_cast<size_t>(length), at, line, sizeof line)) {
    if (line[0] == '#') continue;
    // Only the first '=' splits the line, so a sample name may contain more of them.
    char* eq = strchr(line, '=');
    if (!eq) continue;
    *eq = '\0';
    const char* key = line;
    char* value = eq + 1;
    value[strcspn(value, "\r\n")] = '\0';
    long v = parse_int(value);

    if (strcmp(key, "scene") == 0) {
      controls.scene = mod_into(v, SCENE_COUNT);
    } else if (strcmp(key, "preset") == 0) {
      controls.preset = mod_into(v, BANK_SOUND_COUNT);
    } else if (strcmp(key, "vis") == 0) {
      // The low two bits wrap the value into 0 ... 3: 5 becomes 1 and -1 becomes 3.
      controls.vis = static_cast<int32_t>(v & 3);
    } else if (strcmp(key, "tab") == 0) {
      controls.tab = static_cast<int32_t>(v & 3);
    } else if (strcmp(key, "latch") == 0) {
      controls.latch = v != 0;
    } else if (strcmp(key, "hiscore") == 0) {
      controls.hiscore = v < 0 ? 0 : static_cast<int32_t>(v);
    } else if (strcmp(key, "sample") == 0) {
      if (capacity) {
        size_t n = strnlen(value, 255);
        if (n >= capacity) n = capacity - 1;
        memcpy(sample_name, value, n);
        sample_name[n] = '\0';
      }
    } else if (strncmp(key, "p.", 2) == 0) {
      for (int i = 0; i < PARAM_COUNT; ++i) {
        if (strcmp(key + 2, PARAM_INFO[i].name) != 0) continue;
        char* end = nullptr;
        const float x = static_cast<float>(strtod(value, &end));
        if (end == value) break;  // no number at all: ignored like any unparsable value
        // A value out of range is dropped, not clamped, and NaN fails both comparisons; the
        // parameter then keeps what it had.
        if (x >= PARAM_INFO[i].min && x <= PARAM_INFO[i].max) controls.params.values[i] = x;
        break;
      }
    }
  }
}
