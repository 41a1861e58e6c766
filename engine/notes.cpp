/*
 * Turns queued note events into grains. notes_take drains both rings through notes_apply, which
 * changes the note slots, pedal, bend and clock fields held in EngineState. In the same block,
 * notes_schedule then walks the sounding slots and spawns their grains on a countdown per slot; in
 * PULSE it does nothing, and notes_step gives each sounding slot one grain per call.
 */
#include "engine/notes.h"

#include <cmath>

#include "engine/grains.h"
#include "engine/scheduler.h"

namespace {

NoteRing controls_ring;
NoteRing midi_ring;

// A clock that stops for half a second is gone: PULSE follows SPEED again.
constexpr int64_t CLOCK_TIMEOUT_FRAMES = 22050;

// With the pedal down the slot keeps sounding while no longer held, and that pair of flags is how
// pedal-up later finds it.
void release(EngineState& engine, NoteSlot& slot) {
  slot.held = 0;
  if (!engine.sustain_on) slot.sounding = 0;
}

// Reusing the slot of a note that still sounds keeps a note number from filling two slots.
void note_on(EngineState& engine, int note, int velocity) {
  NoteSlot* slot = nullptr;
  for (NoteSlot& s : engine.notes) {
    if (s.sounding && s.note == note) slot = &s;  // struck again: the same note, anew
  }
  if (!slot) {
    for (NoteSlot& s : engine.notes) {
      if (!s.sounding) {
        slot = &s;
        break;
      }
    }
  }
  // With no free slot the oldest note is replaced. Serials are compared by their distance from the
  // counter: with the counter at 10, serials 3 and 8 give -7 and -2, so 3 goes first.
  if (!slot) {
    slot = &engine.notes[0];
    for (NoteSlot& s : engine.notes) {
      if (s.serial - engine.note_serial < slot->serial - engine.note_serial) slot = &s;
    }
  }
  slot->sounding = 1;
  slot->held = 1;
  slot->note = note;
  slot->velocity = static_cast<float>(velocity) / 127.0f;
  slot->serial = engine.note_serial++;
  slot->countdown = 1.0;  // its first grain in the block that hears it
}

void clock_tick(EngineState& engine) {
  engine.clock_stamps[engine.clock_next] = engine.frame_clock;
  engine.clock_next = (engine.clock_next + 1) % CLOCK_STAMPS;
  if (engine.clock_ticks < CLOCK_STAMPS) engine.clock_ticks += 1;
  if (engine.clock_ticks < 3) return;  // two intervals before a tempo is trusted
  const int latest = (engine.clock_next + CLOCK_STAMPS - 1) % CLOCK_STAMPS;
  const int oldest = engine.clock_ticks < CLOCK_STAMPS ? 0 : engine.clock_next;
  const int64_t span = engine.clock_stamps[latest] - engine.clock_stamps[oldest];
  // Ticks taken in one block share a stamp, so the span can be zero; the previous tempo then
  // stands and the division is avoided.
  if (span <= 0) return;
  // Three ticks spanning 2205 frames are two intervals: 60 * 44100 * 2 / (24 * 2205) = 100. The
  // lower limit of 40 keeps a measured tempo apart from 0.0, which means no clock.
  const double tempo = 60.0 * 44100.0 * (engine.clock_ticks - 1) / (24.0 * static_cast<double>(span));
  engine.clock_tempo = fmin(fmax(tempo, 40.0), 240.0);
}

void spawn_for(EngineState& engine, const NoteSlot& slot, int frame_offset, int64_t step) {
  spawn_note_grain(engine, frame_offset, step, note_transpose(slot.note, static_cast<int16_t>(engine.bend)),
                   slot.velocity);
}

}  // namespace

NoteRing& note_ring_controls() { return controls_ring; }
NoteRing& note_ring_midi() { return midi_ring; }

void notes_apply(EngineState& engine, const NoteEvent& event) {
  switch (event.kind) {
    case NOTE_EVENT_ON:
      if (event.note < 128 && event.value > 0) {
        note_on(engine, event.note, event.value > 127 ? 127 : event.value);
      } else if (event.note < 128) {
        // A note-on with value 0 acts as a note-off.
        for (NoteSlot& s : engine.notes) {
          if (s.sounding && s.held && s.note == event.note) release(engine, s);
        }
      }
      break;
    case NOTE_EVENT_OFF:
      for (NoteSlot& s : engine.notes) {
        if (s.sounding && s.held && s.note == event.note) release(engine, s);
      }
      break;
    case NOTE_EVENT_SUSTAIN:
      engine.sustain_on = event.value >= 64;
      if (!engine.sustain_on) {
        // Pedal up silences just the notes whose keys are already released; held ones play on.
        for (NoteSlot& s : engine.notes) {
          if (!s.held) s.sounding = 0;
        }
      }
      break;
    case NOTE_EVENT_BEND:
      // The limits also make the later cast to int16_t in spawn_for lossless.
      engine.bend = event.bend < -8192 ? -8192 : (event.bend > 8191 ? 8191 : event.bend);
      break;
    case NOTE_EVENT_CLOCK:
      clock_tick(engine);
      break;
    case NOTE_EVENT_START:
      engine.clock_paused = 0;
      engine.step_counter = 0;
      engine.step_countdown = 1.0;
      break;
    case NOTE_EVENT_CONTINUE:
      engine.clock_paused = 0;
      break;
    case NOTE_EVENT_STOP:
      engine.clock_paused = 1;
      break;
    case NOTE_EVENT_ALL_OFF:
      engine.sustain_on = 0;
      for (NoteSlot& s : engine.notes) {
        s.held = 0;
        s.sounding = 0;
      }
      break;
    default:
      break;
  }
}

void notes_take(EngineState& engine, int n) {
  NoteEvent event;
  while (event_ring_pop(midi_ring, event)) notes_apply(engine, event);
  while (event_ring_pop(controls_ring, event)) notes_apply(engine, event);
  if (engine.clock_ticks > 0) {
    const int latest = (engine.clock_next + CLOCK_STAMPS - 1) % CLOCK_STAMPS;
    if (engine.frame_clock - engine.clock_stamps[latest] > CLOCK_TIMEOUT_FRAMES) {
      engine.clock_ticks = 0;
      engine.clock_tempo = 0.0;
    }
  }
  // Advanced after the events, so clock ticks are stamped with the block's first frame.
  engine.frame_clock += n;
}

void notes_schedule(EngineState& engine, int n) {
  if (engine.scene_index == SCENE_PULSE || !engine.current_sample) return;
  for (NoteSlot& slot : engine.notes) {
    if (!slot.sounding) continue;
    double countdown = slot.countdown;
    for (int i = 0; i < n; ++i) {
      // Counting down before the test puts a new note's first grain, from countdown 1.0, on frame
      // 0.
      countdown -= 1.0;
      if (countdown > 0.0) continue;
      spawn_for(engine, slot, i, -1);
      // Adding the interval instead of assigning it carries the fraction over: an interval of 2.5
      // gives grains at frames 0, 3 and 5. The floor of 1.0 below holds a slot to one grain per
      // frame.
      countdown += scheduler_grain_interval(engine);
      if (countdown < 1.0) countdown = 1.0;
    }
    slot.countdown = countdown;
  }
}

void notes_step(EngineState& engine, int frame_offset, int64_t step) {
  for (const NoteSlot& slot : engine.notes) {
    if (slot.sounding) spawn_for(engine, slot, frame_offset, step);
  }
}

double notes_pulse_tempo(const EngineState& engine) {
  return engine.clock_tempo > 0.0 ? engine.clock_tempo : pulse_tempo(engine.param_values[PARAM_SPEED]);
}
