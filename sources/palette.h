#pragma once
#include <cstdint>

// The system's accent colours, named once for the screen and the status messages; at the
// bottom of the layers, so every folder may use them. Tables copied from the system's own
// (the parameters, the orbit's start nodes) keep their written values.
constexpr uint32_t PALETTE_ORANGE = 0xE05A2B;  // accent; a status message in it reports a failure
constexpr uint32_t PALETTE_BLUE = 0x3B7DD8;    // accent
constexpr uint32_t PALETTE_GREEN = 0x2DA866;
