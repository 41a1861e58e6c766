#pragma once
#include <cstdint>

#include "sources/palette.h"

struct StatusMessage {
  char text[64];
  uint32_t colour;
  float timer;
};

constexpr float STATUS_SECONDS = 0.9f;
// Red-orange says something went wrong (a failed load, a full card): long
// enough to read a whole line of it.
constexpr uint32_t STATUS_ALERT_COLOUR = PALETTE_ORANGE;
constexpr float STATUS_ALERT_SECONDS = 2.5f;

// Shown for STATUS_SECONDS, or STATUS_ALERT_SECONDS in STATUS_ALERT_COLOUR.
void show_status(StatusMessage& status, const char* text, uint32_t colour);
// For a message of that colour that reports no failure.
void show_status_for(StatusMessage& status, const char* text, uint32_t colour, float seconds);
