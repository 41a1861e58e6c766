#include "app/data_dir.h"

#include <cstring>

namespace {
void copy_cut(char* out, size_t capacity, const char* text) {
  size_t n = strnlen(text, capacity - 1);
  memcpy(out, text, n);
  out[n] = '\0';
}
}  // namespace

void choose_data_dir(char* out, size_t capacity, int argc, char** argv, const char* base_path) {
  if (capacity == 0) return;
  if (argc >= 3 && strcmp(argv[1], "--dir") == 0) {
    copy_cut(out, capacity, argv[2]);
    return;
  }
  if (base_path) {
    copy_cut(out, capacity, base_path);
    size_t n = strlen(out);
    if (n > 0 && out[n - 1] == '/') out[n - 1] = '\0';
    return;
  }
  copy_cut(out, capacity, ".");
}
