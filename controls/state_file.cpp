#include "controls/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls/control_state.h"
#include "sources/file_replace.h"
#include "sources/regular_file.h"
#include "controls/sample_library.h"

namespace {

// A state file may be a link to a file beside it, never elsewhere: the program often runs as root.
constexpr FileReplaceRule STATE_RULE = FileReplaceRule::FOLLOW_LINK_INSIDE;

long write_limit = -1;

// Writes the block at `offset`, honouring the test seam's byte limit; 0 only when every byte
// reached the file.
int write_at(int fd, const char* data, size_t n, off_t offset) {
  size_t allowed = n;
  if (write_limit >= 0 && static_cast<long>(n) > write_limit)
    allowed = static_cast<size_t>(write_limit);
  size_t done = 0;
  while (done < allowed) {
    ssize_t w = pwrite(fd, data + done, allowed - done, offset + static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return -1;
    done += static_cast<size_t>(w);
  }
  return allowed == n ? 0 : -1;
}

// Where no temporary file can be made beside the state, the new text goes over the old in place.
// Within one page a write lands whole or not at all even when the program is killed, so the text
// is padded with a comment to the old length and the file is cut to its own length only after
// that: at every moment it reads as the old state or the new one, never as an empty file.
int write_in_place(const char* target, const char* text, size_t n) {
  int fd = open(target, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  // A file with a second name may be anyone's (a hard link from outside): never written through.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    close(fd);
    return -1;
  }
  const size_t old_size = static_cast<size_t>(st.st_size);
  char block[4096];
  const char* data = text;
  size_t len = n;
  if (old_size > n && old_size <= sizeof block) {
    memcpy(block, text, n);
    memset(block + n, ' ', old_size - n);
    block[n] = old_size - n > 1 ? '#' : '\n';
    block[old_size - 1] = '\n';
    data = block;
    len = old_size;
  }
  bool ok = write_at(fd, data, len, 0) == 0;
  // The new text is on the card before the cut, so a power cut cannot leave a shortened old one.
  if (ok && old_size > n) ok = fdatasync(fd) == 0 && ftruncate(fd, static_cast<off_t>(n)) == 0;
  if (ok) ok = fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  return ok ? 0 : -1;
}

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

namespace {

// The state's lines; a preset (slot 1 to 8) leaves out the view, the tab and the best score,
// which stay the player's when it is recalled.
int format_lines(const ControlState& c, int slot, char* out, size_t capacity) {
  size_t used = 0;
  auto add = [&](int n) {
    if (n < 0 || used + static_cast<size_t>(n) >= capacity) return false;
    used += static_cast<size_t>(n);
    return true;
  };
  if (slot == 0) {
    if (!add(snprintf(out + used, capacity - used, "# R5-VK2 state, written on exit\n"))) return -1;
    if (!add(snprintf(out + used, capacity - used,
                      "scene=%d\npreset=%d\nvis=%d\ntab=%d\nlatch=%d\nhiscore=%d\n", c.scene,
                      c.preset, c.vis, c.tab, c.latch, c.game.hiscore)))
      return -1;
  } else if (!add(snprintf(out + used, capacity - used,
                           "# R5-VK2 preset %d\nscene=%d\npreset=%d\nlatch=%d\n", slot, c.scene,
                           c.preset, c.latch))) {
    return -1;
  }
  // The path below samples/, uncut, so the restore finds the file again; one the
  // restore would refuse (a control byte would start lines of its own) is left out.
  if (c.sound.is_user_wav && sample_path_is_safe(c.sound.path) &&
      !add(snprintf(out + used, capacity - used, "sample=%s\n", c.sound.path)))
    return -1;
  for (int i = 0; i < PARAM_COUNT; ++i) {
    if (!add(snprintf(out + used, capacity - used, "p.%s=%g\n", PARAM_INFO[i].name,
                      static_cast<double>(c.params.values[i]))))
      return -1;
  }
  return static_cast<int>(used);
}

}  // namespace

int format_state(const ControlState& controls, char* out, size_t capacity) {
  return format_lines(controls, 0, out, capacity);
}

int format_preset(const ControlState& controls, int slot, char* out, size_t capacity) {
  if (slot < 1) return -1;
  return format_lines(controls, slot, out, capacity);
}

void save_state(const ControlState& controls, const char* path) {
  char text[4096];
  int n = format_state(controls, text, sizeof text);
  if (n < 0) return;
  state_file_write(path, text, static_cast<size_t>(n));
}

int state_file_write(const char* path, const char* text, size_t n) {
  char target[PATH_MAX];
  if (!file_replace_target(path, STATE_RULE, target, sizeof target)) return -1;
  struct stat old;
  const bool kept = lstat(target, &old) == 0 && S_ISREG(old.st_mode);
  // A state the player made read-only stays as it is, even where the folder would allow a rename.
  if (kept && faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0) return -1;

  char temp[PATH_MAX + 8];
  int fd = file_replace_temporary(target, "", temp, sizeof temp);
  if (fd < 0) {
    // No temporary file can be made here (a read-only folder, say).
    return write_in_place(target, text, n);
  }
  if (kept) {
    // Root replacing another user's file hands the new one back to that user; for anyone else
    // this fails and the file becomes theirs, keeping the group where they are in it.
    if (old.st_uid != geteuid() || old.st_gid != getegid()) {
      if (fchown(fd, old.st_uid, old.st_gid) != 0) {
        [[maybe_unused]] int group_kept = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
      }
    }
    fchmod(fd, old.st_mode & 07777);
  }
  bool ok = write_at(fd, text, n, 0) == 0 && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (ok && file_replace_rename(temp, target, STATE_RULE)) return 0;
  unlink(temp);
  return -1;
}

void state_file_remove_temporaries(const char* path) { file_replace_remove_stale(path, STATE_RULE, ""); }

int load_state(ControlState& controls, const char* path, char* sample_name, size_t capacity) {
  if (capacity) sample_name[0] = '\0';
  // Anything past the cap is left unread, as if the file ended there.
  constexpr size_t STATE_CAPACITY = 64 * 1024;
  static char text[STATE_CAPACITY];
  const long length = regular_file_read(path, text, sizeof text);
  if (length < 0) return -1;
  // Room for the longest remembered path on its line, CR LF included.
  char line[sizeof "sample=" + SAMPLE_PATH_CAPACITY + 1];
  size_t at = 0;
  while (text_next_line(text, static_cast<size_t>(length), at, line, sizeof line)) {
    if (line[0] == '#') continue;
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
      controls.vis = static_cast<int32_t>(v & 3);
    } else if (strcmp(key, "tab") == 0) {
      // A tab that exists is taken as it is; any other value keeps its old reading,
      // the two lowest bits (6 still gives 2).
      controls.tab = static_cast<int32_t>(v >= 0 && v < TAB_COUNT ? v : v & 3);
    } else if (strcmp(key, "latch") == 0) {
      controls.latch = v != 0;
    } else if (strcmp(key, "hiscore") == 0) {
      controls.game.hiscore = v < 0 ? 0 : static_cast<int32_t>(v);
    } else if (strcmp(key, "sample") == 0) {
      if (capacity) {
        size_t n = strnlen(value, SAMPLE_PATH_CAPACITY - 1);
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
        if (x >= PARAM_INFO[i].min && x <= PARAM_INFO[i].max) controls.params.values[i] = x;
        break;
      }
    }
  }
  return 0;
}
