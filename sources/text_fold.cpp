#include "sources/text_fold.h"

#include <cstring>

namespace {

// Base letters of U+00C0 ... U+017F, one per code point; '*' marks the letters
// that take two (EXPANSIONS), '?' the two signs among them.
constexpr char LATIN_BASES[] =
    "AAAAAA*CEEEEIIII" "DNOOOOO?OUUUUY**" "aaaaaa*ceeeeiiii" "dnooooo?ouuuuy*y"  // U+00C0
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi**JjKkk"                    // U+0100
    "LlLlLlLlLlNnNnNnnNnOoOoOo**RrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";     // U+0139
constexpr int LATIN_FIRST = 0xC0;
constexpr int LATIN_LAST = 0x17F;
static_assert(sizeof LATIN_BASES - 1 == LATIN_LAST - LATIN_FIRST + 1);

struct Expansion { int code; const char* text; };
constexpr Expansion EXPANSIONS[] = {
    {0xC6, "AE"}, {0xDE, "TH"}, {0xDF, "ss"}, {0xE6, "ae"}, {0xFE, "th"},
    {0x132, "IJ"}, {0x133, "ij"}, {0x152, "OE"}, {0x153, "oe"},
};

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at p (overlong forms, surrogates
// and values past U+10FFFF are not), with its code point; 0 if there is none.
int utf8_sequence(const unsigned char* p, int* code) {
  const unsigned char b = p[0];
  int length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (p[1] < low || p[1] > high) return 0;
  int value = b & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if (!continuation(p[i])) return 0;  // also stops at the terminator
    value = (value << 6) | (p[i] & 0x3F);
  }
  *code = value;
  return length;
}

// What one code point past ASCII draws as.
const char* fold_code(int code, char* single) {
  if (code == 0xA0) return " ";  // no-break space
  if (code < LATIN_FIRST || code > LATIN_LAST) return "?";
  const char base = LATIN_BASES[code - LATIN_FIRST];
  if (base == '*') {
    for (const Expansion& e : EXPANSIONS)
      if (e.code == code) return e.text;
    return "?";
  }
  single[0] = base;
  single[1] = '\0';
  return single;
}

}  // namespace

int text_fold(char* out, int capacity, const char* text) {
  if (!out || capacity <= 0) return 0;
  int n = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  while (*p) {
    char single[2];
    const char* piece;
    if (*p < 0x80) {
      single[0] = static_cast<char>(*p);
      single[1] = '\0';
      piece = single;
      p += 1;
    } else {
      int code = 0;
      const int length = utf8_sequence(p, &code);
      piece = length ? fold_code(code, single) : "?";
      p += length ? length : 1;
    }
    const int piece_length = static_cast<int>(strlen(piece));
    if (n + piece_length > capacity - 1) break;  // no half of a two-letter base
    memcpy(out + n, piece, static_cast<size_t>(piece_length));
    n += piece_length;
  }
  out[n] = '\0';
  return n;
}

int name_fold(char* out, int capacity, const char* name) {
  const int n = text_fold(out, capacity, name);
  if (n == 0 || strspn(out, " ") != static_cast<size_t>(n)) return n;
  return text_fold(out, capacity, NAME_PLACEHOLDER);
}
