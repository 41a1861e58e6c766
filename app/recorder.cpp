#include "app/recorder.h"

#include <SDL.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "controls/control_state.h"
#include "controls/status.h"
#include "engine/take_ring.h"
#include "sources/wav_header.h"

namespace {

int real_open(const char* path, int flags, mode_t mode) { return open(path, flags, mode); }

double monotonic_seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Writes all of it, through short writes and interruptions. 0, or the errno
// of the write that failed; *done says how much reached the file either way.
int write_all(int fd, const unsigned char* bytes, size_t count, size_t* done) {
  *done = 0;
  while (*done < count) {
    const ssize_t n = recorder_files.write(fd, bytes + *done, count - *done);
    if (n > 0) {
      *done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n < 0 ? errno : EIO;
    }
  }
  return 0;
}

int write_header(int fd, uint64_t frames) {
  unsigned char header[WAV_HEADER_BYTES];
  wav_pcm_header(header, 2, TAKE_RATE, 24, static_cast<uint32_t>(frames * TAKE_FRAME_BYTES));
  size_t done = 0;
  while (done < sizeof header) {
    const ssize_t n = recorder_files.pwrite(fd, header + done, sizeof header - done, static_cast<off_t>(done));
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      return n < 0 ? errno : EIO;
    }
  }
  return 0;
}

// 0, or the errno of the call, retried while interrupted.
int retried(int (*call)(int), int fd) {
  for (;;) {
    if (call(fd) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

int truncate_to(int fd, uint64_t bytes) {
  for (;;) {
    if (recorder_files.ftruncate(fd, static_cast<off_t>(bytes)) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// Creates the next take's file with an empty header. Two takes begun in the
// same second get "-2", "-3" ... rather than one replacing the other. A file
// whose header did not fit is removed: an empty name in the folder helps no one.
int open_take(Recorder& r, char* name, size_t capacity) {
  if (mkdir(r.folder, 0755) != 0 && errno != EEXIST) return -1;
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  char path[1200];
  for (int k = 1; k < 100; ++k) {
    if (k == 1) {
      snprintf(name, capacity, "r5vk2-%s.wav", stamp);
    } else {
      snprintf(name, capacity, "r5vk2-%s-%d.wav", stamp, k);
    }
    snprintf(path, sizeof path, "%s/%s", r.folder, name);
    const int fd = recorder_files.open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      if (errno == EINTR) {
        --k;
        continue;
      }
      return -1;
    }
    // Through the file position (not pwrite), so the frames follow the header.
    unsigned char header[WAV_HEADER_BYTES];
    wav_pcm_header(header, 2, TAKE_RATE, 24, 0);
    size_t done = 0;
    const int error = write_all(fd, header, sizeof header, &done);
    if (error) {
      recorder_files.close(fd);
      recorder_files.unlink(path);
      errno = error;
      return -1;
    }
    return fd;
  }
  errno = EEXIST;
  return -1;
}

// The header's sizes brought up to what is in the file; the data is made
// durable first, so the sizes never claim frames a power cut could lose. A
// failed sync leaves the header where it was and stops the take: the card
// has lost writes it had taken.
int update_header(Recorder& r) {
  if (r.file_frames == r.header_frames) return 0;
  const int error = retried(recorder_files.fdatasync, r.fd);
  if (error) return error;
  const int header_error = write_header(r.fd, r.file_frames);
  if (header_error == 0) r.header_frames = r.file_frames;
  return header_error;
}

// Cuts a partly written frame off, sets the final sizes and closes.
int finish_file(Recorder& r) {
  int error = truncate_to(r.fd, WAV_HEADER_BYTES + r.file_frames * TAKE_FRAME_BYTES);
  r.header_frames = ~0ull;  // always rewritten
  const int header_error = update_header(r);
  if (!error) error = header_error;
  // Linux frees the descriptor even when close is interrupted: never retried.
  if (recorder_files.close(r.fd) != 0 && errno != EINTR && !error) error = errno;
  r.fd = -1;
  return error;
}

// Converts and appends n frames, beginning a new take where the file would
// pass its limit. 0, or the errno of the failure.
int write_frames(Recorder& r, const float* frames, int n) {
  const uint64_t capacity = (r.file_limit - WAV_HEADER_BYTES) / TAKE_FRAME_BYTES;
  while (n > 0) {
    if (r.file_frames >= capacity) {
      const int error = finish_file(r);
      if (error) return error;
      char name[64];
      const int fd = open_take(r, name, sizeof name);
      if (fd < 0) return errno ? errno : EIO;
      r.fd = fd;
      r.file_frames = 0;
      r.header_frames = 0;
      {
        std::lock_guard<std::mutex> hold(r.name_lock);
        memcpy(r.name, name, sizeof r.name);
      }
      r.file_serial.fetch_add(1, std::memory_order_release);
    }
    const uint64_t room = capacity - r.file_frames;
    const int count = static_cast<uint64_t>(n) < room ? n : static_cast<int>(room);
    for (int i = 0; i < 2 * count; ++i) wav_pcm24(frames[i], r.bytes + 3 * i);
    size_t done = 0;
    const int error = write_all(r.fd, r.bytes, static_cast<size_t>(count) * TAKE_FRAME_BYTES, &done);
    r.file_frames += done / TAKE_FRAME_BYTES;
    r.frames.fetch_add(done / TAKE_FRAME_BYTES, std::memory_order_relaxed);
    if (error) return error;
    frames += 2 * count;
    n -= count;
  }
  return 0;
}

int writer_main(void* data) {
  Recorder& r = *static_cast<Recorder*>(data);
  double last_header = monotonic_seconds();
  int error = 0;
  for (;;) {
    // Read before draining: once the main thread asks to stop, nothing more
    // arrives, so an empty ring after that is the end of the take.
    const int stopping = r.stop.load(std::memory_order_acquire);
    if (r.hurry.load(std::memory_order_acquire)) break;
    const int n = take_ring_pop(*r.ring, r.pull, TAKE_PULL_FRAMES);
    if (n > 0) error = write_frames(r, r.pull, n);
    if (!error && monotonic_seconds() - last_header >= TAKE_HEADER_SECONDS) {
      error = update_header(r);
      last_header = monotonic_seconds();
    }
    if (error) break;
    if (n == 0) {
      if (stopping) break;
      SDL_Delay(10);
    }
  }
  if (r.fd >= 0) {
    const int finish_error = finish_file(r);
    if (!error) error = finish_error;
  }
  if (error) r.failure.store(error, std::memory_order_relaxed);
  // Published last: the main thread joins as soon as it sees it.
  r.finished.store(1, std::memory_order_release);
  return 0;
}

void post_seconds(ControlState& controls, const char* format, uint64_t frames, uint32_t colour) {
  const uint64_t seconds = frames / TAKE_RATE;
  char text[64];
  snprintf(text, sizeof text, format, static_cast<unsigned long long>(seconds / 60),
           static_cast<unsigned>(seconds % 60));
  show_status(controls.status, text, colour);
}

void post_dropped(Recorder& r, ControlState& controls) {
  const uint32_t dropped = r.ring->dropped.load(std::memory_order_relaxed) - r.dropped_at_start;
  if (dropped == r.dropped_shown) return;
  r.dropped_shown = dropped;
  char text[64];
  snprintf(text, sizeof text, "REC: %u FRAMES DROPPED", dropped);
  show_status(controls.status, text, STATUS_ALERT_COLOUR);
}

int card_full(int error) { return error == ENOSPC || error == EFBIG || error == EDQUOT; }

void post_failure(ControlState& controls, int error) {
  show_status(controls.status, card_full(error) ? "REC STOPPED: CARD FULL" : "REC STOPPED: WRITE ERROR",
              STATUS_ALERT_COLOUR);
}

uint32_t ring_offered(const TakeRing& ring) {
  return ring.written.load(std::memory_order_relaxed) + ring.dropped.load(std::memory_order_relaxed);
}

// The writer has closed the take: joined (it is returning), and the outcome posted.
void collect_finished(Recorder& r, ControlState& controls) {
  if (!r.thread || !r.finished.load(std::memory_order_acquire)) return;
  SDL_WaitThread(r.thread, nullptr);
  r.thread = nullptr;
  if (r.active) take_ring_disarm(*r.ring);  // the writer gave up on its own
  r.active = 0;
  const int error = r.failure.load(std::memory_order_relaxed);
  if (error) {
    post_failure(controls, error);
    return;
  }
  post_seconds(controls, "REC SAVED: %02llu:%02u", r.frames.load(std::memory_order_relaxed),
               REC_OK_COLOUR);
  // Frames lost since the last frame's report would otherwise go unseen.
  post_dropped(r, controls);
}

void show_state(const Recorder& r, ControlState& controls) {
  controls.rec.recording = r.active;
  controls.rec.saving = r.thread && !r.active;
  controls.rec.seconds =
      r.active ? static_cast<float>(ring_offered(*r.ring) - r.offered_at_start) / TAKE_RATE : 0.0f;
}

}  // namespace

const RecorderFileCalls RECORDER_REAL_FILES = {real_open, write, pwrite, fdatasync, ftruncate, close, unlink};
RecorderFileCalls recorder_files = RECORDER_REAL_FILES;

void recorder_setup(Recorder& recorder, TakeRing* ring, const char* folder, uint64_t file_limit) {
  recorder.ring = ring;
  snprintf(recorder.folder, sizeof recorder.folder, "%s", folder);
  recorder.file_limit = file_limit;
  recorder.fd = -1;
}

int recorder_start(Recorder& r, ControlState& controls) {
  if (r.active || !r.ring) return -1;
  if (r.thread) {
    show_status(controls.status, "REC NOT STARTED: STILL SAVING", STATUS_ALERT_COLOUR);
    return -1;
  }
  char name[64];
  const int fd = open_take(r, name, sizeof name);
  if (fd < 0) {
    show_status(controls.status, card_full(errno) ? "REC FAILED: CARD FULL" : "REC FAILED: CANNOT CREATE FILE",
                STATUS_ALERT_COLOUR);
    return -1;
  }
  r.fd = fd;
  r.file_frames = 0;
  r.header_frames = 0;
  memcpy(r.name, name, sizeof r.name);  // the writer does not exist yet
  r.stop.store(0, std::memory_order_relaxed);
  r.hurry.store(0, std::memory_order_relaxed);
  r.finished.store(0, std::memory_order_relaxed);
  r.failure.store(0, std::memory_order_relaxed);
  r.frames.store(0, std::memory_order_relaxed);
  r.file_serial.store(0, std::memory_order_relaxed);
  r.serial_shown = 0;
  r.dropped_shown = 0;
  take_ring_arm(*r.ring);
  r.dropped_at_start = r.ring->dropped.load(std::memory_order_relaxed);
  r.offered_at_start = ring_offered(*r.ring);
  r.thread = SDL_CreateThread(writer_main, "r5vk2-take", &r);
  if (!r.thread) {
    take_ring_disarm(*r.ring);
    recorder_files.close(r.fd);
    r.fd = -1;
    char path[1200];
    snprintf(path, sizeof path, "%s/%s", r.folder, name);
    recorder_files.unlink(path);
    show_status(controls.status, "REC FAILED: CANNOT CREATE FILE", STATUS_ALERT_COLOUR);
    return -1;
  }
  r.active = 1;
  char text[80];  // show_status keeps 63 characters
  snprintf(text, sizeof text, "REC: %s", name);
  show_status(controls.status, text, REC_OK_COLOUR);
  return 0;
}

void recorder_stop(Recorder& r, ControlState& controls) {
  if (!r.active) return;
  take_ring_disarm(*r.ring);
  r.stop.store(1, std::memory_order_release);
  r.active = 0;
  show_state(r, controls);
}

int recorder_busy(const Recorder& r) { return r.thread != nullptr; }

void recorder_update(Recorder& r, ControlState& controls) {
  collect_finished(r, controls);
  // Two presses in one frame cancel out rather than leave an empty take.
  const uint32_t presses = static_cast<uint32_t>(controls.rec.requests - r.requests_seen);
  r.requests_seen = controls.rec.requests;
  if (presses % 2 == 1) {
    if (r.active) {
      recorder_stop(r, controls);
    } else {
      recorder_start(r, controls);
    }
  }
  if (r.active) {
    const uint32_t serial = r.file_serial.load(std::memory_order_acquire);
    if (serial != r.serial_shown) {
      r.serial_shown = serial;
      char text[80];  // show_status keeps 63 characters
      {
        std::lock_guard<std::mutex> hold(r.name_lock);
        snprintf(text, sizeof text, "REC: %s", r.name);
      }
      show_status(controls.status, text, REC_OK_COLOUR);
    }
    post_dropped(r, controls);
  }
  show_state(r, controls);
}

int recorder_quit(Recorder& r, ControlState& controls, double waited) {
  r.requests_seen = controls.rec.requests;  // no new take on the way out
  recorder_stop(r, controls);
  collect_finished(r, controls);
  if (r.thread && waited >= TAKE_QUIT_DRAIN_SECONDS) r.hurry.store(1, std::memory_order_release);
  if (r.thread && waited >= TAKE_QUIT_SECONDS) {
    // A card that no longer answers: the file keeps the sizes of its last
    // header update, all of it written and synced before.
    SDL_DetachThread(r.thread);
    r.thread = nullptr;
  }
  show_state(r, controls);
  return r.thread == nullptr;
}
