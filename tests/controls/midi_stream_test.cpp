/*
 * Feeds raw MIDI bytes one at a time to midi_parse_byte and compares the finished events with a
 * table. parse() keeps one parser for a whole row, so running status, sysex skipping and half-read
 * messages carry from byte to byte, and describe() turns each event into short text for the
 * comparison.
 */
#include "controls/midi_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Events written as short words, so a row of the table reads like the stream it stands for.
std::string describe(const MidiEvent& e) {
  // Indexed by the event kind, so this order must follow the MIDI_ constants.
  const char* names[] = {"off", "on", "cc", "pc", "bend", "clock", "start", "continue", "stop"};
  std::string s = names[e.kind];
  // The tests with <= lean on the same order: kinds up to bend have a channel, up to program a
  // first data byte, up to control a second one. A kind inserted in between would print the wrong
  // fields.
  if (e.kind <= MIDI_PITCH_BEND) s += " c" + std::to_string(e.channel);
  if (e.kind <= MIDI_PROGRAM) s += " " + std::to_string(e.data1);
  if (e.kind <= MIDI_CONTROL) s += " " + std::to_string(e.data2);
  if (e.kind == MIDI_PITCH_BEND) s += " " + std::to_string(e.bend);
  return s;
}

std::vector<std::string> parse(const std::vector<int>& bytes) {
  MidiParser parser;
  // A fresh start for each row keeps one row's running status out of the next.
  midi_parser_reset(parser);
  std::vector<std::string> out;
  for (int b : bytes) {
    // Zeroed for every byte, so nothing from an earlier event can show up in a later one.
    MidiEvent e{};
    if (midi_parse_byte(parser, static_cast<uint8_t>(b), e)) out.push_back(describe(e));
  }
  return out;
}

struct StreamCase {
  const char* name;
  std::vector<int> bytes;
  std::vector<std::string> events;
};

TEST(MidiStream, CutsTheStreamIntoTheMessagesPlayed) {
  const StreamCase cases[] = {
      {"note on and off", {0x90, 60, 100, 0x80, 60, 64}, {"on c0 60 100", "off c0 60 64"}},
      {"every channel", {0x9F, 61, 1, 0x83, 62, 0}, {"on c15 61 1", "off c3 62 0"}},
      {"velocity 0 is a release", {0x95, 60, 0}, {"off c5 60 0"}},
      {"running status", {0x90, 60, 100, 62, 90, 64, 0}, {"on c0 60 100", "on c0 62 90", "off c0 64 0"}},
      {"controller and program", {0xB0, 64, 127, 0xC2, 5, 7}, {"cc c0 64 127", "pc c2 5", "pc c2 7"}},
      {"bend centre, ends", {0xE0, 0, 64, 0xE1, 0, 0, 0xE1, 127, 127},
       {"bend c0 0", "bend c1 -8192", "bend c1 8191"}},
      {"clock inside a note", {0x90, 0xF8, 60, 0xF8, 100}, {"clock", "clock", "on c0 60 100"}},
      {"start continue stop", {0xFA, 0xFB, 0xFC}, {"start", "continue", "stop"}},
      {"sensing and reset pass", {0xFE, 0x90, 60, 0xFE, 100, 0xFF}, {"on c0 60 100"}},
      {"sysex skipped", {0xF0, 0x7E, 0x01, 0x02, 0xF7, 0x90, 60, 1}, {"on c0 60 1"}},
      {"a status ends sysex", {0xF0, 0x7E, 0x90, 60, 1}, {"on c0 60 1"}},
      {"clock inside sysex", {0xF0, 1, 0xF8, 2, 0xF7}, {"clock"}},
      {"sysex ends running status", {0x90, 60, 1, 0xF0, 1, 0xF7, 61, 1}, {"on c0 60 1"}},
      {"status cuts a message short", {0x90, 60, 0x80, 61, 0}, {"off c0 61 0"}},
      {"data with no status", {60, 100, 0x90, 62, 5}, {"on c0 62 5"}},
      {"song position skipped", {0xF2, 0x10, 0x20, 61, 0x90, 61, 2}, {"on c0 61 2"}},
      {"time code quarter skipped", {0x90, 60, 1, 0xF1, 0x33, 60, 1}, {"on c0 60 1"}},
      {"pressure read, not played", {0xD0, 40, 0xA0, 60, 40, 0x90, 60, 3}, {"on c0 60 3"}},
      {"pressure keeps running status", {0xD0, 40, 41, 0xB0, 1, 2, 3, 4}, {"cc c0 1 2", "cc c0 3 4"}},
  };
  // Whole lists are compared: an extra event fails a row just as a missing one does.
  for (const StreamCase& c : cases) EXPECT_EQ(parse(c.bytes), c.events) << c.name;
}

}  // namespace
