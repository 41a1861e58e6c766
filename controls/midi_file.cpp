/*
 * Reads a Standard MIDI File into one time-ordered list of playable events with times in seconds.
 * midi_song_load fills file_bytes and hands it to midi_song_parse, which checks the header, lets
 * parse_track collect the tracks into `entries`, sorts them by tick and walks them once, applying
 * tempo changes as it turns ticks into seconds in `timed`. These arrays are static, so a new parse
 * overwrites the events of a song read before, and two parses must not run at once.
 */
#include "controls/midi_file.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

#include "sources/regular_file.h"

namespace {

enum EntryKind : uint8_t { ENTRY_EVENT, ENTRY_TEMPO, ENTRY_END };

// Tempo changes and track ends are entries too, so the sort puts them in their place among the
// notes.
struct Entry {
  uint64_t tick;
  uint32_t order;  // place in the file: ties at one tick keep the file's order
  uint8_t kind;
  uint32_t tempo;  // microseconds per quarter note, for ENTRY_TEMPO
  MidiEvent event;
};

Entry entries[MIDI_FILE_MAX_EVENTS];
TimedMidiEvent timed[MIDI_FILE_MAX_EVENTS];
uint8_t file_bytes[MIDI_FILE_MAX_BYTES];

// A window onto the bytes; read_u8 and skip check `end` before they move `at`.
struct Reader {
  const uint8_t* at;
  const uint8_t* end;
};

bool read_u8(Reader& r, uint8_t& value) {
  if (r.at >= r.end) return false;
  value = *r.at++;
  return true;
}

uint32_t big_endian(const uint8_t* p, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
  return value;
}

// A variable-length quantity: at most four bytes of seven bits.
bool read_vlq(Reader& r, uint32_t& value) {
  // Seven bits per byte, high part first, the top bit saying that more follow: 0x81 0x48 is 1 *
  // 128 + 72 = 200. A fourth byte that still asks for more is an error.
  value = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t byte;
    if (!read_u8(r, byte)) return false;
    value = (value << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) return true;
  }
  return false;
}

bool skip(Reader& r, uint32_t count) {
  // Compares with what is left instead of moving first, since a huge count would carry the pointer
  // past the buffer.
  if (count > static_cast<size_t>(r.end - r.at)) return false;
  r.at += count;
  return true;
}

struct Collect {
  int count;
  uint32_t order;
};

bool add(Collect& c, uint64_t tick, uint8_t kind, uint32_t tempo, const MidiEvent& event) {
  if (c.count >= MIDI_FILE_MAX_EVENTS) return false;
  entries[c.count++] = Entry{tick, c.order++, kind, tempo, event};
  return true;
}

// The reader is a copy bounded to this chunk, so a bad length cannot run into the next one. Ticks
// start from 0 in each track, while `c` goes on counting across tracks.
MidiFileError parse_track(Reader r, Collect& c) {
  uint64_t tick = 0;
  uint8_t running = 0;
  while (r.at < r.end) {
    uint32_t delta;
    if (!read_vlq(r, delta)) return MidiFileError::BAD_TRACK;
    tick += delta;
    uint8_t status;
    if (!read_u8(r, status)) return MidiFileError::BAD_TRACK;
    if (status == 0xFF) {
      running = 0;
      uint8_t type;
      uint32_t length;
      if (!read_u8(r, type) || !read_vlq(r, length)) return MidiFileError::BAD_TRACK;
      const uint8_t* data = r.at;
      if (!skip(r, length)) return MidiFileError::BAD_TRACK;
      if (type == 0x51 && length == 3) {
        const uint32_t tempo = big_endian(data, 3);
        if (tempo > 0 && !add(c, tick, ENTRY_TEMPO, tempo, MidiEvent{}))
          return MidiFileError::TOO_MANY_EVENTS;
      } else if (type == 0x2F) {
        // Bytes after the end-of-track event are ignored; the caller steps over the chunk by its
        // length.
        break;
      }
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {
      running = 0;
      uint32_t length;
      if (!read_vlq(r, length) || !skip(r, length)) return MidiFileError::BAD_TRACK;
      continue;
    }
    if (status & 0x80) {
      if (status > 0xEF) return MidiFileError::BAD_TRACK;  // no other system message belongs in a file
      running = status;
    } else {
      if (!running) return MidiFileError::BAD_TRACK;
      --r.at;  // the byte was the first data byte under running status
    }
    // The one parser of the live input cuts the message, so both paths play alike.
    MidiParser parser{};
    MidiEvent event{};
    // The status goes in first, so that `needed` gives the number of data bytes to read. Under
    // running status it is the remembered one.
    midi_parse_byte(parser, running, event);
    const int needed = parser.needed;
    bool played = false;  // key and channel pressure are read, not played
    for (int i = 0; i < needed; ++i) {
      uint8_t byte;
      if (!read_u8(r, byte) || (byte & 0x80)) return MidiFileError::BAD_TRACK;
      played = midi_parse_byte(parser, byte, event);
    }
    if (played && !add(c, tick, ENTRY_EVENT, 0, event)) return MidiFileError::TOO_MANY_EVENTS;
  }
  // The end takes an entry of its own, so silence after the last note counts in last_seconds.
  if (!add(c, tick, ENTRY_END, 0, MidiEvent{})) return MidiFileError::TOO_MANY_EVENTS;
  return MidiFileError::NONE;
}

}  // namespace

MidiFileError midi_song_parse(const uint8_t* data, size_t size, MidiSong& song) {
  song.events = timed;
  song.count = 0;
  song.last_seconds = 0.0;
  Reader r{data, data + size};
  if (size < 14 || std::memcmp(data, "MThd", 4) != 0) return MidiFileError::NOT_MIDI;
  const uint32_t header_length = big_endian(data + 4, 4);
  // `size` is at least 14 here, so size - 8 cannot wrap.
  if (header_length < 6 || header_length > size - 8) return MidiFileError::NOT_MIDI;
  const uint32_t format = big_endian(data + 8, 2);
  const uint32_t division = big_endian(data + 12, 2);
  if (format > 1) return MidiFileError::UNSUPPORTED_FORMAT;
  double seconds_per_tick = 0.0;  // SMPTE time: fixed; otherwise from the tempo
  double ticks_per_quarter = 0.0;
  if (division & 0x8000) {
    // The high byte is the negated frame rate: 0xE728 means 25 frames of 40 ticks, so 0.001 s per
    // tick. A rate of 29 stands for 29.97.
    const int frames = -static_cast<int8_t>(division >> 8);
    const int sub_frames = division & 0xFF;
    double rate = 0.0;
    if (frames == 24 || frames == 25 || frames == 30) rate = frames;
    if (frames == 29) rate = 29.97;
    if (rate == 0.0 || sub_frames == 0) return MidiFileError::UNSUPPORTED_FORMAT;
    seconds_per_tick = 1.0 / (rate * sub_frames);
  } else {
    if (division == 0) return MidiFileError::UNSUPPORTED_FORMAT;
    ticks_per_quarter = division;
  }
  r.at = data + 8 + header_length;

  Collect c{0, 0};
  while (r.end - r.at >= 8) {
    const uint8_t* id = r.at;
    const uint32_t length = big_endian(r.at + 4, 4);
    r.at += 8;
    if (length > static_cast<size_t>(r.end - r.at)) return MidiFileError::BAD_TRACK;
    if (std::memcmp(id, "MTrk", 4) == 0) {
      const MidiFileError error = parse_track(Reader{r.at, r.at + length}, c);
      if (error != MidiFileError::NONE) return error;
    }
    r.at += length;  // chunks of other kinds are passed over
  }

  // std::sort is not stable; `order` differs between entries, so it settles ties the same way each
  // time.
  std::sort(entries, entries + c.count, [](const Entry& a, const Entry& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });
  double seconds = 0.0;
  uint64_t last_tick = 0;
  double tempo = 500000.0;  // 120 beats a minute until the file says otherwise
  int out = 0;
  for (int i = 0; i < c.count; ++i) {
    const Entry& e = entries[i];
    const double ticks = static_cast<double>(e.tick - last_tick);
    // The stretch up to this entry is timed with the tempo before it, so a change counts from its
    // own tick on. With 480 ticks per quarter and tempo 500000, 240 ticks add 0.25 s.
    seconds += seconds_per_tick > 0.0 ? ticks * seconds_per_tick
                                      : ticks * tempo / (1e6 * ticks_per_quarter);
    last_tick = e.tick;
    if (e.kind == ENTRY_TEMPO) tempo = e.tempo;
    if (e.kind == ENTRY_EVENT) timed[out++] = TimedMidiEvent{seconds, e.event};
  }
  song.count = out;
  song.last_seconds = seconds;
  return MidiFileError::NONE;
}

MidiFileError midi_song_load(const char* path, MidiSong& song) {
  song.events = timed;
  song.count = 0;
  song.last_seconds = 0.0;
  const int fd = regular_file_open(path);
  if (fd < 0) return MidiFileError::CANNOT_OPEN;
  size_t size = 0;
  // read may return less than asked, hence the loop. A file over the bound is cut there, and a
  // track that runs past the cut gives BAD_TRACK.
  while (size < MIDI_FILE_MAX_BYTES) {
    const ssize_t got = read(fd, file_bytes + size, MIDI_FILE_MAX_BYTES - size);
    if (got < 0) {
      close(fd);
      return MidiFileError::CANNOT_OPEN;
    }
    if (got == 0) break;
    size += static_cast<size_t>(got);
  }
  close(fd);
  return midi_song_parse(file_bytes, size, song);
}

const char* midi_file_error_text(MidiFileError error) {
  switch (error) {
    case MidiFileError::NONE:
      return "";
    case MidiFileError::CANNOT_OPEN:
      return "it cannot be opened";
    case MidiFileError::NOT_MIDI:
      return "not a MIDI file";
    case MidiFileError::UNSUPPORTED_FORMAT:
      return "a MIDI format it does not play";
    case MidiFileError::BAD_TRACK:
      return "a damaged track";
    case MidiFileError::TOO_MANY_EVENTS:
      return "too many events";
  }
  return "";
}
