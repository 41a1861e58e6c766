/*
 * Opens paths that must lead to regular files, and cuts text already in memory into lines. The
 * stream and the read-into-memory functions both go through the descriptor-level open, so its
 * checks apply to them too.
 */
#include "sources/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int regular_file_open(const char* path) {
  // O_NONBLOCK so that a FIFO with no writer cannot stop us in open itself.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  // Asks the open descriptor rather than the path, so the answer is about the very file that will
  // be read.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

FILE* regular_file_fopen(const char* path) {
  const int fd = regular_file_open(path);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "rb");
  // fdopen takes over the descriptor when it succeeds; on failure it is still ours to close.
  if (!f) close(fd);
  return f;
}

long regular_file_read(const char* path, char* buffer, size_t capacity) {
  const int fd = regular_file_open(path);
  if (fd < 0) return -1;
  size_t total = 0;
  while (total < capacity) {
    const ssize_t n = read(fd, buffer + total, capacity - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  close(fd);
  return static_cast<long>(total);
}

bool text_next_line(const char* text, size_t length, size_t& at, char* line, size_t capacity) {
  // With capacity 4, "abcd" comes out as "abc", then "d".
  if (at >= length || capacity < 2) return false;
  size_t n = 0;
  while (n + 1 < capacity && at < length) {
    const char c = text[at++];
    line[n++] = c;
    if (c == '\n') break;
  }
  line[n] = '\0';
  return true;
}
