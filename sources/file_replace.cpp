#include "sources/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t TAIL_LETTERS = 6;

// The folder part of `path` ("." when there is none, "/" for a file in the root).
bool folder_of(const char* path, char* out, size_t capacity) {
  const char* slash = strrchr(path, '/');
  size_t n = slash ? static_cast<size_t>(slash - path) : 1;
  if (slash && n == 0) n = 1;
  if (n >= capacity) return false;
  memcpy(out, slash ? path : ".", n);
  out[n] = '\0';
  return true;
}

const char* name_of(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

bool is_name_letter(char k) {
  return (k >= 'a' && k <= 'z') || (k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9');
}

// A temporary name is the prefix, the file's own name, a dot and six letters or digits.
bool is_temporary_of(const char* entry, const char* prefix, const char* name) {
  const size_t prefix_len = strlen(prefix);
  const size_t name_len = strlen(name);
  if (strlen(entry) != prefix_len + name_len + 1 + TAIL_LETTERS ||
      strncmp(entry, prefix, prefix_len) != 0 || strncmp(entry + prefix_len, name, name_len) != 0 ||
      entry[prefix_len + name_len] != '.')
    return false;
  for (const char* p = entry + prefix_len + name_len + 1; *p; ++p) {
    if (!is_name_letter(*p)) return false;
  }
  return true;
}

// A regular leftover still locked belongs to a write that is running now.
bool is_stale(int folder_fd, const char* entry) {
  struct stat st;
  if (fstatat(folder_fd, entry, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISREG(st.st_mode)) return true;
  const int fd = openat(folder_fd, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool unlocked = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return unlocked;
}

void remove_stale_beside(const char* file, const char* prefix) {
  char folder[PATH_MAX];
  if (!folder_of(file, folder, sizeof folder)) return;
  const char* name = name_of(file);
  DIR* d = opendir(folder);
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (is_temporary_of(e->d_name, prefix, name) && is_stale(dirfd(d), e->d_name))
      unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

}  // namespace

bool file_replace_target(const char* path, FileReplaceRule rule, char* target, size_t capacity) {
  if (strlen(path) >= capacity) return false;
  strcpy(target, path);
  struct stat st;
  if (rule == FileReplaceRule::REPLACE_WHATEVER_STANDS || lstat(path, &st) != 0 ||
      !S_ISLNK(st.st_mode))
    return true;
  char folder[PATH_MAX];
  char real_folder[PATH_MAX];
  char resolved[PATH_MAX];
  if (!folder_of(path, folder, sizeof folder) || !realpath(folder, real_folder) ||
      !realpath(path, resolved))
    return true;
  if (stat(resolved, &st) != 0 || !S_ISREG(st.st_mode)) return true;
  size_t n = strlen(real_folder);
  const bool inside = n == 1 ? resolved[0] == '/'
                             : strncmp(resolved, real_folder, n) == 0 && resolved[n] == '/';
  const bool anywhere = rule == FileReplaceRule::FOLLOW_LINK_ANYWHERE;
  if ((anywhere || inside) && strlen(resolved) < capacity) strcpy(target, resolved);
  return true;
}

bool file_replace_rename(const char* temp, const char* target, FileReplaceRule rule) {
  if (rename(temp, target) == 0) return true;
  if (rule != FileReplaceRule::REPLACE_WHATEVER_STANDS ||
      (errno != EISDIR && errno != ENOTEMPTY && errno != EEXIST))
    return false;
  // Only an empty folder goes; one with something in it keeps the rename from going through.
  return rmdir(target) == 0 && rename(temp, target) == 0;
}

// The name comes from the process id and the attempt: a name that is taken, by a leftover or
// another run, moves to the next one, and O_EXCL never opens through a link planted under it.
// The kernel applies the umask, so no other thread ever sees it changed.
int file_replace_temporary(const char* target, const char* prefix, char* temp, size_t capacity) {
  static const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const char* name = name_of(target);
  const int folder_len = static_cast<int>(name - target);
  const unsigned long long first = static_cast<unsigned long long>(getpid()) * 64;
  for (unsigned long long attempt = 0; attempt < 64; ++attempt) {
    unsigned long long v = first + attempt;
    char tail[TAIL_LETTERS + 1];
    for (int i = static_cast<int>(TAIL_LETTERS) - 1; i >= 0; --i) {
      tail[i] = LETTERS[v % 62];
      v /= 62;
    }
    tail[TAIL_LETTERS] = '\0';
    const int len = snprintf(temp, capacity, "%.*s%s%s.%s", folder_len, target, prefix, name, tail);
    if (len < 0 || static_cast<size_t>(len) >= capacity) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // Held until the descriptor closes, by a kill too: an unlocked leftover is stale.
      flock(fd, LOCK_EX | LOCK_NB);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

void file_replace_remove_stale(const char* file, FileReplaceRule rule, const char* prefix) {
  remove_stale_beside(file, prefix);
  char target[PATH_MAX];
  if (file_replace_target(file, rule, target, sizeof target) && strcmp(target, file) != 0)
    remove_stale_beside(target, prefix);
}
