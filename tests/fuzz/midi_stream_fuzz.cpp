// A MIDI port's bytes, whatever they are: every message played is in range, and a
// note-on sent after any garbage and a clean status is still heard.
#include <cstddef>
#include <cstdint>

#include "controls/midi_stream.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MidiParser parser;
  midi_parser_reset(parser);
  for (size_t i = 0; i < size; ++i) {
    MidiEvent e{};
    if (!midi_parse_byte(parser, data[i], e)) continue;
    FUZZ_CHECK(e.kind <= MIDI_STOP);
    FUZZ_CHECK(e.channel < 16 && e.data1 < 128 && e.data2 < 128);
    FUZZ_CHECK(e.bend >= -8192 && e.bend <= 8191);
    FUZZ_CHECK(e.kind != MIDI_NOTE_ON || e.data2 > 0);
  }
  // An end of SysEx, then a whole note-on: heard whatever came before.
  const uint8_t tail[] = {0xF7, 0x93, 61, 99};
  MidiEvent e{};
  bool heard = false;
  for (uint8_t b : tail) heard = midi_parse_byte(parser, b, e);
  FUZZ_CHECK(heard && e.kind == MIDI_NOTE_ON && e.channel == 3 && e.data1 == 61 && e.data2 == 99);
  return 0;
}
