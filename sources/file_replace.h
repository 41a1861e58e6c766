#pragma once
#include <cstddef>

// Files written whole: a temporary file beside the file it replaces, renamed over it once
// complete, so a kill or a power cut leaves the old file or the new one.

// The file that stands for `path`: the path itself, or, when it is a link to a regular file, the
// file it leads to, so the link stays. `anywhere` follows it wherever it leads; otherwise only
// to a file inside the path's own folder (the program often runs as root). A link that leads
// elsewhere, nowhere or round in a loop stands for itself and is replaced, never followed.
// False only when the result does not fit.
bool file_replace_target(const char* path, bool anywhere, char* target, size_t capacity);

// Makes the temporary file `prefix` + the target's name + "." + six letters or digits, in the
// target's folder, created 0666 less the umask and locked (flock) while its descriptor is open;
// its name goes into `temp`. The file descriptor, or -1 with errno set.
int file_replace_temporary(const char* target, const char* prefix, char* temp, size_t capacity);

// Removes the temporaries of `file` (named as above) that a write killed midway left beside it.
// A regular one is removed only when no running write holds its lock; what is not a regular file
// goes as a name (a link's target stays). When `file` is a link, beside its target too (as
// file_replace_target finds it).
void file_replace_remove_stale(const char* file, bool anywhere, const char* prefix);
