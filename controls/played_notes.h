#pragma once

struct ControlState;

constexpr int NOTE_VELOCITY = 100;
constexpr int OCTAVE_LOWEST = -3;
constexpr int OCTAVE_HIGHEST = 3;
// Sources 0-7 are the keys 1-8, sources 8-15 the pad's buttons in NOTE mode;
// source k plays scale degree k mod 8.
constexpr int NOTE_PAD_SOURCES = 8;

// MIDI note of degree 0..7 of the major scale on note 60 (the PITCH knob's pitch), shifted by octaves.
int scale_note(int octave, int degree);

// The degree a pad button plays in NOTE mode: the direction pad left, down, right,
// up for 1-4, then X, A, B, Y, the face buttons in the same places, for 5-8; -1 for the rest.
int note_mode_degree(int button);

// A source goes down: its degree in the current octave starts. Up: the note it
// started stops, unless another source still holds that note.
void note_source_down(ControlState& controls, int source);
void note_source_up(ControlState& controls, int source);

// One octave down (-1) or up (+1), within OCTAVE_LOWEST..OCTAVE_HIGHEST; held notes keep theirs.
void octave_shift(ControlState& controls, int step);

void note_mode_toggle(ControlState& controls);

// One tap at time ms: the PULSE tempo (SPEED x 120) from the mean of the last four
// intervals of this count, unless a MIDI clock sets it.
void tap_tempo(ControlState& controls, unsigned ms);
