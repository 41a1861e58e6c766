#pragma once
#include <cstddef>
#include <cstdint>

#include "controls/midi_stream.h"

// A Standard MIDI File (format 0 or 1) as one list of events in time order, the tempo
// map already applied. Files are read whole up to a bound, and every length in them is
// checked against what is left, so any bytes give an error or a list, never a hang.

constexpr size_t MIDI_FILE_MAX_BYTES = 4u << 20;
constexpr int MIDI_FILE_MAX_EVENTS = 100000;

enum class MidiFileError {
  NONE,
  CANNOT_OPEN,
  NOT_MIDI,           // no header chunk
  UNSUPPORTED_FORMAT, // format 2, or a time division in SMPTE frames of no known rate
  BAD_TRACK,          // a chunk or an event runs past its end, or a length does not fit
  TOO_MANY_EVENTS,
};

struct TimedMidiEvent {
  double seconds;
  MidiEvent event;
};

struct MidiSong {
  TimedMidiEvent* events;  // static storage of MIDI_FILE_MAX_EVENTS, shared by every song read
  int count;
  double last_seconds;  // time of the last event of any kind, end of track included
};

// Parses bytes in memory into `song`; on an error `song` holds no events.
MidiFileError midi_song_parse(const uint8_t* data, size_t size, MidiSong& song);

// Reads a regular file (at most MIDI_FILE_MAX_BYTES) and parses it.
MidiFileError midi_song_load(const char* path, MidiSong& song);

const char* midi_file_error_text(MidiFileError error);
