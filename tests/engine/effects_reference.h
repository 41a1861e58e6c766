#pragma once
// The effects chain, reverb and cue voices written out plainly, frame by
// frame, from their rules alone: own state, own helpers, own coefficients. It
// shares nothing with the engine's code but the parameter indexes, so a wrong
// helper in the engine cannot pass the comparison by being wrong here as well.
#include <cstdint>

#include "sources/params.h"

// Where the engine departs from the plain rules on purpose. All off is the
// rules as written; all on is what the engine does.
struct ReferenceDepartures {
  // A smoothed value whose fifth-of-the-way step no longer changes it takes
  // its target, so a knob at its end reaches the end value exactly.
  bool smoothing_snap;
  // Filter tangents in double from the float argument, rounded once, so every
  // processor computes the same coefficients (tanf differs between libms).
  bool tangent_in_double;
  // All-pass buffer values below 1e-20 are stored as 0, as the combs' stores are.
  bool allpass_flush;
  // The shimmer's low and band states are flushed below 1e-20 before the band
  // makes the shimmer output, not after, so nothing below the flush level
  // re-enters the reverb and keeps the loop ticking over after silence.
  bool shimmer_flush_first;
  // The limiter envelope is flushed below 1e-20 after each block with the
  // filter states, so it never sinks into denormals.
  bool limiter_flush;
  // Cue decay and pitch glide are evaluated at the block's first frame and
  // stepped by a constant ratio per frame (the glide set to its end value once
  // its time is over), instead of exp and pow on every frame.
  bool cue_block_curves;
  // Products of three factors rounded left to right: 7800 x S x S for the
  // cutoff, 7 x S x S for the drive, 3 x S x S for the hold and the cue sample
  // as wave x attack x decay x level, where the formulas group the square and
  // the envelope first. Either way is within a rounding of the other.
  bool left_to_right_products;
};

constexpr ReferenceDepartures RULES_AS_WRITTEN = {false, false, false, false, false, false, false};
constexpr ReferenceDepartures ENGINE_DEPARTURES = {true, true, true, true, true, true, true};

constexpr int REF_ECHO_FRAMES = 131072;
constexpr int REF_SHIMMER_FRAMES = 4096;
constexpr int REF_COMB_FRAMES = 1700;
constexpr int REF_ALLPASS_FRAMES = 600;

struct RefComb {
  float line[REF_COMB_FRAMES];
  int32_t length, at;
  float store;
};

struct RefAllPass {
  float line[REF_ALLPASS_FRAMES];
  int32_t length, at;
};

struct RefCue {
  bool playing;
  int32_t kind, age, wait;
  float phase, pitch, level;
};

// Two-pole state: {ic1, ic2}.
struct RefSvf {
  float ic1, ic2;
};

struct ReferenceChain {
  ReferenceDepartures departures;
  float smoothed[PARAM_COUNT];
  float tape;
  RefSvf filter[2], tone_low[2], tone_high[2];
  float held[2];
  int32_t hold_left;
  float echo_left[REF_ECHO_FRAMES], echo_right[REF_ECHO_FRAMES];
  int32_t echo_at;
  float echo_delay, feed_left, feed_right;
  RefComb combs[16];      // 8 left, then 8 right
  RefAllPass passes[8];   // 4 left, then 4 right
  float shimmer_ring[REF_SHIMMER_FRAMES];
  int32_t shimmer_at;
  float shimmer_phase, shimmer_low, shimmer_band, shimmer_out;
  float dc_in[2], dc_out[2];
  float envelope;
  RefCue cues[8];
};

// Silent, with the start-up delay lengths and echo time, the smoothed values
// starting at `smoothed` (the engine starts them at the defaults).
void reference_init(ReferenceChain& chain, const ReferenceDepartures& departures,
                    const float* smoothed);

// A new cue request of kind 0 (click), 1 (drop) or 2 (chime).
void reference_cue(ReferenceChain& chain, int kind);

// One block of n <= 64 frames, as the callback runs it from the grain mix on:
// tape amount, cue voices, smoothing and coefficients, the chain per frame, the
// flush, then the click and drop added to the output (interleaved stereo).
void reference_block(ReferenceChain& chain, const float* param_values, int scene, float echo_ms,
                     const float* mix_left, const float* mix_right, float* out, int n);
