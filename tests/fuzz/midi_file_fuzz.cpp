// A Standard MIDI File from arbitrary bytes: an error with no events, or events in
// time order at finite, non-negative times within the song's length.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "controls/midi_file.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MidiSong song;
  const MidiFileError error = midi_song_parse(data, size, song);
  if (error != MidiFileError::NONE) {
    FUZZ_CHECK(song.count == 0);
    FUZZ_CHECK(midi_file_error_text(error)[0] != '\0');
    return 0;
  }
  FUZZ_CHECK(song.count >= 0 && song.count <= MIDI_FILE_MAX_EVENTS);
  FUZZ_CHECK(std::isfinite(song.last_seconds) && song.last_seconds >= 0.0);
  double previous = 0.0;
  for (int i = 0; i < song.count; ++i) {
    const TimedMidiEvent& t = song.events[i];
    FUZZ_CHECK(std::isfinite(t.seconds) && t.seconds >= previous && t.seconds <= song.last_seconds);
    FUZZ_CHECK(t.event.kind <= MIDI_PITCH_BEND && t.event.channel < 16);
    FUZZ_CHECK(t.event.data1 < 128 && t.event.data2 < 128);
    previous = t.seconds;
  }
  return 0;
}
