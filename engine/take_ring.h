#pragma once
#include <atomic>
#include <cstdint>

// 2.97 s of stereo frames at 44.1 kHz; a power of two, so the running counts
// wrap through 2^32 without breaking the ring's positions.
constexpr uint32_t TAKE_RING_FRAMES = 131072;

// What the audio callback hands the recorder's writer: one producer (the
// callback), one consumer (the writer). The producer never waits; a full ring
// drops and counts.
struct TakeRing {
  float frames[TAKE_RING_FRAMES * 2];  // interleaved left, right
  std::atomic<uint32_t> written;       // frames ever stored, producer only
  std::atomic<uint32_t> taken;         // frames ever read, consumer only
  std::atomic<uint32_t> dropped;       // frames the producer found no room for, ever
  std::atomic<int32_t> armed;          // 1 while a take wants frames
};

// The program's one ring, in static storage: the callback has no user data.
TakeRing& take_ring();

// Callback side: stores n interleaved stereo frames while armed; what does not
// fit is counted as dropped. No allocation, no lock, no wait.
void take_ring_push(TakeRing& ring, const float* frames, int n);

// Consumer side: empties the ring (frames left from an earlier take), then arms it.
void take_ring_arm(TakeRing& ring);
void take_ring_disarm(TakeRing& ring);

// Consumer side: copies at most max_frames of the oldest frames into out and
// frees their room. Returns the number of frames copied.
int take_ring_pop(TakeRing& ring, float* out, int max_frames);
