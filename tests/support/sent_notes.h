#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/notes.h"

// What the controls told the audio thread since the last call, taken from their ring:
// the note of a note-on, minus the note of a note-off. Every note-on is at velocity 100.
inline std::vector<int> sent_notes() {
  std::vector<int> notes;
  NoteEvent e;
  while (event_ring_pop(note_ring_controls(), e)) {
    if (e.kind == NOTE_EVENT_ON) {
      EXPECT_EQ(e.value, 100) << "note " << int(e.note);
    }
    notes.push_back(e.kind == NOTE_EVENT_ON ? e.note : e.kind == NOTE_EVENT_OFF ? -e.note : 1000);
  }
  return notes;
}
