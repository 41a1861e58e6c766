#pragma once
#include <cstddef>
#include "sources/params.h"

extern const char* const BANK_NAMES[BANK_SOUND_COUNT];
extern const int BANK_SEEDS[BANK_SOUND_COUNT];

// "glass-bell" from "GLASS BELL": lower case, blanks to '-', at most 30 characters.
void bank_file_stem(char* out, size_t size, int index);
// "%s/bank/%02d_%s.wav"
void bank_file_path(char* out, size_t size, const char* data_dir, int index);
// "%02d %s", e.g. "05 GLASS BELL"
void bank_display_name(char* out, size_t size, int index);
