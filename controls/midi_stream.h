#pragma once
#include <cstdint>

// The byte stream of a MIDI port (a USB keyboard's raw device, a FIFO) cut into the
// messages the instrument plays from. Everything else is consumed and dropped.

enum MidiKind : uint8_t {
  MIDI_NOTE_OFF = 0,
  MIDI_NOTE_ON,
  MIDI_CONTROL,
  MIDI_PROGRAM,
  MIDI_PITCH_BEND,
  MIDI_CLOCK,
  MIDI_START,
  MIDI_CONTINUE,
  MIDI_STOP,
};

// `data1` is the note, controller or program; `data2` the velocity or controller value.
// A pitch bend's 14 bits are in `bend`, -8192 to 8191; a note-on of velocity 0 is a note-off.
struct MidiEvent {
  uint8_t kind;
  uint8_t channel;
  uint8_t data1;
  uint8_t data2;
  int16_t bend;
};

struct MidiParser {
  uint8_t status;  // running status of a channel message, 0 when none
  uint8_t data[2];
  uint8_t count;   // data bytes held of the message being read
  uint8_t needed;  // data bytes the status takes; for a system common message, to skip
  uint8_t skipping;  // inside SysEx or a system common message, whose bytes are dropped
};

void midi_parser_reset(MidiParser& parser);

// Takes one byte; true when it completed a message, which is stored in `event`.
// Real-time bytes act at once, also inside other messages and SysEx; a status
// byte cuts short an unfinished message, which is dropped; data bytes without a
// status are dropped.
bool midi_parse_byte(MidiParser& parser, uint8_t byte, MidiEvent& event);
