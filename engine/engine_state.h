#pragma once
#include <cstdint>
#include "engine/cue_kind.h"
#include "sources/params.h"
#include "sources/sample_buffer.h"

// engine_exchange writes one entry per active voice into the snapshot's grains[64], so the two
// sizes must grow together.
constexpr int GRAIN_VOICES = 64;
constexpr int CUE_VOICES = 8;
constexpr int BLOCK_FRAMES = 64;
constexpr int COMB_COUNT = 16;
constexpr int ALLPASS_COUNT = 8;
constexpr int COMB_CAPACITY = 1700;
constexpr int ALLPASS_CAPACITY = 600;
constexpr int SHIMMER_RING = 4096;
constexpr int ECHO_LINE_FRAMES = 131072;  // 2.97 s at 44.1 kHz
// Must divide 2^32 and equal SCOPE_FRAMES, since the whole ring is copied into the snapshot.
constexpr int SCOPE_RING_FRAMES = 2048;

enum WindowKind { WINDOW_HANN = 0, WINDOW_GAUSS, WINDOW_PLUCK, WINDOW_SWELL, WINDOW_PLATEAU };

struct GrainVoice {
  int32_t active;
  int32_t start_offset;
  int32_t length;
  int32_t age;
  int32_t window;
  int32_t burst;
  double position;
  double increment;
  float gain_left;
  float gain_right;
  float amplitude;
  float pan;
  float pitch;
  // The envelope step for a length of window_step_of frames, kept so that the
  // 64-bit division is done once a grain, not every block (0: not worked out).
  uint64_t window_step;
  int32_t window_step_of;
};

constexpr int NOTE_SLOTS = 8;  // notes sounding at once; a ninth releases the oldest

struct NoteSlot {
  int32_t sounding;  // its grains are scheduled
  int32_t held;      // the key is down; a sounding note not held is kept by the pedal
  int32_t note;      // MIDI note number
  float velocity;    // 0..1
  uint32_t serial;   // order of starting, for the oldest
  double countdown;  // frames to its next grain, outside PULSE
};

constexpr int CLOCK_STAMPS = 25;  // a beat of MIDI clock: 24 intervals

struct CueVoice {
  int32_t active;
  int32_t kind;
  int32_t age;
  int32_t delay;
  float phase;
  float frequency;
  float amplitude;
};

struct Comb {
  float buffer[COMB_CAPACITY];
  int32_t length;
  int32_t index;
  float store;
};

struct AllPass {
  float buffer[ALLPASS_CAPACITY];
  int32_t length;
  int32_t index;
};

// The audio engine's one state block, shared with the control thread only
// under the audio device lock.
struct EngineState {
  float param_values[PARAM_COUNT];
  int32_t scene_index;
  int32_t freeze_on;
  int32_t gate_on;
  float echo_ms;
  int32_t burst_count;
  int32_t cue_counts[3];
  SampleBuffer* current_sample;
  SampleBuffer* pending_sample;
  SampleBuffer* retired_sample;
  float sample_fade;
  float scene_trims[SCENE_COUNT];  // the mix's level by scene, SCENE_TRIMS from the start
  float mix_trim;                  // glides towards the scene's trim
  GrainVoice voices[GRAIN_VOICES];
  double grain_countdown;
  double step_countdown;
  uint64_t step_counter;
  int32_t step_division;
  float pattern_offset[8];
  float pattern_pitch[8];
  double orbit_phase;
  double play_head;
  double frozen_head;
  int32_t freeze_seen;
  float lfo_phase[2];
  float wow_phase[2];
  float wow_noise;
  float wow_target;
  float wow_timer;
  uint32_t rng_state;
  float gate_level;
  int32_t burst_pending;
  float burst_timer;
  int32_t burst_seen;
  int32_t cue_seen[3];
  CueVoice cues[CUE_VOICES];
  float cue_level;  // the settings' cues percent / 100, set at start; 1 leaves the cues as they are
  Comb combs[COMB_COUNT];
  AllPass allpasses[ALLPASS_COUNT];
  float shimmer_ring[SHIMMER_RING];
  int32_t shimmer_write;
  float shimmer_phase;
  float shimmer_low;
  float shimmer_band;
  float shimmer_out;
  float echo_line_left[ECHO_LINE_FRAMES];
  float echo_line_right[ECHO_LINE_FRAMES];
  int32_t echo_write;
  float echo_delay;
  float echo_feed_left;
  float echo_feed_right;
  float filter_state[4];
  float tone_low_state[4];
  float tone_high_state[4];
  float hold_values[2];
  int32_t hold_counter;
  float tape_amount;
  float limiter_env;
  float dc_state[4];
  float smoothed[PARAM_COUNT];
  float scope_ring[SCOPE_RING_FRAMES * 2];
  int32_t scope_write;
  float out_level;
  int32_t active_voices;
  NoteSlot notes[NOTE_SLOTS];
  uint32_t note_serial;
  int32_t sustain_on;
  int32_t bend;                         // -8192..8191
  int64_t frame_clock;                  // frames rendered, for the MIDI clock's timing
  int64_t clock_stamps[CLOCK_STAMPS];   // frame_clock of the latest clock ticks, a ring
  int32_t clock_ticks;                  // ticks held in clock_stamps, up to CLOCK_STAMPS
  int32_t clock_next;                   // where the next tick's stamp goes
  double clock_tempo;                   // beats a minute from the clock, 0 when none runs
  int32_t clock_paused;                 // PULSE's steps wait after a stop until continue or start
};
