/*
 * Checks that a Standard MIDI File becomes a MidiSong: a flat list of playable events, each with
 * its time in seconds. Most tests assemble the file in memory from header and track helpers, hand
 * the bytes to midi_song_parse and compare the result or the error code. Broken files are built by
 * hand where the helpers would write a correct chunk. The last test goes through midi_song_load
 * and a real path instead.
 */
#include "controls/midi_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/smf_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = SmfBytes;
TEST(MidiFile, TimesEveryEventThroughTheTempoMap) {
  // 480 ticks a quarter; 120 bpm, then 60 bpm from tick 960.
  const Bytes file = smf_join({smf_header(1, 2, 480),
                           smf_track({{0, smf_tempo(500000)}, {960, smf_tempo(1000000)}}),
                           smf_track({{480, {0x90, 60, 100}},
                                  {480, {62, 90}},  // running status
                                  {480, {0x80, 60, 0}},
                                  {0, {0xF0, 0x02, 0x7E, 0xF7}},
                                  {0, {0xB0, 64, 127}},
                                  {240, {0xE0, 0, 64}},
                                  {0, {0xC0, 3}}},
                                 480)});
  MidiSong song;
  ASSERT_EQ(midi_song_parse(file.data(), file.size(), song), MidiFileError::NONE);
  struct Want {
    double seconds;
    uint8_t kind, data1, data2;
  };
  // Tick 960 falls at 1.0 s, after two quarters of 0.5 s. From there a quarter lasts 1 s, so tick
  // 1440 is 2.0 s and tick 1680 is 2.5 s. The tempo events sit in the first track but time the
  // notes of the second.
  const Want want[] = {{0.5, MIDI_NOTE_ON, 60, 100},  {1.0, MIDI_NOTE_ON, 62, 90},
                       {2.0, MIDI_NOTE_OFF, 60, 0},   {2.0, MIDI_CONTROL, 64, 127},
                       {2.5, MIDI_PITCH_BEND, 0, 64}, {2.5, MIDI_PROGRAM, 3, 0}};
  // Tempo changes, the sysex and the track ends shape the timing or are skipped, but take no place
  // in the list.
  ASSERT_EQ(song.count, 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_DOUBLE_EQ(song.events[i].seconds, want[i].seconds) << i;
    EXPECT_EQ(song.events[i].event.kind, want[i].kind) << i;
    EXPECT_EQ(song.events[i].event.data1, want[i].data1) << i;
    EXPECT_EQ(song.events[i].event.data2, want[i].data2) << i;
  }
  // The two data bytes are low then high seven bits: 0 + 64 * 128 - 8192 = 0, the centre.
  EXPECT_EQ(song.events[4].event.bend, 0);
  // The song's length reaches past its last event, so silence before the end of a track counts.
  EXPECT_DOUBLE_EQ(song.last_seconds, 3.5);  // the end of the second track, 480 ticks at 60 bpm
}

TEST(MidiFile, FormatZeroAtTheDefaultTempoAndSmpteTime) {
  const Bytes zero = smf_join({smf_header(0, 1, 96), smf_track({{96, {0x91, 70, 1}}, {96, {0x81, 70, 1}}})});
  MidiSong song;
  ASSERT_EQ(midi_song_parse(zero.data(), zero.size(), song), MidiFileError::NONE);
  ASSERT_EQ(song.count, 2);
  // With no tempo event a quarter lasts 0.5 s, so 96 ticks at 96 a quarter give 0.5.
  EXPECT_DOUBLE_EQ(song.events[0].seconds, 0.5);
  EXPECT_EQ(song.events[0].event.channel, 1);
  EXPECT_DOUBLE_EQ(song.events[1].seconds, 1.0);

  // 25 frames of 40 ticks: a millisecond a tick, whatever the tempo says.
  const int smpte = ((256 - 25) << 8) | 40;
  // 25 * 40 makes 1000 ticks a second, so tick 1500 is 1.5 s. Taking the tempo into account would
  // move it.
  const Bytes timecode = smf_join({smf_header(0, 1, smpte), smf_track({{0, smf_tempo(250000)}, {1500, {0x90, 1, 1}}})});
  ASSERT_EQ(midi_song_parse(timecode.data(), timecode.size(), song), MidiFileError::NONE);
  // The same song held two events from the parse before; a count of one shows that parsing starts
  // it over.
  ASSERT_EQ(song.count, 1);
  EXPECT_DOUBLE_EQ(song.events[0].seconds, 1.5);
}

TEST(MidiFile, MalformedFilesAreRefused) {
  // Valid by itself, so the rows that use it with a bad header can fail on the header alone.
  const Bytes good_track = smf_track({{0, {0x90, 60, 1}}});
  Bytes cut = smf_join({smf_header(0, 1, 96), good_track});
  // Two bytes go from the end while the chunk still states its full length.
  cut.resize(cut.size() - 2);
  Bytes long_vlq = smf_join({smf_header(0, 1, 96)});
  // Four bytes with the continuation bit set ask for a fifth, one more than a MIDI file's
  // variable-length number may have. The chunk length of 6 is honest, so the delta is what fails.
  long_vlq.insert(long_vlq.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 6, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90});
  Bytes no_running = smf_join({smf_header(0, 1, 96)});
  // After the zero delta comes 60, a data byte, with no earlier status in the track to run on.
  no_running.insert(no_running.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 3, 0x00, 60, 1});
  Bytes meta_past_end = smf_join({smf_header(0, 1, 96)});
  // The text event claims 0x40 bytes, but the chunk's four bytes end right after that length.
  meta_past_end.insert(meta_past_end.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0xFF, 0x01, 0x40});
  // The velocity has its top bit set, which marks a status byte.
  Bytes status_as_data = smf_join({smf_header(0, 1, 96), smf_track({{0, {0x90, 60, 0x90}}})});
  struct Case {
    const char* name;
    Bytes bytes;
    MidiFileError error;
  };
  const Case cases[] = {
      {"empty", {}, MidiFileError::NOT_MIDI},
      {"a WAV", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 0, 0}, MidiFileError::NOT_MIDI},
      {"header longer than the file", {'M', 'T', 'h', 'd', 0, 0, 1, 0, 0, 0, 0, 1, 0, 96}, MidiFileError::NOT_MIDI},
      {"format 2", smf_join({smf_header(2, 1, 96), good_track}), MidiFileError::UNSUPPORTED_FORMAT},
      {"no ticks a quarter", smf_join({smf_header(0, 1, 0), good_track}), MidiFileError::UNSUPPORTED_FORMAT},
      {"unknown frame rate", smf_join({smf_header(0, 1, (256 - 23) << 8 | 4), good_track}),
       MidiFileError::UNSUPPORTED_FORMAT},
      {"chunk past the end", cut, MidiFileError::BAD_TRACK},
      {"five-byte delta", long_vlq, MidiFileError::BAD_TRACK},
      {"data before any status", no_running, MidiFileError::BAD_TRACK},
      {"meta past its track", meta_past_end, MidiFileError::BAD_TRACK},
      {"status where data belongs", status_as_data, MidiFileError::BAD_TRACK},
  };
  for (const Case& c : cases) {
    MidiSong song;
    EXPECT_EQ(midi_song_parse(c.bytes.data(), c.bytes.size(), song), c.error) << c.name;
    // A refused file must leave no events behind, even when the fault comes after the header was
    // accepted.
    EXPECT_EQ(song.count, 0) << c.name;
  }
}

TEST(MidiFile, TooManyEventsIsAnErrorNotACut) {
  std::vector<std::pair<uint32_t, Bytes>> events(MIDI_FILE_MAX_EVENTS, {1, {0x90, 60, 1}});
  const Bytes file = smf_join({smf_header(0, 1, 96), smf_track(events)});
  MidiSong song;
  EXPECT_EQ(midi_song_parse(file.data(), file.size(), song), MidiFileError::TOO_MANY_EVENTS);
}

TEST(MidiFile, LoadsOnlyRegularFiles) {
  TempDir dir;
  ASSERT_TRUE(dir.make("midi_file"));
  const std::string path = dir.path + "/song.mid";
  const Bytes file = smf_join({smf_header(0, 1, 96), smf_track({{0, {0x90, 60, 1}}})});
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(file.data(), 1, file.size(), f);
  // Closing flushes the buffered bytes, so the load below sees the whole file.
  std::fclose(f);
  MidiSong song;
  EXPECT_EQ(midi_song_load(path.c_str(), song), MidiFileError::NONE);
  EXPECT_EQ(song.count, 1);
  // On Linux a folder can be opened for reading, so a plain open would not turn this one away.
  EXPECT_EQ(midi_song_load(dir.path.c_str(), song), MidiFileError::CANNOT_OPEN);
  EXPECT_EQ(midi_song_load((dir.path + "/missing.mid").c_str(), song), MidiFileError::CANNOT_OPEN);
}

}  // namespace
