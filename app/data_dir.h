#pragma once
#include <cstddef>

// The data directory: "--dir D" when it is the first of at least two
// arguments, else the executable's folder without its trailing slash,
// else ".". Cut to capacity - 1 (767) bytes.
void choose_data_dir(char* out, size_t capacity, int argc, char** argv, const char* base_path);

// The running program's folder with its trailing slash, read from
// /proc/self/exe as SDL_GetBasePath does on Linux, so that the renderer needs
// no SDL; false when it cannot be read or does not fit capacity.
bool program_folder(char* out, size_t capacity);

// True when the first two arguments name the data directory.
bool dir_argument_given(int argc, char** argv);

// Where an installed program keeps its data when its own folder is not
// writable: $XDG_DATA_HOME/r5vk2, or $HOME/.local/share/r5vk2 when that is
// unset, empty, relative or names something that is not a folder. False when
// neither gives an absolute path that fits.
bool desktop_data_dir(char* out, size_t capacity, const char* xdg_data_home, const char* home);

// Makes the folder and any missing parents with `mode` (0700 for XDG folders).
// True when the folder exists afterwards.
bool make_folder_path(const char* path, unsigned mode = 0700);

// True when files can be made in the folder: false for a read-only mount, a
// folder of another user or one that is missing.
bool folder_writable(const char* path);

// An installed program's folder is not writable, so its data lives in the
// user's data folder instead: when `data_dir` is not writable, replaces it by
// that folder, made when `make` is set, else only when it already exists.
// True when it was replaced.
bool move_to_desktop_data_dir(char* data_dir, size_t capacity, bool make);
