#pragma once
#include <cstdint>

constexpr int WAV_HEADER_BYTES = 44;

// Little-endian fields, as every file written here keeps its numbers.
inline void put_u16(unsigned char* out, uint32_t value) {
  out[0] = static_cast<unsigned char>(value & 0xFF);
  out[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

inline void put_u32(unsigned char* out, uint32_t value) {
  put_u16(out, value & 0xFFFF);
  put_u16(out + 2, value >> 16);
}

// The one 16-bit rule, for the device, the bank files and the renders: x limited to -1..1
// (NaN as 0: it has no 16-bit value, and silence is the safe one), times 32 767, truncated
// towards zero. The scale is symmetric, so -32 768 never occurs.
inline int16_t wav_pcm16(float x) {
  if (x != x) x = 0.0f;
  if (x > 1.0f) x = 1.0f;
  if (x < -1.0f) x = -1.0f;
  return static_cast<int16_t>(x * 32767.0f);
}

// The 44-byte header of an integer PCM WAV file: RIFF, a 16-byte "fmt " chunk,
// then the "data" chunk's name and length. The RIFF size is data_bytes + 36.
void wav_pcm_header(unsigned char* out, int channels, int32_t rate, int bits, uint32_t data_bytes);

// Rewrites only the two sizes of such a header (offsets 4 and 40).
void wav_header_sizes(unsigned char* size_at_4, unsigned char* size_at_40, uint32_t data_bytes);

// One 24-bit little-endian sample: x limited to -1..1 (NaN as 0), times
// 8 388 607, truncated towards zero, like wav_pcm16.
void wav_pcm24(float x, unsigned char* out);
