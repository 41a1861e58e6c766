/*
 * Tests nest these builders: event bytes go into smf_track, and smf_join lays a header and its
 * tracks end to end. Nothing checks the arguments, so the header's track count has to match the
 * joined chunks by the caller's care.
 */
#pragma once
// Standard MIDI Files built byte by byte for the tests, from the format's own rules.
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

using SmfBytes = std::vector<uint8_t>;

inline void smf_put_be(SmfBytes& b, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void smf_put_vlq(SmfBytes& b, uint32_t value) {
  // Seven bits a group, so five hold any 32-bit value. Groups are taken low end first and sent in
  // reverse, each but the last with 0x80 set: 480 gives 0x60, 0x03 and is sent as 83 60. Zero
  // still sends one byte.
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = value & 0x7F;
    value >>= 7;
  } while (value);
  while (n-- > 0) b.push_back(static_cast<uint8_t>(groups[n] | (n ? 0x80 : 0)));
}

inline SmfBytes smf_header(int format, int tracks, int division) {
  SmfBytes b = {'M', 'T', 'h', 'd'};
  smf_put_be(b, 6, 4);
  smf_put_be(b, format, 2);
  smf_put_be(b, tracks, 2);
  smf_put_be(b, division, 2);
  return b;
}

// A track from (delta, bytes) pairs; the end-of-track event follows after `tail` ticks.
inline SmfBytes smf_track(const std::vector<std::pair<uint32_t, SmfBytes>>& events, uint32_t tail = 0) {
  SmfBytes body;
  for (const auto& [delta, bytes] : events) {
    smf_put_vlq(body, delta);
    body.insert(body.end(), bytes.begin(), bytes.end());
  }
  smf_put_vlq(body, tail);
  body.insert(body.end(), {0xFF, 0x2F, 0x00});
  SmfBytes b = {'M', 'T', 'r', 'k'};
  // The length covers the end-of-track event too, so the body has to be complete first.
  smf_put_be(b, static_cast<uint32_t>(body.size()), 4);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

inline SmfBytes smf_join(std::initializer_list<SmfBytes> parts) {
  SmfBytes b;
  for (const SmfBytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

inline SmfBytes smf_tempo(uint32_t us) {
  // Only the low 24 bits are kept: 500000 becomes 07 A1 20.
  return {0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)};
}
