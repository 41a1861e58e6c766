#pragma once
#include <cstdint>

constexpr int WAV_HEADER_BYTES = 44;

// The 44-byte header of an integer PCM WAV file: RIFF, a 16-byte "fmt " chunk,
// then the "data" chunk's name and length. The RIFF size is data_bytes + 36.
void wav_pcm_header(unsigned char* out, int channels, int32_t rate, int bits, uint32_t data_bytes);

// Rewrites only the two sizes of such a header (offsets 4 and 40).
void wav_header_sizes(unsigned char* size_at_4, unsigned char* size_at_40, uint32_t data_bytes);

// One 24-bit little-endian sample: x limited to -1..1 (NaN as 0), times
// 8 388 607, truncated towards zero, like the 16-bit rule.
void wav_pcm24(float x, unsigned char* out);
