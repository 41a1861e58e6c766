/*
 * Copies a message with its colour and time into the status, cutting it at 63 characters and
 * taking null as empty; show_status only picks the time.
 */
#include "controls/status.h"

#include <cstring>

void show_status_for(StatusMessage& status, const char* text, uint32_t colour, float seconds) {
  size_t n = text ? strnlen(text, sizeof status.text - 1) : 0;
  if (n) memcpy(status.text, text, n);
  status.text[n] = '\0';
  status.colour = colour;
  status.timer = seconds;
}

void show_status(StatusMessage& status, const char* text, uint32_t colour) {
  show_status_for(status, text, colour,
                  colour == STATUS_ALERT_COLOUR ? STATUS_ALERT_SECONDS : STATUS_SECONDS);
}
