/*
 * Turns a RIFF/WAVE file into float samples and offers the later steps on such a buffer: peak
 * overview, levelling and the note for a cut sound. wav_decode walks the chunks until it has both
 * format and data, checks them, then reads whole frames in blocks through a staging area.
 * convert_block picks the decoder once per block and convert_frames runs it on each sample.
 * Out-of-range values are silenced only after the last block is in. Levelling is no part of
 * decoding: wav_level is a separate call that changes the buffer in place.
 */
#include "sources/wav_reader.h"

#include <sys/types.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sources/levels.h"
#include "sources/regular_file.h"
#include "sources/sample_buffer.h"

namespace {
constexpr int READ_BLOCK_FRAMES = 4096;
// Wide frames get fewer frames per block, so the staging block stays this small.
constexpr int64_t STAGING_BYTES_MAX = 1 << 20;
// Together with 64-bit samples this bounds a frame at 64 * 8 = 512 bytes, so a staging block holds
// at least 2048 frames and its frame count cannot come out as zero.
constexpr int MAX_CHANNELS = 64;
constexpr int MIN_FRAMES = 512;
constexpr int MIN_RATE = 4000;
constexpr int MAX_RATE = 192000;
constexpr int OVERVIEW_BINS = 640;

constexpr uint16_t TAG_PCM = 1;
constexpr uint16_t TAG_FLOAT = 3;
constexpr uint16_t TAG_EXTENSIBLE = 0xFFFE;

uint16_t get_u16(const unsigned char* p) {
  // Low byte first, whatever the machine's own order: 0x44 0xAC gives 0xAC44, or 44100.
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t get_u32(const unsigned char* p) {
  // Each byte is widened to unsigned before its shift; as an int, a top byte of 0x80 or more would
  // be shifted into the sign bit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

enum Encoding { ENC_U8, ENC_S16, ENC_S24, ENC_S32, ENC_F32, ENC_F64 };

// The encoding is a template parameter, so the choice is settled at compile time and the sample
// loops carry no branch for it.
template <Encoding E>
inline float decode_sample(const unsigned char* p) {
  if constexpr (E == ENC_U8) {
    // 8-bit WAV samples are unsigned with silence at 128: 0 becomes -1, 128 becomes 0 and 255
    // becomes 127/128.
    return static_cast<float>(static_cast<int>(p[0]) - 128) / 128.0f;
  } else if constexpr (E == ENC_S16) {
    // The step through int16_t brings the sign back: bytes 00 80 read as 32768, turn into -32768
    // and end as -1.
    return static_cast<float>(static_cast<int16_t>(get_u16(p))) / 32768.0f;
  } else if constexpr (E == ENC_S24) {
    // Placed in the top 24 of 32 bits and shifted back, so the sign extends.
    const uint32_t raw = (static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                         (static_cast<uint32_t>(p[2]) << 24);
    // Bytes FF FF FF make raw 0xFFFFFF00, which shifts back to -1, the smallest step below zero.
    return static_cast<float>(static_cast<int32_t>(raw) >> 8) / 8388608.0f;
  } else if constexpr (E == ENC_S32) {
    // The factor is 2^-31 to float precision, so the lowest 32-bit value maps to -1.
    return static_cast<float>(static_cast<int32_t>(get_u32(p))) * 4.656613e-10f;
  } else if constexpr (E == ENC_F32) {
    const uint32_t raw = get_u32(p);
    float value;
    // Copying the bits keeps within the aliasing rules, which a pointer cast would not. NaN and
    // infinity pass through here and are left to sanitise.
    memcpy(&value, &raw, sizeof value);
    return value;
  } else {
    const uint64_t raw = static_cast<uint64_t>(get_u32(p)) | (static_cast<uint64_t>(get_u32(p + 4)) << 32);
    double value;
    memcpy(&value, &raw, sizeof value);
    return static_cast<float>(value);
  }
}

// First channel to left; the second, bits/8 bytes into the frame, to right.
template <Encoding E>
void convert_frames(const unsigned char* staging, size_t count, size_t frame_size, size_t second,
                    int two_channels, float* left, float* right) {
  // Channels past the second are stepped over by the frame_size stride. For one channel, right is
  // not written and second is not used.
  if (two_channels) {
    for (size_t i = 0; i < count; ++i) {
      const unsigned char* frame = staging + i * frame_size;
      left[i] = decode_sample<E>(frame);
      right[i] = decode_sample<E>(frame + second);
    }
  } else {
    for (size_t i = 0; i < count; ++i) left[i] = decode_sample<E>(staging + i * frame_size);
  }
}

void convert_block(Encoding encoding, const unsigned char* staging, size_t count, size_t frame_size,
                   size_t second, int two_channels, float* left, float* right) {
  switch (encoding) {
    case ENC_U8: convert_frames<ENC_U8>(staging, count, frame_size, second, two_channels, left, right); break;
    case ENC_S16: convert_frames<ENC_S16>(staging, count, frame_size, second, two_channels, left, right); break;
    case ENC_S24: convert_frames<ENC_S24>(staging, count, frame_size, second, two_channels, left, right); break;
    case ENC_S32: convert_frames<ENC_S32>(staging, count, frame_size, second, two_channels, left, right); break;
    case ENC_F32: convert_frames<ENC_F32>(staging, count, frame_size, second, two_channels, left, right); break;
    case ENC_F64: convert_frames<ENC_F64>(staging, count, frame_size, second, two_channels, left, right); break;
  }
}

// Anything outside (-8, +8), NaN included, becomes silence.
void sanitise(float* samples, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const float x = samples[i];
    // Written as a negated range because every comparison with NaN is false; testing for x <= -8
    // or x >= 8 instead would let NaN through.
    if (!(x > -8.0f && x < 8.0f)) samples[i] = 0.0f;
  }
}

}  // namespace

void wav_overview(const SampleBuffer& buffer, float* overview) {
  // 64-bit because the products below outgrow 32 bits: 60 s at 192000 Hz is 11,520,000 frames, and
  // times 640 that is over 7 billion.
  const uint64_t n = buffer.frame_count;
  const float* left = buffer.left;
  const float* right = buffer.right;
  // The tiny start value keeps a silent sound at 0 / 0.000001 = 0 instead of dividing zero by
  // zero.
  float normaliser = 0.000001f;
  for (int b = 0; b < OVERVIEW_BINS; ++b) {
    // Both bounds come from the bin number, so each bin starts where the last one ended and the
    // final one ends exactly at n. With 1000 frames, bin 0 covers frame 0 and bin 1 covers frames
    // 1 and 2. With fewer than 640 frames some bins are empty and stay 0.
    const uint64_t begin = n * static_cast<uint64_t>(b) / OVERVIEW_BINS;
    const uint64_t end = n * static_cast<uint64_t>(b + 1) / OVERVIEW_BINS;
    float peak = 0.0f;
    for (uint64_t i = begin; i < end; ++i) {
      const float v = fabsf(left[i]) + fabsf(right[i]);
      if (v > peak) peak = v;
    }
    overview[b] = peak;
    if (peak > normaliser) normaliser = peak;
  }
  // Needs its own pass, as the highest peak is known only after the last bin.
  for (int b = 0; b < OVERVIEW_BINS; ++b) overview[b] /= normaliser;
}

namespace {
// Lets an error exit close the file and return in one statement. Null is for callers that have no
// file or have closed it already. It frees no buffer, so the caller does that first.
WavError fail(FILE* file, WavError error) {
  if (file) fclose(file);
  return error;
}
}  // namespace

const char* wav_error_text(WavError error) {
  switch (error) {
    case WavError::NONE: return "";
    case WavError::CANNOT_OPEN: return "CANNOT OPEN FILE";
    case WavError::NOT_WAV: return "NOT A WAV FILE";
    case WavError::NO_AUDIO_DATA: return "WAV HAS NO AUDIO DATA";
    case WavError::UNSUPPORTED_FORMAT: return "UNSUPPORTED WAV FORMAT";
    case WavError::BAD_HEADER: return "BAD WAV HEADER";
    case WavError::UNSUPPORTED_RATE: return "UNSUPPORTED SAMPLE RATE";
    case WavError::TOO_SHORT: return "WAV IS TOO SHORT";
    case WavError::OUT_OF_MEMORY: return "OUT OF MEMORY";
  }
  return "";
}

// Both outputs are cleared before anything can fail, so an early return leaves null and 0. All
// header checks come before the buffer is allocated; after that, each failing exit has to free it.
WavError wav_decode(const char* path, SampleBuffer** out, int32_t* file_seconds_out) {
  *out = nullptr;
  if (file_seconds_out) *file_seconds_out = 0;
  FILE* file = path ? regular_file_fopen(path) : nullptr;
  if (!file) return fail(nullptr, WavError::CANNOT_OPEN);

  unsigned char riff[12];
  if (fread(riff, 1, sizeof riff, file) != sizeof riff || memcmp(riff, "RIFF", 4) != 0 ||
      memcmp(riff + 8, "WAVE", 4) != 0) {
    return fail(file, WavError::NOT_WAV);
  }

  // Every offset and length is 64-bit, so a chunk length near 4 GiB cannot
  // wrap the next-chunk position back into the file.
  if (fseeko(file, 0, SEEK_END) != 0) return fail(file, WavError::NOT_WAV);
  const int64_t file_size = static_cast<int64_t>(ftello(file));
  if (file_size < 0 || fseeko(file, 12, SEEK_SET) != 0) return fail(file, WavError::NOT_WAV);

  int format_seen = 0;
  // -1 means no data chunk yet, since a real offset is never negative.
  int64_t data_offset = -1;
  int64_t data_length = 0;
  uint16_t tag = 0;
  uint16_t channels = 0;
  int32_t rate = 0;
  uint16_t bits = 0;

  int64_t position = 12;
  // On each pass the file stands at `position`, the start of a chunk header. A short read or a
  // next chunk beyond the end stops the walk without an error of its own; what was found up to
  // then is judged below.
  for (;;) {
    unsigned char chunk[8];
    if (fread(chunk, 1, sizeof chunk, file) != sizeof chunk) break;
    const int64_t length = get_u32(chunk + 4);
    const int64_t body = position + 8;
    if (memcmp(chunk, "fmt ", 4) == 0) {
      unsigned char fmt[40] = {};
      // Longer format chunks are read only as far as the fields used here, and one under 16 bytes
      // ends the walk before a field is taken from it.
      const size_t want = length < 40 ? static_cast<size_t>(length) : 40u;
      if (fread(fmt, 1, want, file) != want || length < 16) break;
      tag = get_u16(fmt);
      channels = get_u16(fmt + 2);
      // A rate of 2^31 or more turns negative here and is then refused by the MIN_RATE check.
      rate = static_cast<int32_t>(get_u32(fmt + 4));
      bits = get_u16(fmt + 14);
      // The extensible form keeps the real tag in the first two bytes of its sub-format field, at
      // 24, hence the 26 bytes needed. In a shorter chunk the tag stays as it is and fails the
      // format check.
      if (tag == TAG_EXTENSIBLE && length >= 26) tag = get_u16(fmt + 24);
      format_seen = 1;
      if (data_offset >= 0) break;
    } else if (memcmp(chunk, "data", 4) == 0) {
      // Only the place is noted, because the samples cannot be decoded before the format is known.
      // If the data comes first, the walk goes on to look for the format.
      data_offset = body;
      data_length = length;
      if (format_seen) break;
    }
    // Chunks are padded to an even length: a body at 20 with length 5 puts the next chunk at 26.
    const int64_t next = body + length + (length & 1);
    if (next <= body || next > file_size) break;
    if (fseeko(file, static_cast<off_t>(next), SEEK_SET) != 0) break;
    position = next;
  }

  if (!format_seen || data_offset < 0) return fail(file, WavError::NO_AUDIO_DATA);
  const int pcm_ok = tag == TAG_PCM && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
  const int float_ok = tag == TAG_FLOAT && (bits == 32 || bits == 64);
  if ((!pcm_ok && !float_ok) || channels > MAX_CHANNELS) return fail(file, WavError::UNSUPPORTED_FORMAT);
  Encoding encoding = ENC_F64;
  if (tag == TAG_FLOAT) encoding = bits == 32 ? ENC_F32 : ENC_F64;
  else encoding = bits == 8 ? ENC_U8 : bits == 16 ? ENC_S16 : bits == 24 ? ENC_S24 : ENC_S32;
  // Has to come before the frame division below, where zero channels would make frame_size zero.
  if (channels < 1) return fail(file, WavError::BAD_HEADER);
  if (rate < MIN_RATE || rate > MAX_RATE) return fail(file, WavError::UNSUPPORTED_RATE);

  const int64_t available = file_size - data_offset;
  int64_t byte_count = data_length;
  // A length reaching past the end of the file, or the largest 32-bit value, means "up to the
  // end": 5000 bytes claimed with 1000 present counts as 1000.
  if (data_length > available || data_length == 0xFFFFFFFFll) byte_count = available < 0 ? 0 : available;
  // Worked out from channels and bits, not read from the header; two channels of 24 bits make 6
  // bytes. The accepted bit depths are multiples of 8, so nothing is lost in the division.
  const int64_t frame_size = static_cast<int64_t>(channels) * bits / 8;
  int64_t frames = byte_count / frame_size;
  // At 44100 Hz the limit is 2,646,000 frames; one frame more makes file_seconds 61.
  const int64_t max_frames = static_cast<int64_t>(WAV_MAX_SECONDS) * rate;
  // Whole seconds, rounded up, so a file just past the limit does not read as 60 S OF 60 S.
  const int64_t file_seconds = frames > max_frames ? (frames + rate - 1) / rate : 0;
  if (frames > max_frames) frames = max_frames;
  if (frames < MIN_FRAMES) return fail(file, WavError::TOO_SHORT);

  const int two_channels = channels >= 2;
  SampleBuffer* buffer = sample_buffer_create(static_cast<uint32_t>(frames), rate, two_channels ? 2 : 1);
  if (!buffer) return fail(file, WavError::OUT_OF_MEMORY);
  if (fseeko(file, static_cast<off_t>(data_offset), SEEK_SET) != 0) {
    // Seen as a read that delivered nothing.
    sample_buffer_free(buffer);
    return fail(file, WavError::TOO_SHORT);
  }
  // 16-bit stereo would fit 262,144 frames in the staging limit and is held to 4096.
  int64_t block_frames = STAGING_BYTES_MAX / frame_size;
  if (block_frames > READ_BLOCK_FRAMES) block_frames = READ_BLOCK_FRAMES;
  auto* staging = static_cast<unsigned char*>(malloc(static_cast<size_t>(frame_size * block_frames)));
  if (!staging) {
    sample_buffer_free(buffer);
    return fail(file, WavError::OUT_OF_MEMORY);
  }

  int64_t frames_read = 0;
  while (frames_read < frames) {
    const int64_t left_over = frames - frames_read;
    const size_t want = static_cast<size_t>(left_over < block_frames ? left_over : block_frames);
    // fread counts whole frames, so a partial frame at the end of the file is left out of got.
    const size_t got = fread(staging, static_cast<size_t>(frame_size), want, file);
    convert_block(encoding, staging, got, static_cast<size_t>(frame_size), bits / 8u, two_channels,
                  buffer->left + frames_read, buffer->right + frames_read);
    frames_read += static_cast<int64_t>(got);
    // A short read ends the loop but keeps the frames already converted.
    if (got < want) break;
  }
  free(staging);
  fclose(file);
  // The earlier length check trusted the sizes; this one counts what was really read. The file is
  // closed by now, so fail gets null.
  if (frames_read < MIN_FRAMES) {
    sample_buffer_free(buffer);
    return fail(nullptr, WavError::TOO_SHORT);
  }
  // Lowered to the frames actually filled, so that sanitise and later readers stay off the
  // unfilled tail.
  buffer->frame_count = static_cast<uint32_t>(frames_read);

  sanitise(buffer->left, buffer->frame_count);
  // Both pointers may name one array, which needs a single pass.
  if (buffer->right != buffer->left) sanitise(buffer->right, buffer->frame_count);
  *out = buffer;
  // A read cut short by the file itself is no cut of the player's making.
  if (file_seconds_out) *file_seconds_out = frames_read == max_frames ? static_cast<int32_t>(file_seconds) : 0;
  return WavError::NONE;
}

void wav_level(SampleBuffer& buffer, int level) {
  // WAV_LEVEL_NONE and any other value outside these two branches leave the samples as they are.
  if (level >= 0 && level < BANK_SOUND_COUNT) {
    sample_buffer_scale(buffer, BANK_SOUND_GAINS[level]);
  } else if (level == WAV_LEVEL_USER) {
    sample_buffer_scale(buffer, user_sound_gain(buffer));
  }
}

void wav_cut_note(char* out, int capacity, int32_t file_seconds) {
  if (!out || capacity <= 0) return;
  // The 0 that wav_decode gives for an uncut sound ends up as the empty string.
  if (file_seconds > WAV_MAX_SECONDS)
    snprintf(out, static_cast<size_t>(capacity), "FIRST %d S OF %d S", WAV_MAX_SECONDS,
             static_cast<int>(file_seconds));
  else
    out[0] = '\0';
}
