#pragma once
// The recorder's file calls with faults put in: a table of which call of a
// kind fails, comes back short or interrupted, or takes its time; a throttle
// for a slow card; a gate that holds writes as a card that stops answering.
// Installed for one scope; set up before a take starts, read by its writer.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/recorder.h"

enum FileCall { CALL_OPEN, CALL_WRITE, CALL_PWRITE, CALL_FDATASYNC, CALL_FTRUNCATE, FILE_CALL_KINDS };

// Calls number from .. from + times - 1 (counted from 0 per kind) get the fault.
struct FileFault {
  FileCall call;
  int from;
  int times;
  int error;     // fail with this errno, doing nothing
  int half;      // or do half of it (a short write)
  int delay_ms;  // and/or take this long first
};

struct FaultyFiles {
  std::vector<FileFault> faults;
  double bytes_per_second = 0.0;  // writes throttled to this rate, 0 for none
  std::atomic<int> calls[FILE_CALL_KINDS] = {};
  std::atomic<int> hold_writes{0};  // while 1, every write waits
  std::atomic<int> writes_waiting{0};
};

inline FaultyFiles*& faulty_files() {
  static FaultyFiles* current = nullptr;
  return current;
}

// The fault for this call, if any: 0 to go on (perhaps with *count halved),
// or -1 with errno set.
inline int faulty_turn(FileCall call, size_t* count) {
  FaultyFiles& f = *faulty_files();
  const int k = f.calls[call].fetch_add(1);
  for (const FileFault& fault : f.faults) {
    if (fault.call != call || k < fault.from || k >= fault.from + fault.times) continue;
    if (fault.delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(fault.delay_ms));
    if (fault.error) {
      errno = fault.error;
      return -1;
    }
    if (fault.half && count && *count > 1) *count /= 2;
  }
  return 0;
}

inline void faulty_pace(size_t count) {
  FaultyFiles& f = *faulty_files();
  if (f.hold_writes.load()) {
    f.writes_waiting.fetch_add(1);
    while (f.hold_writes.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    f.writes_waiting.fetch_sub(1);
  }
  if (f.bytes_per_second > 0.0) {
    std::this_thread::sleep_for(std::chrono::duration<double>(static_cast<double>(count) / f.bytes_per_second));
  }
}

inline int faulty_open(const char* path, int flags, mode_t mode) {
  if (faulty_turn(CALL_OPEN, nullptr)) return -1;
  return open(path, flags, mode);
}
inline ssize_t faulty_write(int fd, const void* bytes, size_t count) {
  if (faulty_turn(CALL_WRITE, &count)) return -1;
  faulty_pace(count);
  return write(fd, bytes, count);
}
inline ssize_t faulty_pwrite(int fd, const void* bytes, size_t count, off_t at) {
  if (faulty_turn(CALL_PWRITE, &count)) return -1;
  faulty_pace(count);
  return pwrite(fd, bytes, count, at);
}
inline int faulty_fdatasync(int fd) {
  if (faulty_turn(CALL_FDATASYNC, nullptr)) return -1;
  return fdatasync(fd);
}
inline int faulty_ftruncate(int fd, off_t length) {
  if (faulty_turn(CALL_FTRUNCATE, nullptr)) return -1;
  return ftruncate(fd, length);
}

// The faulty calls for as long as it lives; the writer must be done by then.
struct FaultyFilesInstalled {
  explicit FaultyFilesInstalled(FaultyFiles& files) {
    faulty_files() = &files;
    recorder_files = RECORDER_REAL_FILES;
    recorder_files.open = faulty_open;
    recorder_files.write = faulty_write;
    recorder_files.pwrite = faulty_pwrite;
    recorder_files.fdatasync = faulty_fdatasync;
    recorder_files.ftruncate = faulty_ftruncate;
  }
  ~FaultyFilesInstalled() {
    recorder_files = RECORDER_REAL_FILES;
    faulty_files() = nullptr;
  }
  FaultyFilesInstalled(const FaultyFilesInstalled&) = delete;
  FaultyFilesInstalled& operator=(const FaultyFilesInstalled&) = delete;
};
