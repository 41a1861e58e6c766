#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "sources/palette.h"

struct ControlState;
struct TakeRing;
struct SDL_Thread;

// A take's file stays below 4 GiB, the reach of the RIFF size field; the next
// frames go into a new take.
constexpr uint64_t TAKE_FILE_LIMIT = 0xFFFFFFFFull;
constexpr int TAKE_RATE = 44100;
constexpr int TAKE_FRAME_BYTES = 6;  // stereo, 24-bit
constexpr int TAKE_PULL_FRAMES = 4096;
// The header's sizes follow the data at least this often, so a killed program
// leaves a file whose header covers all but the last moments.
constexpr double TAKE_HEADER_SECONDS = 0.5;
// Quitting waits this long for a stopped take to be written out whole, then
// has the writer close it with what it has written, and leaves after the
// second bound whatever the card does.
constexpr double TAKE_QUIT_DRAIN_SECONDS = 3.0;
constexpr double TAKE_QUIT_SECONDS = 4.0;

constexpr uint32_t REC_OK_COLOUR = PALETTE_GREEN;

// The file calls of the writer, in one table so tests can make them fail or
// slow. The real calls unless a test sets others while no take is running.
struct RecorderFileCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*write)(int fd, const void* bytes, size_t count);
  ssize_t (*pwrite)(int fd, const void* bytes, size_t count, off_t at);
  int (*fdatasync)(int fd);
  int (*ftruncate)(int fd, off_t length);
  int (*close)(int fd);
  int (*unlink)(const char* path);
};
extern RecorderFileCalls recorder_files;
extern const RecorderFileCalls RECORDER_REAL_FILES;

// The recording of the performance: the main thread starts and stops it, a
// writer thread drains the take ring into files in `folder` and, once asked to
// stop, finishes the take on its own while the main thread goes on drawing.
// One instance per program (static storage); tests make their own.
//
// What it posts: "REC: <file name>" (a take or its next file begun),
// "REC SAVED: MM:SS", "REC: N FRAMES DROPPED", "REC STOPPED: CARD FULL",
// "REC STOPPED: WRITE ERROR", "REC FAILED: CARD FULL",
// "REC FAILED: CANNOT CREATE FILE", "REC NOT STARTED: STILL SAVING".
struct Recorder {
  // Set before a take starts; read-only while the writer runs.
  TakeRing* ring;
  char folder[1024];
  uint64_t file_limit;

  // Main thread only.
  SDL_Thread* thread;  // from the start until the finished take is seen
  int32_t active;      // recording: the ring is armed
  int32_t requests_seen;
  uint32_t offered_at_start;  // ring frames stored + dropped when the take began
  uint32_t dropped_at_start;
  uint32_t dropped_shown;
  uint32_t serial_shown;

  // Between the two threads.
  std::atomic<int32_t> stop;         // main to writer: drain what is left, finish
  std::atomic<int32_t> hurry;        // main to writer: leave the rest of the ring, finish
  std::atomic<int32_t> finished;     // writer to main: the file is closed, the writer returns
  std::atomic<int32_t> failure;      // writer to main: errno of the failed write, 0 while fine
  std::atomic<uint64_t> frames;      // frames in the files of this recording
  std::atomic<uint32_t> file_serial; // grows with every file the writer begins
  std::mutex name_lock;              // guards `name` between the writer and the main thread
  char name[64];                     // file name of the newest take

  // Writer only (the main thread too, before the writer starts).
  int fd;
  uint64_t file_frames;
  uint64_t header_frames;
  float pull[TAKE_PULL_FRAMES * 2];
  unsigned char bytes[TAKE_PULL_FRAMES * TAKE_FRAME_BYTES];
};

// Sets where takes go and how large a file may grow; folder is made when first needed.
void recorder_setup(Recorder& recorder, TakeRing* ring, const char* folder, uint64_t file_limit);

// Starts a take: makes the folder, opens "r5vk2-YYYYMMDD-HHMMSS.wav", arms the
// ring, starts the writer, posts "REC: <name>". 0, or -1 with a red message
// (also while the last take is still being saved).
int recorder_start(Recorder& recorder, ControlState& controls);

// Disarms the ring and leaves the rest of the take to the writer: returns at
// once, and controls.rec.saving is 1 until recorder_update sees the file
// closed and posts "REC SAVED: MM:SS" (or what went wrong). Nothing when not recording.
void recorder_stop(Recorder& recorder, ControlState& controls);

// 1 from the start of a take until its last file is closed.
int recorder_busy(const Recorder& recorder);

// Per frame: a take saved, a writer that failed, START+R1 (rec.requests),
// frames dropped and new files; keeps the rest of controls.rec current.
void recorder_update(Recorder& recorder, ControlState& controls);

// Per frame once the program is quitting, `waited` seconds after the first
// call: stops a running take, cuts its saving short after
// TAKE_QUIT_DRAIN_SECONDS (the file keeps what was written), and after
// TAKE_QUIT_SECONDS lets the writer go on alone. 1 when the program may end.
int recorder_quit(Recorder& recorder, ControlState& controls, double waited);
