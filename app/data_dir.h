#pragma once
#include <cstddef>

// The data directory: "--dir D" when it is the first of at least two
// arguments, else the executable's folder without its trailing slash,
// else ".". Cut to capacity - 1 (767) bytes.
void choose_data_dir(char* out, size_t capacity, int argc, char** argv, const char* base_path);
