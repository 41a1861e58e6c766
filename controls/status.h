/*
 * Holds a single timed message; showing another overwrites it.
 */
#pragma once
#include <cstdint>

struct StatusMessage {
  char text[64];
  uint32_t colour;
  float timer;
};

constexpr float STATUS_SECONDS = 0.9f;

void show_status(StatusMessage& status, const char* text, uint32_t colour);
