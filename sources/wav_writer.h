#pragma once
#include <cstdint>
#include <cstdio>

constexpr int BANK_FRAMES = 441000;        // 10 s at 44.1 kHz
constexpr long BANK_FILE_BYTES = 882044;   // 44-byte header plus 16-bit mono samples (wav_pcm16)

#include "sources/wav_header.h"

constexpr int WAV_BANK_HEADER_BYTES = WAV_HEADER_BYTES;

// The 44 header bytes every bank file starts with.
void wav_bank_header(unsigned char header[WAV_BANK_HEADER_BYTES]);

// Header and samples into an open stream, which stays open; 0 on success, -1 on failure.
int wav_write_bank_stream(FILE* file, const float* samples);

// 0 on success, -1 on failure.
int wav_write_bank_file(const char* path, const float* samples);
