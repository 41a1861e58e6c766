/*
 * Builds WAV files byte by byte, loads them through wav_load or wav_decode, and checks the
 * resulting sound, the status text and the state left behind. The put helpers append little-endian
 * fields to a Bytes vector, put_chunk wraps a body, and riff adds the outer header; the fixture
 * then writes the result to disk and loads it. A load into an engine with no sound becomes
 * current_sample, while a later one waits in pending_sample, so tests that loop over good files
 * call fresh_engine before each load. Failing loads must leave the engine and the shown sound as
 * they were.
 */
#include "sources/wav_reader.h"
#include "controls/sound_load.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "controls/control_state.h"
#include "engine/engine.h"
#include "sources/sample_buffer.h"
#include "sources/wav_writer.h"
#include "tests/support/data_folder_fixture.h"
#include "tests/support/non_regular_files.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Keeps only the low 16 bits of v, low byte first. The wider integer writers are built on it, so
// they share its byte order.
void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<unsigned char>(v & 0xFF));
  b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}
void put24(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  b.push_back(static_cast<unsigned char>((v >> 16) & 0xFF));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
void put_id(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }
void put_f32(Bytes& b, float x) {
  // The bit pattern is copied with memcpy because reading a float through an integer pointer is
  // undefined behaviour in C++.
  uint32_t bits;
  memcpy(&bits, &x, 4);
  put32(b, bits);
}
void put_f64(Bytes& b, double x) {
  uint64_t bits;
  memcpy(&bits, &x, 8);
  put32(b, static_cast<uint32_t>(bits));
  put32(b, static_cast<uint32_t>(bits >> 32));
}

// A chunk with its true length, or a stated length that lies about it.
void put_chunk(Bytes& b, const char* id, const Bytes& body, int64_t stated = -1) {
  put_id(b, id);
  // A negative stated length means the true one. The parameter is 64 bits wide so that 0xFFFFFFFF
  // can be passed as a real value and not be taken for -1.
  put32(b, stated < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(stated));
  b.insert(b.end(), body.begin(), body.end());
  // RIFF chunks start on even offsets, so an odd body is followed by one byte that the length
  // field does not count.
  if (body.size() & 1) b.push_back(0);
}

// Gives the plain 16-byte format body. The byte rate and frame size follow from the other
// arguments, so odd inputs stay consistent: 4 channels of 16 bits give a frame of 8 bytes. The
// products are unsigned, so a huge rate wraps without undefined behaviour.
Bytes fmt_body(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits) {
  Bytes b;
  put16(b, tag);
  put16(b, channels);
  put32(b, rate);
  put32(b, rate * channels * bits / 8);
  put16(b, channels * bits / 8);
  put16(b, bits);
  return b;
}

// The extensible form: cbSize, valid bits, channel mask, then the sub-format
// identifier whose first two bytes are the real tag.
Bytes extensible_body(uint32_t sub_tag, uint32_t channels, uint32_t rate, uint32_t bits, size_t length) {
  Bytes b = fmt_body(0xFFFE, channels, rate, bits);
  put16(b, 22);
  put16(b, bits);
  // The speaker mask is 3 for front left and right, or 4 for front centre.
  put32(b, channels == 2 ? 3 : 4);
  put16(b, sub_tag);
  const unsigned char guid_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                       0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  b.insert(b.end(), guid_tail, guid_tail + 14);
  // The body built so far is 16 + 2 + 2 + 4 + 2 + 14 = 40 bytes. A length of 40 keeps it whole,
  // while 22 cuts it inside the channel mask, before the sub-format tag.
  b.resize(length);
  return b;
}

Bytes riff(const Bytes& chunks, const char* magic = "RIFF", const char* form = "WAVE") {
  Bytes b;
  put_id(b, magic);
  // The RIFF size leaves out the magic and itself but counts the four bytes of the form name,
  // hence the 4.
  put32(b, static_cast<uint32_t>(chunks.size() + 4));
  put_id(b, form);
  b.insert(b.end(), chunks.begin(), chunks.end());
  return b;
}

// 16-bit mono: frame i holds (i % 200 - 100) * 100.
Bytes pcm16_ramp(int frames) {
  Bytes b;
  // Frame 0 holds -10000, frame 100 holds 0, frame 199 holds 9900, and frame 200 starts again at
  // -10000. A read that starts at the wrong byte therefore gives visibly wrong values.
  for (int i = 0; i < frames; ++i) put16(b, static_cast<uint16_t>(static_cast<int16_t>((i % 200 - 100) * 100)));
  return b;
}

Bytes simple_wav(uint32_t rate, int frames) {
  Bytes chunks;
  put_chunk(chunks, "fmt ", fmt_body(1, 1, rate, 16));
  put_chunk(chunks, "data", pcm16_ramp(frames));
  return riff(chunks);
}

Bytes silence(size_t bytes) { return Bytes(bytes, 0); }

// Adds file writing and loading to the data folder fixture, whose dir, controls and engine the
// tests use directly.
class WavReaderTest : public DataFolderFixture {
 protected:
  WavReaderTest() : DataFolderFixture("r5vk2_reader_") {}

  std::string write_file(const char* name, const Bytes& bytes) {
    const std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    // EXPECT is used because a gtest ASSERT returns without a value and cannot stand in a function
    // that returns a string. The test for f below then keeps a failed open from reaching fwrite.
    EXPECT_NE(f, nullptr);
    if (f) {
      fwrite(bytes.data(), 1, bytes.size(), f);
      fclose(f);
    }
    return path;
  }

  // Each call overwrites the same case.wav, so a test that needs two files on disk at once must
  // call write_file with its own names.
  int load(const Bytes& bytes, const char* name = "case") {
    return wav_load(*controls, write_file("case.wav", bytes).c_str(), name);
  }
};

TEST_F(WavReaderTest, StereoSixteenBitSecondLoadsAsTwoArrays) {
  Bytes data;
  for (int i = 0; i < 44100; ++i) {
    // Sixteen-bit samples are divided by 32768, so 16384 reads back as 0.5 and -8192 as -0.25.
    // Different values on each side would expose swapped channels.
    put16(data, static_cast<uint16_t>(i == 10 ? 16384 : 0));
    put16(data, static_cast<uint16_t>(i == 10 ? -8192 : 0));
  }
  Bytes chunks;
  put_chunk(chunks, "fmt ", fmt_body(1, 2, 44100, 16));
  put_chunk(chunks, "data", data);
  ASSERT_EQ(load(riff(chunks), "STEREO"), 0);
  const SampleBuffer* s = engine->current_sample;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->frame_count, 44100u);
  EXPECT_EQ(s->sample_rate, 44100);
  EXPECT_EQ(s->channels, 2);
  EXPECT_NE(s->left, s->right);
  EXPECT_EQ(s->left[10], 0.5f);
  EXPECT_EQ(s->right[10], -0.25f);
  // The arrays run past frame_count: here two more frames are readable and hold zero. Code that
  // allocates a SampleBuffer must keep them.
  EXPECT_EQ(s->left[44100], 0.0f);
  EXPECT_EQ(s->left[44101], 0.0f);
  EXPECT_STREQ(controls->sound.name, "STEREO");
}

// Each encoding with a few sample values worked out by hand.
struct EncodingCase {
  const char* what;
  Bytes fmt;
  Bytes (*samples)();  // a few frames; the file is padded with silence to 600 frames
  int frame_bytes;
  float expected[4];
};

// Eight-bit WAV samples are unsigned with silence at 0x80. The value is (byte - 128) / 128, so
// 0x00 gives -1, 0xFF gives 127/128 and 0xC0 gives 64/128 = 0.5.
Bytes u8_samples() { return {0x00, 0x80, 0xFF, 0xC0}; }
// The lowest value, half scale, the highest value and minus one. The 24-bit and 32-bit lists
// follow the same pattern, so sign extension is tested at each width.
Bytes s16_samples() {
  Bytes b;
  for (uint32_t v : {0x8000u, 0x4000u, 0x7FFFu, 0xFFFFu}) put16(b, v);
  return b;
}
Bytes s24_samples() {
  Bytes b;
  for (uint32_t v : {0x800000u, 0x400000u, 0x7FFFFFu, 0xFFFFFFu}) put24(b, v);
  return b;
}
Bytes s32_samples() {
  Bytes b;
  for (uint32_t v : {0x80000000u, 0x40000000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) put32(b, v);
  return b;
}
// 7.5 is far above full scale and must come through unchanged: float files are neither clipped nor
// scaled to 1.
Bytes f32_samples() {
  Bytes b;
  for (float v : {0.25f, -0.75f, 7.5f, -1.0f}) put_f32(b, v);
  return b;
}
Bytes f64_samples() {
  Bytes b;
  for (double v : {0.1, -0.5, 1.0 / 3.0, 2.0}) put_f64(b, v);
  return b;
}

TEST_F(WavReaderTest, EveryAcceptedEncodingConvertsAsDefined) {
  // The 32-bit row is written with the factor 4.656613e-10, close to 1 / 2^31. Its third value
  // uses 2147483648 because 0x7FFFFFFF has no exact float and rounds up to that. The extensible
  // rows expect the same results as the plain ones, since the sub-format tag takes the place of
  // the outer 0xFFFE.
  const EncodingCase cases[] = {
      {"8-bit", fmt_body(1, 1, 44100, 8), u8_samples, 1, {-1.0f, 0.0f, 127.0f / 128.0f, 0.5f}},
      {"16-bit", fmt_body(1, 1, 44100, 16), s16_samples, 2, {-1.0f, 0.5f, 32767.0f / 32768.0f, -1.0f / 32768.0f}},
      {"24-bit", fmt_body(1, 1, 44100, 24), s24_samples, 3,
       {-1.0f, 0.5f, 8388607.0f / 8388608.0f, -1.0f / 8388608.0f}},
      {"32-bit", fmt_body(1, 1, 44100, 32), s32_samples, 4,
       {-2147483648.0f * 4.656613e-10f, 1073741824.0f * 4.656613e-10f, 2147483648.0f * 4.656613e-10f,
        -4.656613e-10f}},
      {"float", fmt_body(3, 1, 44100, 32), f32_samples, 4, {0.25f, -0.75f, 7.5f, -1.0f}},
      {"double", fmt_body(3, 1, 44100, 64), f64_samples, 8,
       {static_cast<float>(0.1), -0.5f, static_cast<float>(1.0 / 3.0), 2.0f}},
      {"extensible 40-byte PCM", extensible_body(1, 1, 44100, 16, 40), s16_samples, 2,
       {-1.0f, 0.5f, 32767.0f / 32768.0f, -1.0f / 32768.0f}},
      {"extensible 40-byte float", extensible_body(3, 1, 44100, 32, 40), f32_samples, 4,
       {0.25f, -0.75f, 7.5f, -1.0f}},
  };
  for (const EncodingCase& c : cases) {
    // Without a new engine the second case would wait in pending_sample, and the checks below
    // would read the sound of the first.
    fresh_engine();
    Bytes data = c.samples();
    // Padding to 600 frames clears the 512-frame minimum. It has to be silence in the file's own
    // encoding, which is 0x80 for the 8-bit row and zero for the rest; the check on frame 599
    // depends on it.
    data.resize(static_cast<size_t>(600 * c.frame_bytes), c.what[0] == '8' ? 0x80 : 0x00);
    Bytes chunks;
    put_chunk(chunks, "fmt ", c.fmt);
    put_chunk(chunks, "data", data);
    ASSERT_EQ(load(riff(chunks)), 0) << c.what << ": " << controls->status.text;
    const SampleBuffer* s = engine->current_sample;
    ASSERT_NE(s, nullptr) << c.what;
    EXPECT_EQ(s->frame_count, 600u) << c.what;
    EXPECT_EQ(s->channels, 1) << c.what;
    // A mono sound has one array, with right pointing at the same memory as left, so code that
    // frees or edits both sides must allow for that.
    EXPECT_EQ(s->right, s->left) << c.what;
    // The float comparison allows a few units in the last place, which the rounded 32-bit factor
    // needs.
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(s->left[i], c.expected[i]) << c.what << " frame " << i;
    EXPECT_EQ(s->left[599], 0.0f) << c.what;
  }
}

TEST_F(WavReaderTest, OutOfRangeAndNanSamplesBecomeSilence) {
  Bytes data;
  // The limit is exclusive: 7.999 passes and 8.0 does not. A sample at or beyond it becomes 0 and
  // is not clamped, and the same goes for NaN and infinity. The right channel carries the negated
  // values, so each limit is tried with both signs on both sides.
  const float values[] = {9.0f, -9.0f, NAN, 8.0f, -8.0f, 7.999f, -7.999f, INFINITY, 0.5f};
  for (float v : values) {
    put_f32(data, v);   // left
    put_f32(data, -v);  // right
  }
  data.resize(600 * 8, 0);
  Bytes chunks;
  put_chunk(chunks, "fmt ", fmt_body(3, 2, 44100, 32));
  put_chunk(chunks, "data", data);
  ASSERT_EQ(load(riff(chunks)), 0);
  const SampleBuffer* s = engine->current_sample;
  const float expected[] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 7.999f, -7.999f, 0.0f, 0.5f};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(s->left[i], expected[i]) << i;
    // Where the expected value is 0 its negation is -0.0f, which compares equal to 0.
    EXPECT_EQ(s->right[i], -expected[i]) << i;
  }
}

TEST_F(WavReaderTest, FourChannelsKeepTheFirstTwo) {
  Bytes data;
  for (int i = 0; i < 600; ++i) {
    put16(data, 0x1000);  // 0.125
    put16(data, 0x2000);  // 0.25
    put16(data, 0x4000);  // 0.5
    put16(data, 0x7FFF);
  }
  Bytes chunks;
  put_chunk(chunks, "fmt ", fmt_body(1, 4, 44100, 16));
  put_chunk(chunks, "data", data);
  ASSERT_EQ(load(riff(chunks)), 0);
  const SampleBuffer* s = engine->current_sample;
  EXPECT_EQ(s->frame_count, 600u);
  EXPECT_EQ(s->channels, 2);
  // The first two frames show that the step from frame to frame covers all four channels, and the
  // last that it holds to the end.
  for (int i : {0, 1, 599}) {
    EXPECT_EQ(s->left[i], 0.125f) << i;
    EXPECT_EQ(s->right[i], 0.25f) << i;
  }
}

// Layouts that load, with the frame count they give.
struct LayoutCase {
  const char* what;
  Bytes file;
  uint32_t frames;
  int32_t rate;
};

Bytes data_before_fmt() {
  Bytes c;
  // The data comes first, so its place has to be remembered until the format chunk says how to
  // read it.
  put_chunk(c, "data", pcm16_ramp(700));
  put_chunk(c, "fmt ", fmt_body(1, 1, 44100, 16));
  return riff(c);
}
Bytes odd_chunk_with_pad() {
  Bytes c;
  // If the pad byte were not skipped, the next chunk id would be read one byte early and the
  // format chunk would be missed.
  put_chunk(c, "junk", Bytes{1, 2, 3});  // three bytes and a pad byte
  put_chunk(c, "fmt ", fmt_body(1, 1, 44100, 16));
  put_chunk(c, "LIST", Bytes{'a', 'b', 'c', 'd', 'e'});
  put_chunk(c, "data", pcm16_ramp(700));
  return riff(c);
}
Bytes fmt_longer_than_forty() {
  Bytes fmt = extensible_body(1, 1, 44100, 16, 40);
  // The ten bytes past the 40 known ones are filled with 0xEE. They must not affect the format,
  // and the walk must still step over all 50 to find the data.
  fmt.resize(50, 0xEE);
  Bytes c;
  put_chunk(c, "fmt ", fmt);
  put_chunk(c, "data", pcm16_ramp(700));
  return riff(c);
}
Bytes data_length_placeholder() {
  Bytes c;
  put_chunk(c, "fmt ", fmt_body(1, 1, 44100, 16));
  // With this placeholder the length comes from the bytes really in the file: 1400 bytes of 16-bit
  // mono, so 700 frames.
  put_chunk(c, "data", pcm16_ramp(700), 0xFFFFFFFFll);
  return riff(c);
}
Bytes data_longer_than_file() {
  Bytes c;
  put_chunk(c, "fmt ", fmt_body(1, 1, 44100, 16));
  put_chunk(c, "data", pcm16_ramp(700), 100000);
  return riff(c);
}
Bytes truncated_data() {
  Bytes c;
  put_chunk(c, "fmt ", fmt_body(1, 1, 44100, 16));
  // 600 frames and one byte make 1201 bytes. The claimed 20000 is cut to those, and the odd byte
  // is dropped because only whole frames count.
  Bytes data = pcm16_ramp(600);
  data.push_back(0x11);  // half a frame
  put_chunk(c, "data", data, 20000);
  c.pop_back();  // drop the pad byte put_chunk added: the file really ends here
  return riff(c);
}
Bytes chunk_after_data() {
  Bytes c;
  put_chunk(c, "data", pcm16_ramp(700));
  put_chunk(c, "LIST", silence(4000));
  put_chunk(c, "fmt ", fmt_body(1, 1, 44100, 16));
  return riff(c);
}
Bytes sixty_seconds_and_one() {
  Bytes c;
  put_chunk(c, "fmt ", fmt_body(1, 1, 4000, 8));
  // 60 s at 4000 Hz is 240000 frames, so this is one frame over the limit and the last one is cut.
  put_chunk(c, "data", Bytes(240001, 0x80));
  return riff(c);
}

TEST_F(WavReaderTest, ChunkLayoutsThatLoad) {
  const LayoutCase cases[] = {
      {"data before fmt", data_before_fmt(), 700, 44100},
      {"odd chunk and pad byte", odd_chunk_with_pad(), 700, 44100},
      {"format chunk over 40 bytes", fmt_longer_than_forty(), 700, 44100},
      {"data length 0xFFFFFFFF", data_length_placeholder(), 700, 44100},
      {"data longer than the file", data_longer_than_file(), 700, 44100},
      {"truncated data chunk", truncated_data(), 600, 44100},
      {"chunk after the data", chunk_after_data(), 700, 44100},
      {"512 frames", simple_wav(44100, 512), 512, 44100},
      {"60 s and one frame", sixty_seconds_and_one(), 240000, 4000},
      {"rate 4000", simple_wav(4000, 600), 600, 4000},
      {"rate 192000", simple_wav(192000, 600), 600, 192000},
  };
  for (const LayoutCase& c : cases) {
    fresh_engine();
    ASSERT_EQ(load(c.file), 0) << c.what << ": " << controls->status.text;
    const SampleBuffer* s = engine->current_sample;
    ASSERT_NE(s, nullptr) << c.what;
    EXPECT_EQ(s->frame_count, c.frames) << c.what;
    EXPECT_EQ(s->sample_rate, c.rate) << c.what;
    // The rate also serves to pick out the ramp files: the 60-second case is silence and has a
    // rate of 4000. A new 44100 Hz case must use pcm16_ramp to pass the two checks below.
    if (c.rate == 44100) {
      // The ramp survives whatever came before the data.
      EXPECT_EQ(s->left[0], -10000.0f / 32768.0f) << c.what;
      // Frame 150 holds (150 - 100) * 100 = 5000.
      EXPECT_EQ(s->left[150], 5000.0f / 32768.0f) << c.what;
    }
    EXPECT_EQ(s->left[c.frames], 0.0f) << c.what;
  }
}

// 8-bit mono at 4000 Hz, so a minute is only 240 000 bytes; the data chunk may
// claim more than the file holds.
Bytes minutes_at_4000(int frames, int64_t stated = -1) {
  Bytes c;
  put_chunk(c, "fmt ", fmt_body(1, 1, 4000, 8));
  put_chunk(c, "data", Bytes(static_cast<size_t>(frames), 0x80), stated);
  return riff(c);
}

TEST_F(WavReaderTest, ASoundCutToItsFirstMinuteKeepsTheFilesLength) {
  // file_seconds is nonzero only when the sound was cut, and then it is the whole file's length
  // rounded up: 240001 / 4000 is just over 60, so 61. The length is judged by the bytes present,
  // which is why 75 s claimed over 30 s of data counts as uncut.
  struct Case { const char* what; Bytes file; uint32_t frames; int32_t file_seconds; const char* note; };
  const Case cases[] = {
      {"75 s", minutes_at_4000(300000), 240000, 75, "FIRST 60 S OF 75 S"},
      {"60 s and one frame: the part second counts", minutes_at_4000(240001), 240000, 61,
       "FIRST 60 S OF 61 S"},
      {"exactly 60 s", minutes_at_4000(240000), 240000, 0, ""},
      {"59 s", minutes_at_4000(236000), 236000, 0, ""},
      {"75 s claimed, 30 s in the file", minutes_at_4000(120000, 300000), 120000, 0, ""},
  };
  for (const Case& c : cases) {
    fresh_engine();
    // A starting value that no load produces, so the expected 0 proves that the load wrote the
    // field.
    controls->sound.file_seconds = -1;
    ASSERT_EQ(load(c.file), 0) << c.what << ": " << controls->status.text;
    EXPECT_EQ(engine->current_sample->frame_count, c.frames) << c.what;
    EXPECT_EQ(controls->sound.file_seconds, c.file_seconds) << c.what;
    // The buffer starts with text so that an empty note shows wav_cut_note wrote the terminator.
    char note[32] = "unchanged";
    wav_cut_note(note, sizeof note, controls->sound.file_seconds);
    EXPECT_STREQ(note, c.note) << c.what;
  }
  // A failed load leaves the length of the sound that plays.
  ASSERT_EQ(load(minutes_at_4000(300000)), 0);
  // 100 frames is under the 512-frame minimum, so this load fails and the 75 from the load before
  // must stay.
  EXPECT_EQ(load(minutes_at_4000(100)), -1);
  EXPECT_EQ(controls->sound.file_seconds, 75);
}

// Files that fail, with the exact reason.
struct FailureCase {
  const char* what;
  Bytes file;
  const char* status;
};

Bytes with_magic(const char* magic, const char* form) {
  Bytes c;
  put_chunk(c, "fmt ", fmt_body(1, 1, 44100, 16));
  put_chunk(c, "data", pcm16_ramp(700));
  return riff(c, magic, form);
}
Bytes only_fmt() {
  Bytes c;
  put_chunk(c, "fmt ", fmt_body(1, 1, 44100, 16));
  put_chunk(c, "LIST", silence(2000));
  return riff(c);
}
Bytes only_data() {
  Bytes c;
  put_chunk(c, "data", pcm16_ramp(700));
  return riff(c);
}
Bytes short_fmt() {
  Bytes fmt = fmt_body(1, 1, 44100, 16);
  // Fourteen bytes leave out the final bit depth field. A format chunk this short counts as
  // absent, so the reason given is missing audio data, not a bad header.
  fmt.resize(14);
  Bytes c;
  put_chunk(c, "fmt ", fmt);
  put_chunk(c, "data", pcm16_ramp(700));
  return riff(c);
}
Bytes zero_chunk_before_data() {
  Bytes c;
  put_chunk(c, "fmt ", fmt_body(1, 1, 44100, 16));
  // A chunk of length zero ends the walk, so the good data chunk after it is never reached.
  put_chunk(c, "LIST", Bytes{});
  put_chunk(c, "data", pcm16_ramp(700));
  return riff(c);
}
Bytes with_format(const Bytes& fmt, size_t data_bytes) {
  Bytes c;
  put_chunk(c, "fmt ", fmt);
  put_chunk(c, "data", silence(data_bytes));
  return riff(c);
}
Bytes empty_data() {
  Bytes c;
  put_chunk(c, "fmt ", fmt_body(1, 1, 44100, 16));
  // Here the zero-length chunk is the data itself. It counts as found, so the failure is a sound
  // that is too short, not missing audio data.
  put_chunk(c, "data", Bytes{});
  return riff(c);
}
Bytes placeholder_too_short() {
  Bytes c;
  put_chunk(c, "fmt ", fmt_body(1, 1, 44100, 16));
  put_chunk(c, "data", pcm16_ramp(511), 0xFFFFFFFFll);
  return riff(c);
}

TEST_F(WavReaderTest, FailuresReportTheirReasonAndChangeNothing) {
  // Each row has one fault unless it tests which check comes first: with no channels and rate 3999
  // the header error wins, so the channel count is checked before the rate. The format rows carry
  // 8000 bytes or more, so length is not what fails them. In the last row 2047 bytes at 4 bytes a
  // frame give 511 whole frames, one under the minimum.
  const FailureCase cases[] = {
      {"RIFX", with_magic("RIFX", "WAVE"), "LOAD FAILED: NOT A WAV FILE"},
      {"RF64", with_magic("RF64", "WAVE"), "LOAD FAILED: NOT A WAV FILE"},
      {"AVI form", with_magic("RIFF", "AVI "), "LOAD FAILED: NOT A WAV FILE"},
      {"eleven bytes", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}, "LOAD FAILED: NOT A WAV FILE"},
      {"no data chunk", only_fmt(), "LOAD FAILED: WAV HAS NO AUDIO DATA"},
      {"no format chunk", only_data(), "LOAD FAILED: WAV HAS NO AUDIO DATA"},
      {"14-byte format chunk", short_fmt(), "LOAD FAILED: WAV HAS NO AUDIO DATA"},
      {"zero-length chunk before data", zero_chunk_before_data(), "LOAD FAILED: WAV HAS NO AUDIO DATA"},
      {"64-bit integer", with_format(fmt_body(1, 1, 44100, 64), 8000), "LOAD FAILED: UNSUPPORTED WAV FORMAT"},
      {"12-bit integer", with_format(fmt_body(1, 1, 44100, 12), 8000), "LOAD FAILED: UNSUPPORTED WAV FORMAT"},
      {"16-bit float", with_format(fmt_body(3, 1, 44100, 16), 8000), "LOAD FAILED: UNSUPPORTED WAV FORMAT"},
      {"ADPCM tag", with_format(fmt_body(2, 1, 44100, 16), 8000), "LOAD FAILED: UNSUPPORTED WAV FORMAT"},
      {"extensible, 22 bytes", with_format(extensible_body(1, 1, 44100, 16, 22), 8000),
       "LOAD FAILED: UNSUPPORTED WAV FORMAT"},
      {"65 channels", with_format(fmt_body(1, 65, 44100, 16), 65 * 2 * 600), "LOAD FAILED: UNSUPPORTED WAV FORMAT"},
      {"no channels", with_format(fmt_body(1, 0, 44100, 16), 8000), "LOAD FAILED: BAD WAV HEADER"},
      {"rate 3999", with_format(fmt_body(1, 1, 3999, 16), 8000), "LOAD FAILED: UNSUPPORTED SAMPLE RATE"},
      {"rate 192001", with_format(fmt_body(1, 1, 192001, 16), 8000), "LOAD FAILED: UNSUPPORTED SAMPLE RATE"},
      {"rate 0", with_format(fmt_body(1, 1, 0, 16), 8000), "LOAD FAILED: UNSUPPORTED SAMPLE RATE"},
      {"negative rate", with_format(fmt_body(1, 1, 0x80000000u, 16), 8000),
       "LOAD FAILED: UNSUPPORTED SAMPLE RATE"},
      {"no channels and rate 3999", with_format(fmt_body(1, 0, 3999, 16), 8000), "LOAD FAILED: BAD WAV HEADER"},
      {"511 frames", simple_wav(44100, 511), "LOAD FAILED: WAV IS TOO SHORT"},
      {"empty data", empty_data(), "LOAD FAILED: WAV IS TOO SHORT"},
      {"placeholder over 511 frames", placeholder_too_short(), "LOAD FAILED: WAV IS TOO SHORT"},
      {"511 whole stereo frames", with_format(fmt_body(1, 2, 44100, 16), 2047), "LOAD FAILED: WAV IS TOO SHORT"},
  };

  // A good sound is current first; every failure must leave it in place.
  ASSERT_EQ(load(simple_wav(44100, 6400), "BEFORE"), 0);
  const SampleBuffer* before = engine->current_sample;
  ASSERT_NE(before, nullptr);
  float overview[640];
  // The overview is copied because a failed load that wrote to it would change the array in place,
  // which a pointer comparison cannot show.
  memcpy(overview, controls->sound.overview, sizeof overview);

  for (const FailureCase& c : cases) {
    // The status is cleared for each case, or a load that reported nothing could pass on the
    // message of the case before.
    controls->status = StatusMessage{};
    EXPECT_EQ(load(c.file, "AFTER"), -1) << c.what;
    EXPECT_STREQ(controls->status.text, c.status) << c.what;
    EXPECT_EQ(controls->status.colour, 0xE05A2Bu) << c.what;
    EXPECT_GE(controls->status.timer, 2.5f) << c.what << ": a failure stays long enough to read";
    EXPECT_EQ(engine->current_sample, before) << c.what;
    // A sound is already current, so a wrongly accepted file would turn up here and not in
    // current_sample.
    EXPECT_EQ(engine->pending_sample, nullptr) << c.what;
    EXPECT_STREQ(controls->sound.name, "BEFORE") << c.what;
    EXPECT_EQ(memcmp(overview, controls->sound.overview, sizeof overview), 0) << c.what;
  }

  // Only a regular file is read: a FIFO would block, a device never ends.
  std::vector<std::string> paths = make_non_regular_files(dir, ".wav");
  // With an empty list only the missing file would be tried, and the test would pass without
  // touching a FIFO or device.
  ASSERT_FALSE(paths.empty());
  paths.push_back(dir + "/missing.wav");
  for (const std::string& path : paths) {
    controls->status = StatusMessage{};
    EXPECT_EQ(wav_load(*controls, path.c_str(), "AFTER"), -1) << path;
    EXPECT_STREQ(controls->status.text, "LOAD FAILED: CANNOT OPEN FILE") << path;
    EXPECT_EQ(engine->current_sample, before) << path;
    EXPECT_STREQ(controls->sound.name, "BEFORE") << path;
  }
}

// The decoder alone, with no engine and no controls: the reason as a value, the
// sound unlevelled, the cut file's length beside it.
TEST_F(WavReaderTest, DecodeGivesTheReasonAsAValueAndTheSoundAsRead) {
  struct Case { const char* what; Bytes file; WavError error; const char* text; };
  const Case cases[] = {
      {"AVI form", with_magic("RIFF", "AVI "), WavError::NOT_WAV, "NOT A WAV FILE"},
      {"no data chunk", only_fmt(), WavError::NO_AUDIO_DATA, "WAV HAS NO AUDIO DATA"},
      {"ADPCM tag", with_format(fmt_body(2, 1, 44100, 16), 8000), WavError::UNSUPPORTED_FORMAT,
       "UNSUPPORTED WAV FORMAT"},
      {"no channels", with_format(fmt_body(1, 0, 44100, 16), 8000), WavError::BAD_HEADER, "BAD WAV HEADER"},
      {"rate 3999", with_format(fmt_body(1, 1, 3999, 16), 8000), WavError::UNSUPPORTED_RATE,
       "UNSUPPORTED SAMPLE RATE"},
      {"511 frames", simple_wav(44100, 511), WavError::TOO_SHORT, "WAV IS TOO SHORT"},
  };
  SampleBuffer stale{};
  for (const Case& c : cases) {
    SampleBuffer* out = &stale;  // must be cleared
    // On failure the decoder sets the length to 0 as well as clearing the pointer, so callers need
    // not prepare either.
    int32_t seconds = -1;
    EXPECT_EQ(wav_decode(write_file("decode.wav", c.file).c_str(), &out, &seconds), c.error) << c.what;
    EXPECT_EQ(out, nullptr) << c.what;
    EXPECT_EQ(seconds, 0) << c.what;
    EXPECT_STREQ(wav_error_text(c.error), c.text) << c.what;
  }
  SampleBuffer* out = nullptr;
  // The length pointer may be null when the caller has no use for it.
  EXPECT_EQ(wav_decode((dir + "/missing.wav").c_str(), &out, nullptr), WavError::CANNOT_OPEN);
  EXPECT_STREQ(wav_error_text(WavError::CANNOT_OPEN), "CANNOT OPEN FILE");
  // Only the text is checked here; running out of memory is not provoked.
  EXPECT_STREQ(wav_error_text(WavError::OUT_OF_MEMORY), "OUT OF MEMORY");

  // 8-bit 0x80 + 64 is +0.5 whatever the level of a bank sound would be.
  Bytes c;
  put_chunk(c, "fmt ", fmt_body(1, 1, 4000, 8));
  // 0xC0 is 0x80 + 64, or 64/128. At 4000 Hz these 300000 frames last 75 s, of which the first
  // 240000 are returned.
  put_chunk(c, "data", Bytes(300000, 0xC0));
  int32_t seconds = -1;
  ASSERT_EQ(wav_decode(write_file("long.wav", riff(c)).c_str(), &out, &seconds), WavError::NONE);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->frame_count, 240000u);
  EXPECT_EQ(out->sample_rate, 4000);
  EXPECT_EQ(out->left[0], 0.5f);
  EXPECT_EQ(out->left[239999], 0.5f);
  EXPECT_EQ(seconds, 75);
  // The caller owns a sound returned by wav_decode and must free it; no engine takes it over here.
  sample_buffer_free(out);
}

// A few kilobytes on disk whose header claims 65 535 channels of 64-bit float
// (512 KiB a frame) over a hole of 270 MB: refused before anything is read.
TEST_F(WavReaderTest, HugeFrameClaimInASparseFileIsRefused) {
  Bytes chunks;
  put_chunk(chunks, "fmt ", fmt_body(3, 65535, 44100, 64));
  put_chunk(chunks, "data", Bytes{}, 0xFFFFFFFFll);
  const std::string path = write_file("sparse.wav", riff(chunks));
  // Extending the file with truncate makes the claim plausible: 270000000 bytes at 524280 a frame
  // hold 514 whole frames, over the 512 minimum. So the length check would let it through, and the
  // channel limit has to refuse it.
  ASSERT_EQ(truncate(path.c_str(), 270000000), 0);
  EXPECT_EQ(wav_load(*controls, path.c_str(), "HUGE"), -1);
  EXPECT_STREQ(controls->status.text, "LOAD FAILED: UNSUPPORTED WAV FORMAT");
  EXPECT_EQ(engine->current_sample, nullptr);
}

// 64 channels of 64-bit float (512 bytes a frame) over 2.5 MB: the widest frame
// accepted, read in several blocks of the bounded staging block.
TEST_F(WavReaderTest, WidestAcceptedFrameConvertsExactly) {
  constexpr int CHANNELS = 64;
  constexpr int FRAMES = 5000;
  // The value depends on both frame and channel, so a slip of one channel or a lost frame between
  // two blocks gives a mismatch.
  auto value = [](int frame, int channel) {
    return std::sin(0.001 * frame * (channel + 1)) * (channel == 1 ? -0.75 : 0.5) + 1e-9 * frame;
  };
  Bytes data;
  for (int i = 0; i < FRAMES; ++i) {
    for (int ch = 0; ch < CHANNELS; ++ch) put_f64(data, value(i, ch));
  }
  // 5000 frames of 512 bytes make 2560000 bytes. This guards the premise of the test: with less
  // data it might no longer span several blocks.
  ASSERT_GT(data.size(), 2u << 20);
  Bytes chunks;
  put_chunk(chunks, "fmt ", fmt_body(3, CHANNELS, 48000, 64));
  put_chunk(chunks, "data", data);
  ASSERT_EQ(load(riff(chunks)), 0);
  const SampleBuffer* s = engine->current_sample;
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->frame_count, static_cast<uint32_t>(FRAMES));
  EXPECT_EQ(s->channels, 2);
  EXPECT_EQ(s->sample_rate, 48000);
  // Mismatches are added up and checked once, so one fault does not print up to 10000 failures.
  // The comparison is exact because narrowing a double to float is the only conversion expected.
  int wrong = 0;
  for (int i = 0; i < FRAMES; ++i) {
    wrong += s->left[i] != static_cast<float>(value(i, 0));
    wrong += s->right[i] != static_cast<float>(value(i, 1));
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(s->left[FRAMES - 1], static_cast<float>(value(FRAMES - 1, 0)));
}

// There is a single waiting place, not a queue: the third load replaces the second while the first
// stays current. The name on the controls follows the latest load at once, even though that sound
// is not yet the current one.
TEST_F(WavReaderTest, SecondLoadWaitsAsPendingAndReplacesAWaitingOne) {
  ASSERT_EQ(load(simple_wav(44100, 600), "FIRST"), 0);
  const SampleBuffer* first = engine->current_sample;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(engine->pending_sample, nullptr);
  ASSERT_EQ(load(simple_wav(22050, 700), "SECOND"), 0);
  ASSERT_NE(engine->pending_sample, nullptr);
  EXPECT_EQ(engine->pending_sample->frame_count, 700u);
  ASSERT_EQ(load(simple_wav(32000, 800), "THIRD"), 0);
  EXPECT_EQ(engine->current_sample, first);
  ASSERT_NE(engine->pending_sample, nullptr);
  EXPECT_EQ(engine->pending_sample->frame_count, 800u);
  EXPECT_EQ(engine->pending_sample->sample_rate, 32000);
  EXPECT_STREQ(controls->sound.name, "THIRD");
}

TEST_F(WavReaderTest, OverviewHoldsNormalisedPeaksPerBin) {
  // 1000 frames: bin b covers [1000 b / 640, 1000 (b + 1) / 640), so bin 0 is
  // frame 0 alone, bin 1 frames 1..2, bin 639 frames 998..999.
  Bytes data(2000, 0);
  auto set = [&data](int frame, int16_t v) {
    data[static_cast<size_t>(2 * frame)] = static_cast<unsigned char>(v & 0xFF);
    data[static_cast<size_t>(2 * frame + 1)] = static_cast<unsigned char>((v >> 8) & 0xFF);
  };
  set(0, 4096);     // bin 0: 0.125
  set(2, -16384);   // bin 1: 0.5, the loudest
  set(999, 8192);   // bin 639: 0.25
  Bytes chunks;
  put_chunk(chunks, "fmt ", fmt_body(1, 1, 44100, 16));
  put_chunk(chunks, "data", data);
  ASSERT_EQ(load(riff(chunks)), 0);
  // Each bin is its largest absolute sample divided by the loudest in the file: 0.125 / 0.5 =
  // 0.25, and 0.25 / 0.5 = 0.5. Bin 1 reaches 1 from a negative sample.
  EXPECT_FLOAT_EQ(controls->sound.overview[0], 0.25f);
  EXPECT_FLOAT_EQ(controls->sound.overview[1], 1.0f);
  EXPECT_FLOAT_EQ(controls->sound.overview[639], 0.5f);
  for (int b = 2; b < 639; ++b) ASSERT_EQ(controls->sound.overview[b], 0.0f) << b;
}

TEST_F(WavReaderTest, SilentSoundGivesAFlatOverview) {
  // An old value is planted so that the load has to overwrite the bin. With a loudest peak of 0
  // there is nothing to scale by, and the bins must come out as 0, not NaN.
  controls->sound.overview[5] = 0.7f;
  ASSERT_EQ(load(with_format(fmt_body(1, 1, 44100, 16), 2000)), 0);
  for (int b = 0; b < 640; ++b) ASSERT_EQ(controls->sound.overview[b], 0.0f) << b;
}

TEST_F(WavReaderTest, DisplayNameIsCutAtSixtyThreeCharacters) {
  const std::string long_name(70, 'N');
  ASSERT_EQ(load(simple_wav(44100, 600), long_name.c_str()), 0);
  // The cut name must still end in a terminator, or building the string would read past it.
  EXPECT_EQ(std::string(controls->sound.name), std::string(63, 'N'));
}

TEST_F(WavReaderTest, BankFileReadsBackThroughTheReader) {
  std::vector<float> samples(BANK_FRAMES, 0.0f);
  samples[0] = 1.0f;
  samples[1] = -1.0f;
  samples[2] = 0.5f;
  // The last frame of the file, so a bank file that lost its end would be noticed.
  samples[440999] = -0.25f;
  const std::string path = dir + "/bank.wav";
  ASSERT_EQ(wav_write_bank_file(path.c_str(), samples.data()), 0);
  ASSERT_EQ(wav_load(*controls, path.c_str(), "05 GLASS BELL"), 0);
  const SampleBuffer* s = engine->current_sample;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->frame_count, 441000u);
  EXPECT_EQ(s->channels, 1);
  EXPECT_EQ(s->sample_rate, 44100);
  // Writer and reader use different scales: the writer multiplies by 32767 and truncates, the
  // reader divides by 32768. So 1.0 returns as 32767/32768, and -0.25 becomes -8191.75, is stored
  // as -8191 and returns slightly smaller.
  EXPECT_EQ(s->left[0], 32767.0f / 32768.0f);
  EXPECT_EQ(s->left[1], -32767.0f / 32768.0f);
  EXPECT_EQ(s->left[2], 16383.0f / 32768.0f);
  EXPECT_EQ(s->left[440999], -8191.0f / 32768.0f);
  EXPECT_STREQ(controls->sound.name, "05 GLASS BELL");
}

// Files made by Python's own wave module, so the reader is checked against
// a writer that is not ours.
TEST_F(WavReaderTest, ReadsFilesWrittenByPythonsWaveModule) {
  // The test is skipped, not failed, on a machine where Python or its wave module cannot be run.
  if (std::system("python3 -c 'import wave' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is missing";
  const std::string script = dir + "/make.py";
  FILE* f = fopen(script.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs(
      "import struct, sys, wave\n"
      "out = sys.argv[1]\n"
      "w = wave.open(out + '/py16.wav', 'wb')\n"
      "w.setnchannels(2); w.setsampwidth(2); w.setframerate(22050)\n"
      "w.writeframes(b''.join(struct.pack('<hh', (i % 100) * 300 - 15000, -((i % 100) * 300 - 15000))"
      " for i in range(3000)))\n"
      "w.close()\n"
      "w = wave.open(out + '/py24.wav', 'wb')\n"
      "w.setnchannels(1); w.setsampwidth(3); w.setframerate(96000)\n"
      "w.writeframes(b''.join(struct.pack('<i', (i - 1000) * 4096)[:3] for i in range(2000)))\n"
      "w.close()\n",
      f);
  fclose(f);
  const std::string command = "python3 " + script + " " + dir;
  ASSERT_EQ(std::system(command.c_str()), 0);

  ASSERT_EQ(wav_load(*controls, (dir + "/py16.wav").c_str(), "PY16"), 0) << controls->status.text;
  const SampleBuffer* s = engine->current_sample;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->frame_count, 3000u);
  EXPECT_EQ(s->sample_rate, 22050);
  EXPECT_EQ(s->channels, 2);
  // Frame 99 is the top of the first ramp at 14700, and frame 250 lies halfway up a later one,
  // where the value is 0.
  for (int i : {0, 1, 99, 250, 2999}) {
    const float v = static_cast<float>((i % 100) * 300 - 15000) / 32768.0f;
    EXPECT_EQ(s->left[i], v) << i;
    EXPECT_EQ(s->right[i], -v) << i;
  }

  ASSERT_EQ(wav_load(*controls, (dir + "/py24.wav").c_str(), "PY24"), 0) << controls->status.text;
  // The 16-bit file is still current, so the second one is found in pending_sample.
  s = engine->pending_sample;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->frame_count, 2000u);
  EXPECT_EQ(s->sample_rate, 96000);
  EXPECT_EQ(s->channels, 1);
  for (int i : {0, 999, 1000, 1001, 1999}) {
    // The script keeps the low three bytes of each 32-bit value. Nothing is lost, because the
    // values run from -4096000 to 4091904 and fit in 24 bits; frames 999 to 1001 cross zero and so
    // test the sign.
    EXPECT_EQ(s->left[i], static_cast<float>((i - 1000) * 4096) / 8388608.0f) << i;
  }
}

}  // namespace
