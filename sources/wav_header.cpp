/*
 * Builds integer PCM WAV headers and single 24-bit samples in buffers the caller provides.
 * wav_pcm_header writes the fixed fields and leaves both lengths to wav_header_sizes, so a later
 * rewrite of the sizes follows the same arithmetic.
 */
#include "sources/wav_header.h"

#include <cstring>

void wav_pcm_header(unsigned char* out, int channels, int32_t rate, int bits, uint32_t data_bytes) {
  // Stereo at 24 bits gives 2 * 24 / 8 = 6.
  const uint32_t frame_bytes = static_cast<uint32_t>(channels * bits / 8);
  memcpy(out, "RIFF", 4);
  memcpy(out + 8, "WAVE", 4);
  memcpy(out + 12, "fmt ", 4);
  put_u32(out + 16, 16);
  put_u16(out + 20, 1);  // integer PCM
  put_u16(out + 22, static_cast<uint32_t>(channels));
  put_u32(out + 24, static_cast<uint32_t>(rate));
  put_u32(out + 28, static_cast<uint32_t>(rate) * frame_bytes);  // bytes per second
  put_u16(out + 32, frame_bytes);
  put_u16(out + 34, static_cast<uint32_t>(bits));
  memcpy(out + 36, "data", 4);
  wav_header_sizes(out + 4, out + 40, data_bytes);
}

void wav_header_sizes(unsigned char* size_at_4, unsigned char* size_at_40, uint32_t data_bytes) {
  put_u32(size_at_4, data_bytes + 36u);  // file size - 8
  put_u32(size_at_40, data_bytes);
}

void wav_pcm24(float x, unsigned char* out) {
  // NaN would pass both limits below unchanged, and converting it to an integer is undefined.
  if (x != x) x = 0.0f;
  if (x > 1.0f) x = 1.0f;
  if (x < -1.0f) x = -1.0f;
  // Double, so the scale is exact at 24 bits.
  const int32_t v = static_cast<int32_t>(static_cast<double>(x) * 8388607.0);
  // Unsigned conversion gives two's complement bytes: -1.0 becomes -8388607, stored as 01 00 80.
  const uint32_t bits = static_cast<uint32_t>(v);
  out[0] = static_cast<unsigned char>(bits & 0xFF);
  out[1] = static_cast<unsigned char>((bits >> 8) & 0xFF);
  out[2] = static_cast<unsigned char>((bits >> 16) & 0xFF);
}
