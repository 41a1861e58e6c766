#pragma once
// Shared pieces of the libFuzzer targets: the input as a file the program can
// open by name, and a check that stops the run with the broken invariant.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls/control_state.h"
#include "sources/params.h"

// A finding: libFuzzer saves the input that led here.
#define FUZZ_CHECK(condition)                                                        \
  do {                                                                               \
    if (!(condition)) {                                                              \
      fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      abort();                                                                       \
    }                                                                                \
  } while (0)

// An in-memory regular file, reopened by path for every input so the reader
// sees exactly the fuzzer's bytes from offset 0.
struct MemoryFile {
  int fd = -1;
  char path[64] = {};
};

inline MemoryFile& memory_file() {
  static MemoryFile file;
  if (file.fd < 0) {
    file.fd = memfd_create("r5vk2-fuzz", MFD_CLOEXEC);
    FUZZ_CHECK(file.fd >= 0);
    snprintf(file.path, sizeof file.path, "/proc/self/fd/%d", file.fd);
  }
  return file;
}

// Replaces the file's contents; returns its path.
inline const char* memory_file_fill(const uint8_t* data, size_t size) {
  MemoryFile& file = memory_file();
  FUZZ_CHECK(ftruncate(file.fd, 0) == 0);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(file.fd, data + done, size - done, static_cast<off_t>(done));
    FUZZ_CHECK(n > 0);
    done += static_cast<size_t>(n);
  }
  return file.path;
}

// A private folder for files the program writes (created once per process).
inline const char* scratch_folder() {
  static char folder[64] = {};
  if (!folder[0]) {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    snprintf(folder, sizeof folder, "%s/r5vk2-fuzz-XXXXXX", base);
    FUZZ_CHECK(mkdtemp(folder) != nullptr);
  }
  return folder;
}

inline bool terminated(const char* text, size_t capacity) {
  return memchr(text, '\0', capacity) != nullptr;
}

// Every parameter within its descriptor's range (NaN fails too).
inline void check_params(const ParamSet& params) {
  for (int p = 0; p < PARAM_COUNT; ++p) {
    const float v = params.values[p];
    if (!(v >= PARAM_INFO[p].min && v <= PARAM_INFO[p].max)) {
      fprintf(stderr, "parameter %s = %g outside %g..%g\n", PARAM_INFO[p].name,
              static_cast<double>(v), static_cast<double>(PARAM_INFO[p].min),
              static_cast<double>(PARAM_INFO[p].max));
      abort();
    }
  }
}
