#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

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

constexpr uint32_t REC_OK_COLOUR = 0x2DA866;
constexpr uint32_t REC_FAILURE_COLOUR = 0xE05A2B;

// The recording of the performance: the main thread starts and stops it, a
// writer thread drains the take ring into files in `folder`. One instance per
// program (static storage); tests make their own.
struct Recorder {
  // Set before a take starts; read-only while the writer runs.
  TakeRing* ring;
  char folder[1024];
  uint64_t file_limit;

  // Main thread only.
  SDL_Thread* thread;
  int32_t active;
  int32_t requests_seen;
  uint32_t offered_at_start;  // ring frames stored + dropped when the take began
  uint32_t dropped_at_start;
  uint32_t dropped_shown;
  uint32_t serial_shown;

  // Between the two threads.
  std::atomic<int32_t> stop;         // main to writer: drain what is left, finish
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
// ring, starts the writer, posts "REC: <name>". 0, or -1 with a red message.
int recorder_start(Recorder& recorder, ControlState& controls);

// Disarms the ring, lets the writer drain and finish the file, joins it and
// posts "REC SAVED: MM:SS" (or the dropped count). Nothing when not recording.
void recorder_stop(Recorder& recorder, ControlState& controls);

// Per frame: acts on START+R1 (record_requests), a writer that failed, frames
// dropped and new files; keeps controls.recording and record_seconds current.
void recorder_update(Recorder& recorder, ControlState& controls);
