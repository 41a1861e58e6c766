#pragma once

constexpr int BANK_FRAMES = 441000;        // 10 s at 44.1 kHz
constexpr long BANK_FILE_BYTES = 882044;   // 44-byte header plus 16-bit mono samples

// 0 on success, -1 on failure.
int wav_write_bank_file(const char* path, const float* samples);
