#pragma once

// A text as the display's font can draw it, for names that come from outside: ASCII
// bytes as they are, a Latin letter with an accent as its base letter (an A
// with a ring as A, a sharp s as ss), and any other character, a whole UTF-8
// sequence, or a byte that starts none as one '?' each. So a name's drawn
// width follows its characters, not its bytes. Writes at most capacity - 1
// bytes and a terminator; returns the length written.
int text_fold(char* out, int capacity, const char* text);
// As text_fold, and a name of blanks only, which would show nothing, becomes
// NAME_PLACEHOLDER.
int name_fold(char* out, int capacity, const char* name);
constexpr const char* NAME_PLACEHOLDER = "(BLANK)";
