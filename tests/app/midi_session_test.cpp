/*
 * Feeds hand-made messages through the ring that midi_message_ring() returns and checks what
 * midi_session_frame does with them. Controller events must land in the parameters, program
 * changes in the recall callback, and port messages in the status line. Each call has to empty the
 * ring, so messages pushed before a call show their effect right after it.
 */
#include "app/midi_session.h"

#include <gtest/gtest.h>

#include <vector>

#include "controls/control_state.h"
#include "controls/midi_input.h"
#include "sources/params.h"
#include "engine/engine.h"

namespace {

// Shared through the namespace because the callback is a plain function with no context of its
// own; the test clears it before use.
std::vector<int> recalled;
int remember_recall(ControlState&, int slot) {
  recalled.push_back(slot);
  return 0;
}

MidiMessage event(uint8_t kind, uint8_t data1, uint8_t data2) {
  MidiMessage m{};
  m.kind = MIDI_MESSAGE_EVENT;
  m.event = MidiEvent{kind, 0, data1, data2, 0};
  return m;
}

// snprintf cuts a name that is too long for the field and still ends it with a zero.
MidiMessage port(uint8_t kind, const char* name) {
  MidiMessage m{};
  m.kind = kind;
  snprintf(m.name, sizeof m.name, "%s", name);
  return m;
}

TEST(MidiSession, EachFrameTurnsKnobsRecallsPresetsAndShowsPorts) {
  EngineState* engine = engine_create();
  ControlState* controls = control_state_new(".", engine);
  ASSERT_NE(controls, nullptr);
  MidiMessageRing& ring = midi_message_ring();
  recalled.clear();

  ASSERT_TRUE(event_ring_push(ring, event(MIDI_CONTROL, 22, 127)));  // SCATTER to its top
  // TONE runs to both sides of 0, so controller value 0 means -1, not 0.
  ASSERT_TRUE(event_ring_push(ring, event(MIDI_CONTROL, 36, 0)));    // TONE to its bottom
  ASSERT_TRUE(event_ring_push(ring, event(MIDI_PROGRAM, 0, 0)));
  ASSERT_TRUE(event_ring_push(ring, event(MIDI_PROGRAM, 7, 0)));
  ASSERT_TRUE(event_ring_push(ring, port(MIDI_MESSAGE_FOUND, "MIDIC1D0")));
  midi_session_frame(*controls, remember_recall);
  EXPECT_FLOAT_EQ(controls->params.values[PARAM_SCATTER], 1.0f);
  EXPECT_FLOAT_EQ(controls->params.values[PARAM_TONE], -1.0f);
  // Programs count from 0 on the wire and slots from 1: 0 and 7 arrive as 1 and 8, in the order
  // sent.
  EXPECT_EQ(recalled, (std::vector<int>{1, 8}));
  EXPECT_STREQ(controls->status.text, "MIDI: MIDIC1D0");

  ASSERT_TRUE(event_ring_push(ring, port(MIDI_MESSAGE_GONE, "MIDIC1D0")));
  midi_session_frame(*controls, remember_recall);
  EXPECT_STREQ(controls->status.text, "MIDI GONE: MIDIC1D0");
  EXPECT_EQ(controls->status.colour, 0xE05A2Bu);
  EXPECT_GE(controls->status.timer, 2.5f);
  MidiMessage left;
  EXPECT_FALSE(event_ring_pop(ring, left));  // every message taken in its frame

  // The controls were given the engine's pointer, so they go first.
  control_state_delete(controls);
  engine_destroy(engine);
}

}  // namespace
