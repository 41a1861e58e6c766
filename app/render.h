#pragma once
#include <cstddef>
#include <cstdint>

// The offline renderer: what the instrument plays from the start press on,
// with no further input and no cue sounds, written to a WAV file.

constexpr int RENDER_MAX_SETS = 64;
constexpr double RENDER_MAX_SECONDS = 3600.0;
constexpr int RENDER_CALL_FRAMES = 1024;  // the device's default buffer
constexpr int RENDER_ERROR_CAPACITY = 1280;
constexpr double RENDER_MIDI_TAIL_SECONDS = 3.0;  // after a MIDI file's last event

// Exit statuses.
constexpr int RENDER_OK = 0;
constexpr int RENDER_FAILED = 1;     // while running: a sound, the state file, the output
constexpr int RENDER_BAD_USAGE = 2;  // the command line

struct RenderSet {
  int32_t param;
  float value;
};

struct RenderArgs {
  const char* data_dir;    // null: the executable's folder
  const char* state_path;  // null: the start values
  int32_t scene;           // -1: as the start values or the state file have it
  int32_t bank_sound;      // 0 ... 13, or -1
  const char* sound_path;  // a user WAV, or null
  RenderSet sets[RENDER_MAX_SETS];
  int32_t set_count;
  double seconds;
  int32_t seconds_given;   // else a MIDI file's length sets it
  const char* midi_path;   // a Standard MIDI File to play, or null
  int32_t bits;  // 16 or 24
  const char* out_path;
  int32_t help;     // --help: print the usage, render nothing
  int32_t version;  // --version: print the version, render nothing
};

extern const char* const RENDER_USAGE;  // one line
extern const char* const RENDER_HELP;   // --help
extern const char* const RENDER_VERSION;

// Reads the command line (argv[0] is the program); touches no file. RENDER_OK, or
// RENDER_BAD_USAGE with the one line to print in `error`.
int render_parse_args(int argc, char** argv, RenderArgs& args, char* error, size_t capacity);

// Renders into args.out_path through a temporary file beside it, so nothing is
// left behind on failure. OUT is replaced only when it is a regular file or
// missing; a link to a regular file keeps, and its target takes the render.
// `progress` prints the rendered seconds on standard error. RENDER_OK,
// RENDER_BAD_USAGE when OUT is the sound or the state file to read, or
// RENDER_FAILED, with the line in `error`.
int render_run(const RenderArgs& args, int progress, char* error, size_t capacity);

// The whole program: parse, render, report; the exit status.
int render_main(int argc, char** argv);
