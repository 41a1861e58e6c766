#pragma once
#include <cstdint>

#include "controls/midi_stream.h"
#include "engine/event_ring.h"
#include "engine/notes.h"

// MIDI in without a library: the kernel's raw MIDI devices (a USB keyboard or controller
// appears as midiC<card>D<device> in /dev/snd) and any path named with --midi, a FIFO
// included. A reader thread parses their bytes; notes, the pedal, bend and clock go
// straight to the audio thread, knob controllers and program changes to the main thread.

constexpr int MIDI_PORTS = 8;
constexpr int MIDI_NAME_CAPACITY = 32;
constexpr int MIDI_PATH_CAPACITY = 1024;

enum MidiMessageKind : uint8_t { MIDI_MESSAGE_EVENT = 0, MIDI_MESSAGE_FOUND, MIDI_MESSAGE_GONE };

// What the reader hands the main thread.
struct MidiMessage {
  uint8_t kind;
  MidiEvent event;                 // for MIDI_MESSAGE_EVENT
  char name[MIDI_NAME_CAPACITY];   // the port, for FOUND and GONE
};

using MidiMessageRing = EventRing<MidiMessage, 256>;

// Where an event goes: true with `note` filled when the audio thread plays it, else
// `to_main` says whether the main thread wants it (knob controllers, program changes).
bool midi_route(const MidiEvent& event, NoteEvent& note, bool& to_main);

// Starts the reader: it scans `scan_folder` (null for none) for raw MIDI devices at
// once and every two seconds, and keeps `explicit_path` (null for none) open whenever it
// can be opened. Events go into `notes` and `main`. 0, or -1 when no thread could start.
int midi_input_start(const char* scan_folder, const char* explicit_path, NoteRing& notes,
                     MidiMessageRing& main);
// Ends the reader and closes every port; harmless when none runs.
void midi_input_stop();

// The main thread's ring of the running reader.
MidiMessageRing& midi_message_ring();

// A knob controller's value as the knob's parameter: CC 20-35 the sixteen knobs of the
// four tabs in order, CC 36-38 TONE, REVERB and ECHO; -1 for any other controller.
int midi_knob_param(int controller);
// 0-127 onto the knob's travel, PITCH to its whole semitones.
float midi_knob_value(int param, int value);
