/*
 * Turns a bank sound's index into its file name and its on-screen label. The tables count from 0
 * but both texts count from 1, and the file path is built on the stem.
 */
#include "sources/bank_table.h"

#include <cstdio>

const char* const BANK_NAMES[BANK_SOUND_COUNT] = {
    "ORBIT", "SATURN", "CYBER", "SUB-32", "GLASS BELL", "CHOIR AH", "CHOIR OO",
    "DEEP DRONE", "GLASS RAIN", "BOWED METAL", "OCEAN AIR", "CRYSTAL", "BREATH FLUTE", "STAR DUST",
};

// The pads are seeded by their index, the others by their recipe number.
const int BANK_SEEDS[BANK_SOUND_COUNT] = {0, 1, 2, 3, 1, 2, 3, 4, 6, 7, 9, 10, 12, 13};

void bank_file_stem(char* out, size_t size, int index) {
  if (size == 0) return;
  const char* name = BANK_NAMES[index];
  size_t n = 0;
  // The n + 1 < size test keeps a byte for the terminator: with size 4, "ORBIT" becomes "orb".
  for (; name[n] && n < 30 && n + 1 < size; ++n) {
    char c = name[n];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    else if (c == ' ') c = '-';
    out[n] = c;
  }
  out[n] = '\0';
}

void bank_file_path(char* out, size_t size, const char* data_dir, int index) {
  char stem[32];
  bank_file_stem(stem, sizeof stem, index);
  snprintf(out, size, "%s/bank/%02d_%s.wav", data_dir, index + 1, stem);
}

void bank_display_name(char* out, size_t size, int index) {
  snprintf(out, size, "%02d %s", index + 1, BANK_NAMES[index]);
}
