#pragma once
// Layers, bottom first: sources, engine, controls, display, app; each includes only itself and those below.
#include <cstdint>
#include "sources/params.h"
#include "controls/status.h"
#include "sources/sample_scan.h"
#include "engine/engine_input.h"
#include "engine/engine_snapshot.h"

struct EngineState;
struct SampleBuffer;

constexpr int BUTTON_COUNT = 14;
constexpr int DATA_DIR_CAPACITY = 768;
constexpr int BROWSER_ROWS = 13;  // browser entries visible at once
constexpr int HELP_PAGES = 2;     // of the help overlay, turned with L1 / R1 or left / right
constexpr int NOTE_SOURCES = 16;  // the keys 1-8, then the pad's eight note buttons
constexpr int TAP_TIMES = 5;      // the taps that give the last four intervals

enum LogicalButton {
  BUTTON_A = 0, BUTTON_B, BUTTON_X, BUTTON_Y, BUTTON_L1, BUTTON_R1, BUTTON_L2, BUTTON_R2,
  BUTTON_START, BUTTON_SELECT, BUTTON_UP, BUTTON_DOWN, BUTTON_LEFT, BUTTON_RIGHT,
};

enum StickAxis { STICK_LX = 0, STICK_LY, STICK_RX, STICK_RY };

constexpr int PRESET_SLOTS = 8;
constexpr int PRESET_SOUND_CAPACITY = 48;

// A slot of the presets overlay, as its file read when the overlay opened or last saved.
struct PresetSlot {
  int32_t used;
  int32_t scene;
  char sound[PRESET_SOUND_CAPACITY];  // the sound's display name
};

// The presets overlay (START+B): its cursor on slot 1 + cursor, the slot whose overwrite a
// second X confirms (0: none), and the slots as read when it opened or last saved.
struct PresetsOverlay {
  int32_t open;
  int32_t cursor;
  int32_t confirm;
  PresetSlot slots[PRESET_SLOTS];
};

enum UndoKind { UNDO_NONE = 0, UNDO_DICE, UNDO_SCENE, UNDO_RECALL };

// What the last dice press, scene change or preset recall changed, as it was before.
struct UndoStep {
  int32_t kind;
  int32_t slot;         // the preset recalled
  uint32_t param_mask;  // bit p: the action set parameter p
  ParamSet params;
  int32_t scene;
  int32_t latch;
  int32_t preset;
  int32_t sample_is_user_wav;
  char sample_path[SAMPLE_PATH_CAPACITY];
};

struct OrbitNode {
  float angle;
  float respawn;
  int32_t alive;
  uint32_t colour;
};

// The recorder as the buttons and the REC indicator see it: START+R1 grows the
// request count; the main loop starts or stops the take and keeps the rest.
struct RecIndicator {
  int32_t requests;
  int32_t recording;
  int32_t saving;  // a stopped take is still being written out
  float seconds;
};

// Played notes: NOTE mode turns the pad into a scale, the octave is shared with
// the keyboard, and each source remembers the note it started (0: none), so its
// release stops that note whatever the octave is by then.
struct PlayedNotes {
  int32_t mode;
  int32_t octave;
  int32_t sources[NOTE_SOURCES];
};

// Tap tempo: the times of this count's latest taps, oldest first, in SDL milliseconds.
struct TapTempo {
  uint32_t times_ms[TAP_TIMES];
  int32_t count;
};

// The orbit lock game: the four nodes, the score and the best, the flash of a lock.
struct LockGame {
  OrbitNode nodes[4];
  int32_t score;
  int32_t hiscore;
  int32_t lock_count;
  float flash;
};

// The sample browser: the folders ("name/") then the WAV files of the folder shown.
struct Browser {
  int32_t open;
  char* names[MAX_USER_WAVS];
  int32_t count;
  int32_t found;  // entries the folder holds; more than the count when names were left out
  char folder[SAMPLE_PATH_CAPACITY];  // below samples/; empty at the top
  int32_t cursor;
  int32_t top;
};

// The help overlay and the page it shows.
struct HelpOverlay {
  int32_t open;
  int32_t page;
};

// The input's hold state: sticks, held buttons with their hold and repeat times, the
// combination that swallows START's release, and the time of the event being handled.
struct InputHold {
  float stick[4];
  float stick_deflection[4];
  int32_t held[BUTTON_COUNT];
  float hold_time[BUTTON_COUNT];
  float repeat_timer[BUTTON_COUNT];
  int32_t freeze_by_press;
  int32_t combo_consumed;
  uint32_t event_ms;
};

// The sound playing as the screen and the state file know it.
struct CurrentSound {
  int32_t is_user_wav;
  char name[64];
  // The whole length of the sound's file when only its first minute was read, else 0.
  int32_t file_seconds;
  // The user WAV to remember: its path below samples/ without the extension;
  // empty when it would not fit.
  char path[SAMPLE_PATH_CAPACITY];
  float overview[640];
};

// Everything the main thread keeps, each owner's fields in a record of its own; one
// instance in static storage.
struct ControlState {
  char data_dir[DATA_DIR_CAPACITY];

  // The only way to reach the engine: the block and the lock hooks.
  EngineState* engine;
  void (*lock)();
  void (*unlock)();

  ParamSet params;
  int32_t tab;
  int32_t knob;
  int32_t scene;
  int32_t preset;
  int32_t vis;
  int32_t frozen;
  int32_t latch;
  int32_t started;
  int32_t pad_present;

  CurrentSound sound;
  LockGame game;

  int32_t burst_count;
  int32_t cue_counts[3];

  Browser browser;
  HelpOverlay help;
  PresetsOverlay presets;
  UndoStep undo;

  StatusMessage status;
  float dice_flash;
  float dice_glitch;
  float ui_time;

  InputHold input;
  int32_t quit_requested;

  // The data folder cannot be written: the player is told once the splash is left.
  int32_t data_read_only;

  RecIndicator rec;

  uint32_t game_rng;  // seeded once per program run; the reset keeps it

  PlayedNotes notes;
  TapTempo tap;

  // The engine's read-back values, refreshed by engine_exchange.
  EngineSnapshot snapshot;
};

constexpr uint32_t GAME_RNG_SEED = 0x01234567u;

// Start-up reset: everything zero or empty, then the non-zero start values.
// `engine` may be null (tests); the hooks then do nothing. game_rng is kept.
void control_state_reset(ControlState& controls, const char* data_dir, EngineState* engine);

// A fresh ControlState as the program has it when loaded (game_rng seeded),
// then reset. For tests and tools that need one on the heap.
ControlState* control_state_new(const char* data_dir, EngineState* engine);
void control_state_delete(ControlState* controls);

// What the engine takes from the controls this frame.
EngineInput engine_input(const ControlState& controls);
// The frame's exchange with the engine through the state's hooks: engine_input in,
// the snapshot out into controls.snapshot.
void engine_exchange(ControlState& controls);
// Hands a freshly loaded sound to the state's engine; ownership passes with it.
void engine_offer_sample(ControlState& controls, SampleBuffer* buffer);
