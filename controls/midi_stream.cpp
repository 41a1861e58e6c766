#include "controls/midi_stream.h"

namespace {

// Data bytes a channel message takes: program change and channel pressure one, the rest two.
uint8_t channel_data_count(uint8_t status) {
  const uint8_t type = status & 0xF0;
  return (type == 0xC0 || type == 0xD0) ? 1 : 2;
}

// Data bytes a system common message takes (all of them dropped).
uint8_t common_data_count(uint8_t status) {
  switch (status) {
    case 0xF1:
    case 0xF3:
      return 1;
    case 0xF2:
      return 2;
    default:
      return 0;
  }
}

bool real_time(uint8_t byte, MidiEvent& event) {
  switch (byte) {
    case 0xF8:
      event.kind = MIDI_CLOCK;
      break;
    case 0xFA:
      event.kind = MIDI_START;
      break;
    case 0xFB:
      event.kind = MIDI_CONTINUE;
      break;
    case 0xFC:
      event.kind = MIDI_STOP;
      break;
    default:
      return false;  // active sensing, reset and the undefined ones are not played
  }
  event.channel = 0;
  event.data1 = 0;
  event.data2 = 0;
  event.bend = 0;
  return true;
}

bool complete(const MidiParser& parser, MidiEvent& event) {
  const uint8_t type = parser.status & 0xF0;
  event.channel = parser.status & 0x0F;
  event.data1 = parser.data[0];
  event.data2 = parser.data[1];
  event.bend = 0;
  switch (type) {
    case 0x80:
      event.kind = MIDI_NOTE_OFF;
      return true;
    case 0x90:
      event.kind = parser.data[1] == 0 ? MIDI_NOTE_OFF : MIDI_NOTE_ON;
      return true;
    case 0xB0:
      event.kind = MIDI_CONTROL;
      return true;
    case 0xC0:
      event.kind = MIDI_PROGRAM;
      event.data2 = 0;
      return true;
    case 0xE0:
      event.kind = MIDI_PITCH_BEND;
      event.bend = static_cast<int16_t>((parser.data[0] | (parser.data[1] << 7)) - 8192);
      return true;
    default:
      return false;  // key and channel pressure: read, not played
  }
}

}  // namespace

void midi_parser_reset(MidiParser& parser) { parser = MidiParser{}; }

bool midi_parse_byte(MidiParser& parser, uint8_t byte, MidiEvent& event) {
  if (byte >= 0xF8) return real_time(byte, event);
  if (byte & 0x80) {
    parser.count = 0;
    if (byte < 0xF0) {
      parser.status = byte;
      parser.needed = channel_data_count(byte);
      parser.skipping = 0;
      return false;
    }
    // System messages end running status; SysEx (F0 … F7) and the common ones are skipped.
    parser.status = 0;
    parser.skipping = byte == 0xF0 ? 1 : 0;
    parser.needed = byte == 0xF0 ? 0 : common_data_count(byte);
    if (parser.needed > 0) parser.skipping = 1;
    return false;
  }
  if (parser.skipping) {
    if (parser.needed > 0 && ++parser.count >= parser.needed) {
      parser.skipping = 0;
      parser.count = 0;
      parser.needed = 0;
    }
    return false;
  }
  if (parser.status == 0) return false;
  parser.data[parser.count++] = byte;
  if (parser.count < parser.needed) return false;
  parser.count = 0;  // running status: the next data byte starts the same kind again
  if (parser.needed == 1) parser.data[1] = 0;
  return complete(parser, event);
}
