#pragma once
#include <cstddef>
#include <cstdio>

// Files from outside (settings, state, mappings, sounds) may be FIFOs, devices, folders or
// links to them. These open a path only when it names a regular file, never blocking in open.

// A read-only descriptor (close-on-exec, blocking reads), or -1 when the path cannot be
// opened or is not a regular file.
int regular_file_open(const char* path);

// The same as a buffered stream, or null.
FILE* regular_file_fopen(const char* path);

// Reads at most `capacity` bytes of a regular file into `buffer` (a longer file is cut there);
// the count, or -1 when it is missing or not a regular file.
long regular_file_read(const char* path, char* buffer, size_t capacity);

// Walks text read into memory line by line the way fgets takes a stream: each piece ends
// after a line feed or at `capacity` - 1 bytes, whichever comes first, and is stored
// terminated in `line`. `at` is the offset of the next piece; false at the end of the text.
bool text_next_line(const char* text, size_t length, size_t& at, char* line, size_t capacity);
