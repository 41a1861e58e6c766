#pragma once

// Names from outside (files in the samples folder) and what the screens draw
// for them, one character drawn per character named.
struct FoldedName {
  const char* what;
  const char* name;
  const char* drawn;
};

inline constexpr FoldedName FOLDED_NAMES[] = {
    {"e acute", "caf\xC3\xA9", "cafe"},
    {"ring and umlaut", "\xC3\x85NGSTR\xC3\x96M", "ANGSTROM"},
    {"sharp s, c cedilla, n tilde, o slash", "Stra\xC3\x9F" "e \xC3\xA7\xC3\xB1\xC3\x98", "Strasse cnO"},
    {"Latin Extended-A", "\xC5\x81\xC3\xB3" "d\xC5\xBA \xC5\x92", "Lodz OE"},
    {"a CJK character", "\xE9\x9F\xB3" "1", "?1"},
    {"a four-byte character", "\xF0\x9F\x8E\xB5!", "?!"},
    {"invalid bytes", "a\xFF\xFE" "b", "a??b"},
    {"a lone continuation byte", "x\x80y", "x?y"},
    {"a sequence cut short", "\xE9\x9F" "z", "??z"},
    {"an overlong form", "\xC0\xAF", "??"},
    {"spaces only", "   ", "(BLANK)"},
    {"a no-break space only", "\xC2\xA0", "(BLANK)"},
    {"ASCII as it is", "take-1 (b)", "take-1 (b)"},
};
