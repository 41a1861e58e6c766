/*
 * Copies at most 63 characters, treating null as empty text, and restarts the message's timer.
 */
#include "controls/status.h"

#include <cstring>

void show_status(StatusMessage& status, const char* text, uint32_t colour) {
  size_t n = text ? strnlen(text, sizeof status.text - 1) : 0;
  if (n) memcpy(status.text, text, n);
  status.text[n] = '\0';
  status.colour = colour;
  status.timer = STATUS_SECONDS;
}
