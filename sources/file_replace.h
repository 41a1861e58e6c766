#pragma once
#include <cstddef>

// Files written whole: a temporary file beside the file it replaces, renamed over it once
// complete, so a kill or a power cut leaves the old file or the new one.

// What a write does with what stands at the file's name. A link to a regular file is followed,
// so the link stays: only to a file inside the path's own folder (the program often runs as
// root), or wherever it leads. A link that leads elsewhere, nowhere or round in a loop stands
// for itself and is replaced, never followed. Or nothing is followed and whatever stands there
// (a link, a device, an empty folder) gives way to the new file: the bank's names are its own.
enum class FileReplaceRule { FOLLOW_LINK_INSIDE, FOLLOW_LINK_ANYWHERE, REPLACE_WHATEVER_STANDS };

// The file that stands for `path` under `rule`: the path itself, or the file a link leads to.
// False only when the result does not fit.
bool file_replace_target(const char* path, FileReplaceRule rule, char* target, size_t capacity);

// Makes the temporary file `prefix` + the target's name + "." + six letters or digits, in the
// target's folder, created 0666 less the umask and locked (flock) while its descriptor is open;
// its name goes into `temp`. The file descriptor, or -1 with errno set.
int file_replace_temporary(const char* target, const char* prefix, char* temp, size_t capacity);

// Renames the finished temporary over `target`; under REPLACE_WHATEVER_STANDS an empty folder
// standing there is removed first. False with errno set.
bool file_replace_rename(const char* temp, const char* target, FileReplaceRule rule);

// Removes the temporaries of `file` (named as above) that a write killed midway left beside it.
// A regular one is removed only when no running write holds its lock; what is not a regular file
// goes as a name (a link's target stays, a folder is kept). When `file` is a link, beside its
// target too (as file_replace_target finds it).
void file_replace_remove_stale(const char* file, FileReplaceRule rule, const char* prefix);
