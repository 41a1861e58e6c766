/*
 * Checks how note events become sounding notes, grains and tempo in the engine. Most tests hand
 * events straight to notes_apply, which changes the engine's state at once; one pushes them
 * through the two note rings, whose contents reach the notes when the next block is rendered.
 * Results are read from the state itself (note slots, grain voices, step counter) or, for pitch,
 * from the spectrum of rendered audio. The fixture gives each test a fresh engine, but the rings
 * are reached without an engine and so are shared.
 */
#include "engine/notes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/audio_device.h"
#include "engine/engine.h"
#include "tests/support/hand_sound.h"
#include "tests/support/spectrum_peak.h"

namespace {

// A velocity of 0 makes this a release, as the table of cases below checks.
NoteEvent on(int note, int velocity = 100) {
  return NoteEvent{NOTE_EVENT_ON, static_cast<uint8_t>(note), static_cast<uint8_t>(velocity), 0, 0};
}
NoteEvent off(int note) { return NoteEvent{NOTE_EVENT_OFF, static_cast<uint8_t>(note), 0, 0, 0}; }
NoteEvent pedal(int value) { return NoteEvent{NOTE_EVENT_SUSTAIN, 0, static_cast<uint8_t>(value), 0, 0}; }
NoteEvent simple(NoteEventKind kind) { return NoteEvent{kind, 0, 0, 0, 0}; }

struct NotesFixture : ::testing::Test {
  EngineState* engine = nullptr;
  void SetUp() override {
    engine = engine_create();
    ASSERT_NE(engine, nullptr);
  }
  void TearDown() override { engine_destroy(engine); }

  // Sorted, so that a comparison does not depend on which slot a note landed in.
  std::vector<int> sounding() const {
    std::vector<int> notes;
    for (const NoteSlot& s : engine->notes) {
      if (s.sounding) notes.push_back(s.note);
    }
    std::sort(notes.begin(), notes.end());
    return notes;
  }
  void play(std::initializer_list<NoteEvent> events) {
    for (const NoteEvent& e : events) notes_apply(*engine, e);
  }
  // Renders whole blocks with the drone's gate shut, as with the drone off.
  void render(int frames) {
    // Rounds up to whole blocks, so at least the requested frames are rendered. The audio is
    // discarded; callers look at the state left behind.
    float out[BLOCK_FRAMES * 2];
    for (int done = 0; done < frames; done += BLOCK_FRAMES) engine_render_block(*engine, out, BLOCK_FRAMES);
  }
};

TEST_F(NotesFixture, HeldReleasedSustainedAndTheOldestGivesWay) {
  struct Case {
    const char* what;
    std::vector<NoteEvent> events;
    std::vector<int> sounding;
  };
  // In the "oldest is by start" case, off(1) leaves room for 10, so 11 is the note that finds no
  // slot and pushes out 2, the earliest start among those left. In "pedal up keeps what is held",
  // 63 already counts as up: 60, whose key is released, goes, while 62 stays because its key is
  // still down.
  const Case cases[] = {
      {"one held", {on(60)}, {60}},
      {"released", {on(60), off(60)}, {}},
      {"velocity 0 releases", {on(60), on(60, 0)}, {}},
      {"struck twice is one note", {on(60), on(60)}, {60}},
      {"off of another note", {on(60), off(61)}, {60}},
      {"ninth releases the first", {on(1), on(2), on(3), on(4), on(5), on(6), on(7), on(8), on(9)},
       {2, 3, 4, 5, 6, 7, 8, 9}},
      {"oldest is by start, not slot",
       {on(1), on(2), on(3), on(4), on(5), on(6), on(7), on(8), off(1), on(10), on(11)},
       {3, 4, 5, 6, 7, 8, 10, 11}},
      {"pedal keeps a released note", {pedal(127), on(60), off(60)}, {60}},
      {"pedal up lets it go", {pedal(127), on(60), off(60), pedal(0)}, {}},
      {"pedal up keeps what is held", {pedal(64), on(60), on(62), off(60), pedal(63)}, {62}},
      {"all off", {pedal(127), on(60), on(62), simple(NOTE_EVENT_ALL_OFF)}, {}},
  };
  for (const Case& c : cases) {
    // A new engine per case, so no pedal or held note carries over. It goes into the fixture's
    // pointer, so TearDown destroys the last one.
    engine_destroy(engine);
    engine = engine_create();
    for (const NoteEvent& e : c.events) notes_apply(*engine, e);
    EXPECT_EQ(sounding(), c.sounding) << c.what;
  }
}

TEST_F(NotesFixture, ANoteSoundsItsIntervalAboveTheKnobsPitch) {
  // A 400 Hz sine, grains with no random pitch, and effects that add no partials of their own.
  SampleBuffer* tone = make_sound(441000);
  // 441000 frames hold exactly 4000 cycles of 400 Hz, so the end of the sound meets its start
  // without a step.
  for (uint32_t k = 0; k < 441000; ++k) tone->left[k] = 0.5f * sinf(6.2831853f * 400.0f * k / 44100.0f);
  engine->current_sample = tone;
  float* p = engine->param_values;
  p[PARAM_SIZE] = 200.0f;
  clean_pitch_knobs(p);
  struct Case {
    int note;
    float knob;
    double hz;
  };
  // Note 60 plays the sound at the knob's pitch. Note and knob add up: 64 is 4 semitones up and
  // the knob adds 3, which gives the same 599.3 Hz as note 67 with the knob at 0.
  const Case cases[] = {{60, 0.0f, 400.0},  {67, 0.0f, 400.0 * pow(2.0, 7.0 / 12.0)},
                        {48, 0.0f, 200.0},  {72, 0.0f, 800.0},
                        {64, 3.0f, 400.0 * pow(2.0, 7.0 / 12.0)}};
  for (const Case& c : cases) {
    p[PARAM_PITCH] = c.knob;
    // Ends the previous case's note first, since two pitches at once would blur the peak.
    play({simple(NOTE_EVENT_ALL_OFF), on(c.note)});
    render(22050);  // past the first grains and the filters' settling
    std::vector<double> left;
    float out[BLOCK_FRAMES * 2];
    for (int b = 0; b < 128; ++b) {
      engine_render_block(*engine, out, BLOCK_FRAMES);
      for (int i = 0; i < BLOCK_FRAMES; ++i) left.push_back(out[2 * i]);
    }
    // A semitone is 6 %: within 1 % is the note and no other.
    EXPECT_NEAR(spectrum_peak_hz(left, c.hz * 0.9, c.hz * 1.1), c.hz, c.hz * 0.01) << c.note << " " << c.knob;
  }
}

TEST_F(NotesFixture, VelocityScalesTheGrainsAndReleaseLetsThemFinish) {
  SampleBuffer* sound = make_sound(441000);
  engine->current_sample = sound;
  engine->param_values[PARAM_SIZE] = 50.0f;  // 2205 frames a grain
  // A second engine with the same settings and the same key, so the velocity is the only
  // difference and voices can be compared slot by slot: 32 against 127 should give about 0.252 of
  // the amplitude.
  EngineState* soft = engine_create();
  soft->current_sample = make_sound(441000);
  soft->param_values[PARAM_SIZE] = 50.0f;
  play({on(60, 127)});
  notes_apply(*soft, on(60, 32));
  float out[BLOCK_FRAMES * 2];
  engine_render_block(*engine, out, BLOCK_FRAMES);
  engine_render_block(*soft, out, BLOCK_FRAMES);
  int compared = 0;
  for (int v = 0; v < GRAIN_VOICES; ++v) {
    if (!engine->voices[v].active) continue;
    ASSERT_TRUE(soft->voices[v].active);
    EXPECT_FLOAT_EQ(soft->voices[v].amplitude, engine->voices[v].amplitude * (32.0f / 127.0f));
    ++compared;
  }
  EXPECT_EQ(compared, 1);  // the note's first grain, in the block that heard it; no drone
  // TearDown knows only the fixture's engine, so this one is destroyed here.
  engine_destroy(soft);

  render(44100);
  EXPECT_GT(engine->active_voices, 0);
  play({off(60)});
  render(2205 + 2 * BLOCK_FRAMES);  // the longest grain in flight ends
  EXPECT_EQ(engine->active_voices, 0);
  render(44100);
  EXPECT_EQ(engine->active_voices, 0);  // and no new one starts
}

TEST_F(NotesFixture, NotesFromTheRingsStartInTheNextBlock) {
  engine->current_sample = make_sound(441000);
  // One event in each ring, to show that a single block empties both.
  ASSERT_TRUE(event_ring_push(note_ring_controls(), on(64)));
  ASSERT_TRUE(event_ring_push(note_ring_midi(), on(67)));
  render(BLOCK_FRAMES);
  EXPECT_EQ(sounding(), (std::vector<int>{64, 67}));
  // One first grain per note and none from the drone.
  EXPECT_EQ(engine->active_voices, 2);
  // A ring that is full drops, and counts what it dropped.
  NoteRing& ring = note_ring_controls();
  // The ring outlives this test's engine, so its count may not start at zero; only the increase is
  // checked.
  const uint32_t dropped = ring.dropped.load();
  for (uint32_t i = 0; i < NOTE_RING_CAPACITY; ++i) ASSERT_TRUE(event_ring_push(ring, off(64)));
  EXPECT_FALSE(event_ring_push(ring, off(64)));
  EXPECT_EQ(ring.dropped.load(), dropped + 1);
  // The first of the queued releases ends 64 and the rest find nothing to end. 67 was not released
  // and stays. This block also empties the ring for whoever uses it next.
  render(BLOCK_FRAMES);
  EXPECT_EQ(sounding(), (std::vector<int>{67}));
}

TEST_F(NotesFixture, MidiClockSetsPulsesTempoAndItsTransportHoldsTheSteps) {
  engine->scene_index = SCENE_PULSE;
  engine->param_values[PARAM_SPEED] = 0.5f;  // 60 bpm by the knob
  EXPECT_DOUBLE_EQ(notes_pulse_tempo(*engine), 60.0);
  // 24 ticks a beat at 150 bpm: 735 frames apart, on block bounds 5 ticks in 57 blocks.
  int64_t next_tick = 0;
  float out[BLOCK_FRAMES * 2];
  for (int64_t frame = 0; frame < 44100 * 2; frame += BLOCK_FRAMES) {
    // Ticks are delivered only at block starts, so the gap between two of them varies by up to a
    // block around 735 frames. The tempo check below therefore allows 1.5 bpm.
    while (next_tick <= frame) {
      notes_apply(*engine, simple(NOTE_EVENT_CLOCK));
      next_tick += 735;
    }
    engine_render_block(*engine, out, BLOCK_FRAMES);
  }
  EXPECT_NEAR(notes_pulse_tempo(*engine), 150.0, 1.5);

  // Stop holds the step counter, continue lets it go on from where it stood, and start sets it
  // back to 0 at once, before any block is rendered.
  notes_apply(*engine, simple(NOTE_EVENT_STOP));
  const uint64_t steps = engine->step_counter;
  render(44100);
  EXPECT_EQ(engine->step_counter, steps);
  notes_apply(*engine, simple(NOTE_EVENT_CONTINUE));
  render(44100);
  EXPECT_GT(engine->step_counter, steps);
  notes_apply(*engine, simple(NOTE_EVENT_START));
  EXPECT_EQ(engine->step_counter, 0u);

  // Half a second without a tick: the knob's tempo again.
  EXPECT_DOUBLE_EQ(notes_pulse_tempo(*engine), 60.0);
}

TEST_F(NotesFixture, BendMovesNewGrainsTwoSemitonesAtMost) {
  struct Case {
    int16_t bend;
    float semitones;
  };
  // 4096 units are one semitone. The range is lopsided: -8192 gives exactly -2, while 8191 stops
  // just short of +2.
  const Case cases[] = {{0, 0.0f}, {8191, 8191.0f / 4096.0f}, {-8192, -2.0f}, {4096, 1.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(note_transpose(60, c.bend), c.semitones) << c.bend;
  // Note and bend add up: 12 semitones for note 72, minus 1 for the bend.
  EXPECT_FLOAT_EQ(note_transpose(72, -4096), 11.0f);
  play({NoteEvent{NOTE_EVENT_BEND, 0, 0, 0, -8192}});
  // The engine keeps the raw bend value, not semitones.
  EXPECT_EQ(engine->bend, -8192);
}

}  // namespace
