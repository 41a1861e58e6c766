/*
 * Covers the way from a MIDI device to the two threads that use it. The first tests call
 * midi_route and the knob functions directly, with tables of events and controller numbers. The
 * others start the real reader on a temporary folder, write raw bytes into FIFOs and wait for what
 * comes out of two rings, one for the audio thread and one for the main thread. Those rings are
 * shared by the reader tests, so each test has to begin with them empty and end with the reader
 * stopped.
 */
#include "controls/midi_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "sources/params.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(MidiRoute, NotesPedalBendAndClockToTheAudioThreadKnobsAndProgramsToTheMain) {
  // `audio` is the expected return value of midi_route and `main` its expected last output; a row
  // with both false is an event that nobody receives.
  struct Case {
    MidiEvent event;
    bool audio;
    uint8_t kind;  // for the audio thread
    bool main;
  };
  // Event fields are kind, channel, data1, data2 and bend. The rows bracket the accepted ranges:
  // controllers 20 and 38 go to the main thread, 19 and 39 nowhere; programs 0 and 7 pass, 8 does
  // not. Controllers 120 and 123 both end all notes.
  const Case cases[] = {
      {{MIDI_NOTE_ON, 3, 60, 99, 0}, true, NOTE_EVENT_ON, false},
      {{MIDI_NOTE_OFF, 0, 60, 0, 0}, true, NOTE_EVENT_OFF, false},
      {{MIDI_CONTROL, 0, 64, 127, 0}, true, NOTE_EVENT_SUSTAIN, false},
      {{MIDI_CONTROL, 0, 123, 0, 0}, true, NOTE_EVENT_ALL_OFF, false},
      {{MIDI_CONTROL, 0, 120, 0, 0}, true, NOTE_EVENT_ALL_OFF, false},
      {{MIDI_PITCH_BEND, 0, 0, 0, -100}, true, NOTE_EVENT_BEND, false},
      {{MIDI_CLOCK, 0, 0, 0, 0}, true, NOTE_EVENT_CLOCK, false},
      {{MIDI_START, 0, 0, 0, 0}, true, NOTE_EVENT_START, false},
      {{MIDI_CONTINUE, 0, 0, 0, 0}, true, NOTE_EVENT_CONTINUE, false},
      {{MIDI_STOP, 0, 0, 0, 0}, true, NOTE_EVENT_STOP, false},
      {{MIDI_CONTROL, 9, 20, 5, 0}, false, 0, true},
      {{MIDI_CONTROL, 0, 38, 5, 0}, false, 0, true},
      {{MIDI_CONTROL, 0, 19, 5, 0}, false, 0, false},
      {{MIDI_CONTROL, 0, 39, 5, 0}, false, 0, false},
      {{MIDI_CONTROL, 0, 1, 5, 0}, false, 0, false},
      {{MIDI_PROGRAM, 0, 0, 0, 0}, false, 0, true},
      {{MIDI_PROGRAM, 15, 7, 0, 0}, false, 0, true},
      {{MIDI_PROGRAM, 0, 8, 0, 0}, false, 0, false},
  };
  for (const Case& c : cases) {
    NoteEvent note;
    // Starts true so that a route which leaves the flag unwritten fails the rows expecting false.
    bool main = true;
    EXPECT_EQ(midi_route(c.event, note, main), c.audio) << int(c.event.kind) << " " << int(c.event.data1);
    EXPECT_EQ(main, c.main) << int(c.event.kind) << " " << int(c.event.data1);
    // The note is compared only when the route says it was meant for the audio thread; otherwise
    // its contents carry no meaning here.
    if (c.audio) {
      EXPECT_EQ(note.kind, c.kind);
    }
  }
  NoteEvent note;
  bool main;
  midi_route(MidiEvent{MIDI_NOTE_ON, 3, 61, 99, 0}, note, main);
  EXPECT_EQ(note.note, 61);
  EXPECT_EQ(note.value, 99);
  midi_route(MidiEvent{MIDI_PITCH_BEND, 0, 0, 0, -100}, note, main);
  EXPECT_EQ(note.bend, -100);
}

TEST(MidiKnobs, ControllersTwentyToThirtyEightAreTheKnobsInOrder) {
  struct Case {
    int controller;
    int param;
  };
  // 19 and 39 are the neighbours of the range and must give -1, as must both ends of the
  // controller numbers.
  const Case cases[] = {{20, PARAM_SIZE},   {23, PARAM_PITCH},  {24, PARAM_SPEED},
                        {35, PARAM_RESO},   {36, PARAM_TONE},   {37, PARAM_REVERB},
                        {38, PARAM_ECHO},   {19, -1},           {39, -1},
                        {0, -1},            {127, -1}};
  for (const Case& c : cases) EXPECT_EQ(midi_knob_param(c.controller), c.param) << c.controller;

  struct Value {
    int param;
    int value;
    float expected;
  };
  const Value values[] = {
      {PARAM_SCATTER, 0, 0.0f},      {PARAM_SCATTER, 127, 1.0f},
      {PARAM_TONE, 0, -1.0f},        {PARAM_TONE, 127, 1.0f},
      {PARAM_SIZE, 0, 5.0f},         {PARAM_SIZE, 127, 1000.0f},
      {PARAM_PITCH, 64, 0.0f},       // 64/127 of -24..24 is +0.19: whole semitones only
      {PARAM_PITCH, 100, 14.0f},     // +13.8
      {PARAM_PITCH, 0, -24.0f},      {PARAM_PITCH, 127, 24.0f},
  };
  for (const Value& v : values) {
    EXPECT_NEAR(midi_knob_value(v.param, v.value), v.expected, 1e-3f) << v.param << " " << v.value;
  }
  // A log knob's middle is the geometric middle of its range.
  EXPECT_NEAR(midi_knob_value(PARAM_SIZE, 127) / midi_knob_value(PARAM_SIZE, 0), 200.0f, 0.01f);
}

// The reader on a folder of FIFOs standing in for /dev/snd.
struct MidiReaderFixture : ::testing::Test {
  TempDir folder;
  // Static, so both rings outlive the fixture object of a single test and keep whatever was left
  // unread; SetUp drains them.
  static NoteRing notes;
  static MidiMessageRing main;
  void SetUp() override {
    ASSERT_TRUE(folder.make("midi_reader"));
    drain();
  }
  // Also runs after an ASSERT has left the test body early, so no reader keeps filling the shared
  // rings while the next test drains them. A test may have stopped the reader already, so a second
  // stop has to be harmless.
  void TearDown() override { midi_input_stop(); }

  void drain() {
    NoteEvent n;
    // The pop itself is the work: it returns false once the ring is empty.
    while (event_ring_pop(notes, n)) {
    }
    MidiMessage m;
    while (event_ring_pop(main, m)) {
    }
  }
  std::string fifo(const char* name) {
    const std::string path = folder.path + "/" + name;
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
    return path;
  }
  // Waits up to `seconds` for the next main-thread message.
  bool next_message(MidiMessage& m, double seconds = 4.0) {
    // A steady clock, so that a change of the system time cannot stretch or cut the wait. A call
    // that expects nothing spends its whole time limit here.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (event_ring_pop(main, m)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Same polling as next_message, on the audio thread's ring. The test plays the part of that
  // thread by popping the notes itself.
  bool next_note(NoteEvent& n, double seconds = 4.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (event_ring_pop(notes, n)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
};
NoteRing MidiReaderFixture::notes;
MidiMessageRing MidiReaderFixture::main;

// A failed ASSERT leaves only this function, not the test that called it; the test then fails
// later, waiting for events.
void send(int fd, std::initializer_list<uint8_t> bytes) {
  const std::vector<uint8_t> v(bytes);
  ASSERT_EQ(write(fd, v.data(), v.size()), static_cast<ssize_t>(v.size()));
}

TEST_F(MidiReaderFixture, DevicesAreFoundReadAndDropped) {
  const std::string first = fifo("midiC1D0");
  fifo("midiC01D0");  // not a name the kernel gives
  mkdir((folder.path + "/midiC3D0").c_str(), 0700);  // a folder is no port
  // Given a folder and no path, the reader scans the folder for ports.
  ASSERT_EQ(midi_input_start(folder.path.c_str(), nullptr, notes, main), 0);
  MidiMessage m;
  // Only one of the three entries may be reported. A message for either of the others would turn
  // up below, where a control event is expected.
  ASSERT_TRUE(next_message(m));
  EXPECT_EQ(m.kind, MIDI_MESSAGE_FOUND);
  EXPECT_STREQ(m.name, "MIDIC1D0");

  // Opening a FIFO for writing blocks until someone has it open for reading, so a returned
  // descriptor means the reader is listening.
  const int fd = open(first.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // A note with running status and a clock inside, a knob and a program change.
  send(fd, {0x91, 60, 100, 0xF8, 62, 90, 0xB0, 20, 127, 0xC0, 2});
  NoteEvent n;
  ASSERT_TRUE(next_note(n));
  EXPECT_EQ(n.kind, NOTE_EVENT_ON);
  EXPECT_EQ(n.note, 60);
  EXPECT_EQ(n.value, 100);
  // The clock arrives between the two notes and must not end the running status, or 62 and 90
  // would be lost.
  ASSERT_TRUE(next_note(n));
  EXPECT_EQ(n.kind, NOTE_EVENT_CLOCK);
  ASSERT_TRUE(next_note(n));
  EXPECT_EQ(n.note, 62);
  ASSERT_TRUE(next_message(m));
  EXPECT_EQ(m.kind, MIDI_MESSAGE_EVENT);
  EXPECT_EQ(m.event.kind, MIDI_CONTROL);
  // The main thread gets the controller's raw value; turning it into a knob setting is left to
  // midi_knob_value.
  EXPECT_EQ(m.event.data2, 127);
  ASSERT_TRUE(next_message(m));
  EXPECT_EQ(m.event.kind, MIDI_PROGRAM);
  EXPECT_EQ(m.event.data1, 2);

  // The writer going is no device gone: the next writer is heard.
  close(fd);
  // With its last writer closed, a FIFO reports end of file to the reader. That must not be taken
  // for an unplugged device.
  EXPECT_FALSE(next_message(m, 0.3));
  const int again = open(first.c_str(), O_WRONLY);
  ASSERT_GE(again, 0);
  send(again, {0x80, 60, 0});
  ASSERT_TRUE(next_note(n));
  EXPECT_EQ(n.kind, NOTE_EVENT_OFF);
  close(again);

  // Plugged in later, pulled out: each within a scan.
  fifo("midiC2D0");
  ASSERT_TRUE(next_message(m));
  EXPECT_EQ(m.kind, MIDI_MESSAGE_FOUND);
  EXPECT_STREQ(m.name, "MIDIC2D0");
  // Removes only the name; the reader may still hold the FIFO open. So the loss has to be noticed
  // from the folder, not from a read.
  ASSERT_EQ(unlink(first.c_str()), 0);
  ASSERT_TRUE(next_message(m));
  EXPECT_EQ(m.kind, MIDI_MESSAGE_GONE);
  EXPECT_STREQ(m.name, "MIDIC1D0");
  // One removal gives one message, not one for each later scan.
  EXPECT_FALSE(next_message(m, 0.3));
}

TEST_F(MidiReaderFixture, ANamedPathIsOpenedWhenItAppears) {
  const std::string path = folder.path + "/keys.fifo";
  ASSERT_EQ(midi_input_start(nullptr, path.c_str(), notes, main), 0);
  MidiMessage m;
  // A missing path is no error at the start: the reader runs on quietly and keeps looking.
  EXPECT_FALSE(next_message(m, 0.3));
  fifo("keys.fifo");
  ASSERT_TRUE(next_message(m));
  EXPECT_EQ(m.kind, MIDI_MESSAGE_FOUND);
  EXPECT_STREQ(m.name, "KEYS.FIFO");
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  send(fd, {0xE0, 0x7F, 0x7F});
  NoteEvent n;
  ASSERT_TRUE(next_note(n));
  EXPECT_EQ(n.kind, NOTE_EVENT_BEND);
  // 0x7F + 0x7F * 128 = 16383, less 8192 gives 8191, the top of the range.
  EXPECT_EQ(n.bend, 8191);
  close(fd);
  midi_input_stop();
  // Stopped, it reads no more: a writer now finds no reader.
  EXPECT_LT(open(path.c_str(), O_WRONLY | O_NONBLOCK), 0);
}

}  // namespace
