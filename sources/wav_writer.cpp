/*
 * Writes a bank sound as a mono 16-bit WAV file, header first and then the samples, converted
 * block by block. The stream function does the work, and the file function adds opening and
 * closing around it.
 */
#include "sources/wav_writer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "sources/wav_header.h"

namespace {
constexpr int WRITE_BLOCK = 4096;
}  // namespace

void wav_bank_header(unsigned char header[WAV_BANK_HEADER_BYTES]) {
  constexpr uint32_t data_bytes = static_cast<uint32_t>(BANK_FRAMES) * 2u;
  wav_pcm_header(header, 1, 44100, 16, data_bytes);
}

// No length is passed: samples must hold BANK_FRAMES values.
int wav_write_bank_stream(FILE* file, const float* samples) {
  unsigned char header[WAV_BANK_HEADER_BYTES];
  wav_bank_header(header);
  if (fwrite(header, 1, sizeof header, file) != sizeof header) return -1;

  unsigned char staging[WRITE_BLOCK * 2];
  for (int start = 0; start < BANK_FRAMES; start += WRITE_BLOCK) {
    // 441000 frames make 107 full blocks and a last one of 2728.
    const int count = BANK_FRAMES - start < WRITE_BLOCK ? BANK_FRAMES - start : WRITE_BLOCK;
    for (int i = 0; i < count; ++i) {
      const uint16_t bits = static_cast<uint16_t>(wav_pcm16(samples[start + i]));
      put_u16(staging + 2 * i, bits);
    }
    if (fwrite(staging, 2, static_cast<size_t>(count), file) != static_cast<size_t>(count)) {
      return -1;
    }
  }
  return 0;
}

int wav_write_bank_file(const char* path, const float* samples) {
  FILE* file = fopen(path, "wb");
  if (!file) return -1;
  int ok = wav_write_bank_stream(file, samples) == 0;
  // Closing flushes buffered bytes, so a write error may show only here.
  if (fclose(file) != 0) ok = 0;
  return ok ? 0 : -1;
}
