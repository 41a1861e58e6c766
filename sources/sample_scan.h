#pragma once
// The listing of the player's samples/ folder: names and rules, no browser, no screen.
#include <cstdint>

constexpr int MAX_USER_WAVS = 512;           // entries listed of one folder
constexpr int SAMPLE_PATH_CAPACITY = 256;    // a path below samples/, its NUL included
constexpr int MAX_FOLDER_DEPTH = 8;          // folders below samples/ the browser goes into

// Lists `folder` (below DATA/samples/, "" for the top) in one pass: its sub-folders ("name/")
// then its WAV files, the first MAX_USER_WAVS of the list order kept in `names` (each from
// strdup, the caller frees them), `count` of them; `found` counts every entry the folder
// holds. Links to folders are followed only inside samples/ and never into a loop. 0, or -1
// when the folder cannot be opened (nothing is then listed).
int sample_scan_folder(const char* data_dir, const char* folder, char** names, int32_t& count,
                       int32_t& found);

// take1.wav, TAKE1.WAV and Take1.Wav qualify; take1.wave and ".wav" do not.
int sample_has_wav_extension(const char* name);

// A byte below 0x20 or 0x7F: such a name is never listed nor written into the state file.
int sample_name_has_control_byte(const char* name);

// A listed folder carries a trailing '/'; no file name can.
int sample_entry_is_folder(const char* entry);

// A remembered path the restore would take: below samples/, no component that
// is empty or begins with '.', at most the browser's depth, no control byte.
int sample_path_is_safe(const char* path);

// The browser's order: byte by byte with ASCII letters folded to lower case.
int sample_name_compare(const char* a, const char* b);
