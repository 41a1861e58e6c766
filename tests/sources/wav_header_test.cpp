/*
 * Checks the byte-level helpers for writing WAV files: conversion of float samples to 16 and 24
 * bits, little-endian field writes, and the 44-byte PCM header with its two size fields. Results
 * are compared with bytes worked out by hand, so a change in rounding, byte order or layout shows
 * at once.
 */
#include "sources/wav_header.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

TEST(WavHeader, TwentyFourBitSamplesTruncateOnTheSymmetricScale) {
  struct Case {
    const char* name;
    float x;
    uint32_t bytes;  // little-endian 24-bit pattern
  };
  // The scale is 8388607 on both sides and the fraction is dropped towards zero: 0.5 gives
  // 4194303.5, stored as 0x3FFFFF, and -0.5 gives -4194303, stored as 0xC00001. So -1.0 never
  // reaches 0x800000.
  const Case cases[] = {
      {"full scale", 1.0f, 0x7FFFFF},     {"negative full scale", -1.0f, 0x800001},
      {"above full scale", 1.5f, 0x7FFFFF}, {"far below", -8.0f, 0x800001},
      {"half", 0.5f, 0x3FFFFF},           {"minus half", -0.5f, 0xC00001},
      {"not a number", NAN, 0},           {"one step below the first", 1.0f / 8388608.0f, 0},
      {"two steps", 2.0f / 8388608.0f, 1}, {"minus two steps", -2.0f / 8388608.0f, 0xFFFFFF},
      {"zero", 0.0f, 0},
  };
  for (const Case& c : cases) {
    unsigned char out[3] = {0xAA, 0xAA, 0xAA};
    wav_pcm24(c.x, out);
    const uint32_t got = out[0] | (out[1] << 8) | (out[2] << 16);
    EXPECT_EQ(got, c.bytes) << c.name;
  }
}

// The rule every 16-bit writer shares (device, bank files, renders).
TEST(WavHeader, SixteenBitSamplesTruncateOnTheSymmetricScale) {
  struct Case {
    const char* name;
    float x;
    int16_t value;
  };
  // Minus a step and a half gives -1, where rounding down would give -2.
  const Case cases[] = {
      {"full scale", 1.0f, 32767},          {"negative full scale", -1.0f, -32767},
      {"above full scale", 1.5f, 32767},    {"infinity", INFINITY, 32767},
      {"minus infinity", -INFINITY, -32767}, {"half", 0.5f, 16383},
      {"minus half", -0.5f, -16383},        {"not a number", NAN, 0},
      {"negative not a number", -NAN, 0},   {"just below one step", 0.99f / 32767.0f, 0},
      {"two steps", 2.0f / 32767.0f, 2},    {"minus a step and a half", -1.5f / 32767.0f, -1},
      {"minus zero", -0.0f, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(wav_pcm16(c.x), c.value) << c.name;
}

TEST(WavHeader, FieldsAreLittleEndian) {
  unsigned char out[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  put_u16(out, 0x8001u);
  put_u32(out + 2, 0x12345678u);
  const unsigned char expected[6] = {0x01, 0x80, 0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(memcmp(out, expected, sizeof expected), 0);
  put_u16(out, 0xABCDEFu);  // only the low 16 bits are written
  EXPECT_EQ(out[0], 0xEF);
  EXPECT_EQ(out[1], 0xCD);
  EXPECT_EQ(out[2], 0x78);
}

TEST(WavHeader, StereoTwentyFourBitHeaderAndItsSizes) {
  unsigned char header[WAV_HEADER_BYTES];
  wav_pcm_header(header, 2, 44100, 24, 600);
  // 600 data bytes are 0x258 and the RIFF size is 600 + 36 = 0x27C. The byte rate is 44100 * 2 * 3
  // = 264600 = 0x40998, and a frame takes 6 bytes.
  const unsigned char expected[44] = {
      'R', 'I', 'F', 'F', 0x7C, 0x02, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
      16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x98, 0x09, 0x04, 0,
      6, 0, 24, 0, 'd', 'a', 't', 'a', 0x58, 0x02, 0, 0};
  EXPECT_EQ(memcmp(header, expected, sizeof expected), 0);
  // The largest take: a RIFF size just inside 32 bits.
  wav_header_sizes(header + 4, header + 40, 0xFFFFFFFFu - 36u - 8u);
  EXPECT_EQ(header[4] | (header[5] << 8) | (header[6] << 16) | (static_cast<uint32_t>(header[7]) << 24),
            0xFFFFFFFFu - 8u);
}

}  // namespace
