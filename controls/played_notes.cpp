/*
 * Turns presses and releases into note events on the controls' ring, and taps into the SPEED
 * parameter. Each source remembers the note it started, so its release stops that same note even
 * after the octave has moved. Octave, mode and tempo changes send no event: they alter
 * ControlState and post a status line.
 */
#include "controls/played_notes.h"

#include <cmath>
#include <cstdio>

#include "controls/control_state.h"
#include "engine/notes.h"
#include "engine/scheduler.h"
#include "sources/palette.h"

namespace {

const int MAJOR_SCALE[8] = {0, 2, 4, 5, 7, 9, 11, 12};

constexpr uint32_t TAP_GAP_MS = 2000;  // a longer pause starts a new count
constexpr double TEMPO_LOWEST = 40.0;
constexpr double TEMPO_HIGHEST = 240.0;

void send(int kind, int note) {
  NoteEvent event{};
  event.kind = static_cast<uint8_t>(kind);
  event.note = static_cast<uint8_t>(note);
  event.value = kind == NOTE_EVENT_ON ? NOTE_VELOCITY : 0;
  event_ring_push(note_ring_controls(), event);
}

void show_octave(ControlState& controls) {
  char text[16];
  snprintf(text, sizeof text, "OCTAVE %+d", controls.notes.octave);
  show_status(controls.status, text, 0x6B7075);
}

}  // namespace

// The mask keeps the index inside the table. Octave 1, degree 2 gives 60 + 12 + 4 = 76; octaves -3
// to 3 span 24 to 108, so no note is 0.
int scale_note(int octave, int degree) { return 60 + 12 * octave + MAJOR_SCALE[degree & 7]; }

int note_mode_degree(int button) {
  switch (button) {
    case BUTTON_LEFT: return 0;
    case BUTTON_DOWN: return 1;
    case BUTTON_RIGHT: return 2;
    case BUTTON_UP: return 3;
    case BUTTON_X: return 4;
    case BUTTON_A: return 5;
    case BUTTON_B: return 6;
    case BUTTON_Y: return 7;
    default: return -1;
  }
}

void note_source_down(ControlState& controls, int source) {
  if (source < 0 || source >= NOTE_SOURCES) return;
  // A source pressed again without a release first lets go of its old note, which would otherwise
  // be overwritten and never stopped.
  note_source_up(controls, source);
  const int note = scale_note(controls.notes.octave, source % 8);
  controls.notes.sources[source] = note;
  send(NOTE_EVENT_ON, note);
}

void note_source_up(ControlState& controls, int source) {
  if (source < 0 || source >= NOTE_SOURCES) return;
  const int note = controls.notes.sources[source];
  // 0 marks a source holding nothing, so a repeated release sends no event.
  if (note == 0) return;
  controls.notes.sources[source] = 0;
  // The engine knows a note once, however many keys hold it.
  for (int s = 0; s < NOTE_SOURCES; ++s) {
    // Degree 7 in octave 0 and degree 0 in octave 1 are both 72; the first one released leaves it
    // sounding.
    if (controls.notes.sources[s] == note) return;
  }
  send(NOTE_EVENT_OFF, note);
}

void octave_shift(ControlState& controls, int step) {
  int octave = controls.notes.octave + step;
  if (octave < OCTAVE_LOWEST) octave = OCTAVE_LOWEST;
  if (octave > OCTAVE_HIGHEST) octave = OCTAVE_HIGHEST;
  // At either limit the octave is shown again but no click sounds.
  if (octave != controls.notes.octave) controls.cue_counts[CUE_CLICK] += 1;
  controls.notes.octave = octave;
  show_octave(controls);
}

void note_mode_toggle(ControlState& controls) {
  controls.notes.mode = 1 - controls.notes.mode;
  controls.cue_counts[CUE_CLICK] += 1;
  show_status(controls.status, controls.notes.mode ? "NOTE MODE ON" : "NOTE MODE OFF", 0x6B7075);
}

void tap_tempo(ControlState& controls, unsigned ms) {
  char text[40];
  const float clock = controls.snapshot.clock_tempo;
  if (clock > 0.0f) {
    controls.tap.count = 0;
    snprintf(text, sizeof text, "TEMPO %d: MIDI CLOCK", static_cast<int>(lroundf(clock)));
    show_status(controls.status, text, PALETTE_BLUE);
    return;
  }
  uint32_t* taps = controls.tap.times_ms;
  int& count = controls.tap.count;
  // Unsigned subtraction keeps the gap right when the millisecond count wraps.
  if (count > 0 && ms - taps[count - 1] > TAP_GAP_MS) count = 0;
  if (count == TAP_TIMES) {
    for (int i = 1; i < TAP_TIMES; ++i) taps[i - 1] = taps[i];
    count -= 1;
  }
  taps[count++] = ms;
  double tempo = pulse_tempo(controls.params.values[PARAM_SPEED]);
  if (count >= 2) {
    // The mean needs just the ends: taps at 0, 500 and 1000 give 1000 / 2 = 500 ms, so 120 BPM and
    // SPEED 1.0.
    const double interval = static_cast<double>(ms - taps[0]) / (count - 1);
    tempo = interval > 0.0 ? 60000.0 / interval : TEMPO_HIGHEST;
    tempo = fmin(fmax(tempo, TEMPO_LOWEST), TEMPO_HIGHEST);
    controls.params.values[PARAM_SPEED] = static_cast<float>(tempo / 120.0);
  }
  snprintf(text, sizeof text, "TEMPO %d", static_cast<int>(lround(tempo)));
  show_status(controls.status, text, PALETTE_BLUE);
}
