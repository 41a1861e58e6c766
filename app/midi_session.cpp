/*
 * Joins the MIDI reader to the controls. The start hands the reader two rings; midi_session_frame
 * empties the message ring on the caller's thread, so knobs and presets change there and not in
 * the reader. The note ring is only passed on here.
 */
#include "app/midi_session.h"

#include <cstdio>

#include "controls/control_state.h"
#include "controls/midi_input.h"
#include "controls/status.h"
#include "engine/notes.h"
#include "sources/palette.h"

void midi_session_start(const char* scan_folder, const char* explicit_path) {
  if (midi_input_start(scan_folder, explicit_path, note_ring_midi(), midi_message_ring()) != 0) {
    fprintf(stderr, "r5vk2: no MIDI input: its reader could not start\n");
  }
}

void midi_session_stop() { midi_input_stop(); }

void midi_session_frame(ControlState& controls, int (*recall)(ControlState&, int slot)) {
  MidiMessage m;
  // Drains the ring, so of several moves of one knob within a frame the last value stays.
  while (event_ring_pop(midi_message_ring(), m)) {
    char text[64];
    switch (m.kind) {
      case MIDI_MESSAGE_FOUND:
        snprintf(text, sizeof text, "MIDI: %s", m.name);
        show_status(controls.status, text, PALETTE_BLUE);
        break;
      case MIDI_MESSAGE_GONE:
        snprintf(text, sizeof text, "MIDI GONE: %s", m.name);
        show_status(controls.status, text, STATUS_ALERT_COLOUR);
        break;
      case MIDI_MESSAGE_EVENT:
        if (m.event.kind == MIDI_CONTROL) {
          const int p = midi_knob_param(m.event.data1);
          // A negative p means that no knob belongs to this controller, and it must not be used as
          // an index.
          if (p >= 0) controls.params.values[p] = midi_knob_value(p, m.event.data2);
        } else if (m.event.kind == MIDI_PROGRAM && m.event.data1 < 8 && recall) {
          recall(controls, m.event.data1 + 1);
        }
        break;
      default:
        break;
    }
  }
}
