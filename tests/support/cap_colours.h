#pragma once
// Pixels of a key cap and a split title as they land on opaque black.
#include <cstdint>

inline constexpr uint32_t BLACK = 0xFF000000u;
inline constexpr uint32_t CAP = 0xFFD8DAD3u;
inline constexpr uint32_t CAP_SHADOW = 0xFF5B5E5Cu;
inline constexpr uint32_t PRESSED = 0xFFE05A2Bu;
// A 0.55 fringe (weight 140) over black: orange 0xE05A2B and blue 0x3B7DD8.
inline constexpr uint32_t ORANGE_FRINGE = 0xFF7A3117u;
inline constexpr uint32_t BLUE_FRINGE = 0xFF204476u;
