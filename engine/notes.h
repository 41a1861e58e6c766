#pragma once
#include <cstdint>

#include "engine/engine_state.h"
#include "engine/event_ring.h"

// What the players' notes tell the audio thread: from the keyboard and the pad
// (main thread) and from a MIDI port (its reader thread), each through a ring of its own.
enum NoteEventKind : uint8_t {
  NOTE_EVENT_ON = 0,
  NOTE_EVENT_OFF,
  NOTE_EVENT_SUSTAIN,   // value 0..127; 64 and up holds
  NOTE_EVENT_BEND,      // bend -8192..8191, two semitones either way
  NOTE_EVENT_CLOCK,     // 24 a quarter note
  NOTE_EVENT_START,
  NOTE_EVENT_CONTINUE,
  NOTE_EVENT_STOP,
  NOTE_EVENT_ALL_OFF,   // every note released, sustain let go
};

struct NoteEvent {
  uint8_t kind;
  uint8_t note;
  uint8_t value;  // velocity 1..127 of a note-on, the pedal of a sustain
  uint8_t unused;
  int16_t bend;
};

constexpr uint32_t NOTE_RING_CAPACITY = 512;
using NoteRing = EventRing<NoteEvent, NOTE_RING_CAPACITY>;

// The program's two rings, in static storage: the callback has no user data.
NoteRing& note_ring_controls();
NoteRing& note_ring_midi();

// Applies one event to the engine's notes (audio thread, or a renderer with no device).
void notes_apply(EngineState& engine, const NoteEvent& event);

// Block start: every event waiting in both rings, then the clock's timing.
void notes_take(EngineState& engine, int n);

// Block step after the drone's clock: grains for the sounding notes, scheduled by
// the scene's rules. PULSE's steps call notes_step instead.
void notes_schedule(EngineState& engine, int n);
void notes_step(EngineState& engine, int frame_offset, int64_t step);

// PULSE's tempo: from MIDI clock while it runs, otherwise from SPEED.
double notes_pulse_tempo(const EngineState& engine);

// Semitones a note sounds above the PITCH knob: MIDI note 60 is the knob's pitch.
inline float note_transpose(int note, int16_t bend) {
  return static_cast<float>(note - 60) + static_cast<float>(bend) * (2.0f / 8192.0f);
}
