#pragma once

#include <cstdint>

// The xorshift step as the rules define it, written out apart from the
// engine's copy, so tests can predict and count draws on their own.
inline uint32_t xorshift_value(uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// Steps `state` in place and returns the new value.
inline uint32_t xorshift_step(uint32_t& state) {
  state = xorshift_value(state);
  return state;
}
