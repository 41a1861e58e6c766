#include "display/font.h"

#include <cstring>

#include "display/canvas.h"

namespace {

constexpr int GLYPH_COUNT = 72;
constexpr int GLYPH_ROWS = 7;
constexpr int GLYPH_COLS = 5;
constexpr int GLYPH_QUESTION = 31;

// Rows top to bottom, columns left to right; only '#' is lit.
const char* const GLYPH_PATTERNS[GLYPH_COUNT][GLYPH_ROWS] = {
    {".....", ".....", ".....", ".....", ".....", ".....", "....."},  // 0 0x20 space
    {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."},  // 1 0x21 !
    {".#.#.", ".#.#.", ".....", ".....", ".....", ".....", "....."},  // 2 0x22 double quote
    {".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#."},  // 3 0x23 number sign
    {"..#..", ".####", "#.#..", ".###.", "..#.#", "####.", "..#.."},  // 4 0x24 $
    {"##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##"},  // 5 0x25 %
    {".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#"},  // 6 0x26 &
    {"..#..", "..#..", ".....", ".....", ".....", ".....", "....."},  // 7 0x27 apostrophe
    {"...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."},  // 8 0x28 (
    {".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."},  // 9 0x29 )
    {".....", "..#..", "#.#.#", ".###.", "#.#.#", "..#..", "....."},  // 10 0x2A asterisk
    {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."},  // 11 0x2B +
    {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."},  // 12 0x2C ,
    {".....", ".....", ".....", "#####", ".....", ".....", "....."},  // 13 0x2D -
    {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."},  // 14 0x2E .
    {".....", "....#", "...#.", "..#..", ".#...", "#....", "....."},  // 15 0x2F /
    {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."},  // 16 0x30 0
    {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."},  // 17 0x31 1
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"},  // 18 0x32 2
    {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."},  // 19 0x33 3
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},  // 20 0x34 4
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},  // 21 0x35 5
    {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."},  // 22 0x36 6
    {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."},  // 23 0x37 7
    {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."},  // 24 0x38 8
    {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."},  // 25 0x39 9
    {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."},  // 26 0x3A :
    {".....", ".##..", ".##..", ".....", ".##..", "..#..", ".#..."},  // 27 0x3B ;
    {"...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#."},  // 28 0x3C less-than
    {".....", ".....", "#####", ".....", "#####", ".....", "....."},  // 29 0x3D =
    {".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..."},  // 30 0x3E greater-than
    {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."},  // 31 0x3F ?
    {".###.", "#...#", "....#", ".##.#", "#.#.#", "#.#.#", ".###."},  // 32 0x40 at sign
    {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // 33 0x41 A (also a)
    {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."},  // 34 0x42 B (also b)
    {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."},  // 35 0x43 C (also c)
    {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."},  // 36 0x44 D (also d)
    {"#####", "#....", "#....", "####.", "#....", "#....", "#####"},  // 37 0x45 E (also e)
    {"#####", "#....", "#....", "####.", "#....", "#....", "#...."},  // 38 0x46 F (also f)
    {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"},  // 39 0x47 G (also g)
    {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // 40 0x48 H (also h)
    {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."},  // 41 0x49 I (also i)
    {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."},  // 42 0x4A J (also j)
    {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"},  // 43 0x4B K (also k)
    {"#....", "#....", "#....", "#....", "#....", "#....", "#####"},  // 44 0x4C L (also l)
    {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"},  // 45 0x4D M (also m)
    {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"},  // 46 0x4E N (also n)
    {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // 47 0x4F O (also o)
    {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."},  // 48 0x50 P (also p)
    {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"},  // 49 0x51 Q (also q)
    {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"},  // 50 0x52 R (also r)
    {".####", "#....", "#....", ".###.", "....#", "....#", "####."},  // 51 0x53 S (also s)
    {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."},  // 52 0x54 T (also t)
    {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // 53 0x55 U (also u)
    {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."},  // 54 0x56 V (also v)
    {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."},  // 55 0x57 W (also w)
    {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"},  // 56 0x58 X (also x)
    {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."},  // 57 0x59 Y (also y)
    {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"},  // 58 0x5A Z (also z)
    {".###.", ".#...", ".#...", ".#...", ".#...", ".#...", ".###."},  // 59 0x5B [
    {".....", "#....", ".#...", "..#..", "...#.", "....#", "....."},  // 60 0x5C backslash
    {".###.", "...#.", "...#.", "...#.", "...#.", "...#.", ".###."},  // 61 0x5D ]
    {"..#..", ".#.#.", "#...#", ".....", ".....", ".....", "....."},  // 62 0x5E ^
    {".....", ".....", ".....", ".....", ".....", ".....", "#####"},  // 63 0x5F underscore
    {".....", ".....", ".....", "..#..", ".....", ".....", "....."},  // 64 0x60 backquote
    {"#....", "##...", "###..", "####.", "###..", "##...", "#...."},  // 65 0x7B left brace
    {"..#..", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."},  // 66 0x7C vertical bar
    {".....", "#####", "#####", "#####", "#####", "#####", "....."},  // 67 0x7D right brace
    {".....", ".....", ".#...", "#.#.#", "...#.", ".....", "....."},  // 68 0x7E tilde
    {".##..", "#..#.", "#..#.", ".##..", ".....", ".....", "....."},  // 69 0x7F DEL
    {".....", ".....", ".#.#.", "#####", ".#.#.", ".....", "....."},  // 70 0x01 control 1
    {"..#..", ".###.", "..#..", "..#..", "..#..", ".###.", "..#.."},  // 71 0x02 control 2
};

// Each byte one row, bit 4 the leftmost column.
struct GlyphTable {
  uint8_t rows[GLYPH_COUNT][GLYPH_ROWS];
};

GlyphTable glyph_table;
bool glyph_table_built = false;

void glyph_table_build() {
  for (int g = 0; g < GLYPH_COUNT; ++g)
    for (int r = 0; r < GLYPH_ROWS; ++r) {
      uint8_t mask = 0;
      const char* pattern = GLYPH_PATTERNS[g][r];
      for (int c = 0; c < GLYPH_COLS; ++c)
        if (pattern[c] == '#') mask = static_cast<uint8_t>(mask | (1u << (4 - c)));
      glyph_table.rows[g][r] = mask;
    }
  glyph_table_built = true;
}

int glyph_index(unsigned char b) {
  if (b >= 0x61 && b <= 0x7A) b = static_cast<unsigned char>(b - 32);
  if (b >= 0x20 && b <= 0x5F) return b - 32;
  switch (b) {
    case 0x60: return 64;
    case 0x7B: return 65;
    case 0x7C: return 66;
    case 0x7D: return 67;
    case 0x7E: return 68;
    case 0x7F: return 69;
    case 0x01: return 70;
    case 0x02: return 71;
    default: return GLYPH_QUESTION;
  }
}

}  // namespace

void canvas_text(Canvas& canvas, int32_t x, int32_t y, const char* text, int32_t scale,
                 uint32_t colour, int32_t spacing, float alpha) {
  if (!glyph_table_built) glyph_table_build();
  if (text == nullptr) return;
  const int32_t advance = 6 * scale + spacing;
  int32_t cx = x;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    // Once past the right edge nothing more can show, and a long string
    // must not carry the position into overflow.
    if (cx >= canvas.width && advance > 0) break;
    canvas_glyph(canvas, cx, y, glyph_table.rows[glyph_index(*p)], scale, colour, alpha);
    cx += advance;
  }
}

int32_t text_width(int32_t n, int32_t scale, int32_t spacing) {
  if (n <= 0) return 0;
  return n * (6 * scale + spacing) - (scale + spacing);
}

int text_length(const char* text) { return text ? static_cast<int>(strlen(text)) : 0; }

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
