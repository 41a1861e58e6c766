/*
 * Draws three overlays at fixed pixel coordinates: help, sample browser and presets. Each one
 * first calls draw_overlay_panel, whose opaque fill covers the picture below, then paints its rows
 * and a bottom line of hints or keys over it. State comes in as a const ControlState and nothing
 * is kept between frames, so cursor, scroll position and slots are read afresh on each call. At
 * scale 2 a character advances 12 pixels, the last 2 of them blank, and the alignment sums rest on
 * that.
 */
#include "display/overlays.h"

#include <cstdio>
#include <cstring>

#include "controls/control_state.h"
#include "sources/params.h"
#include "display/font.h"
#include "display/caps_and_titles.h"
#include "sources/bank_table.h"
#include "controls/sample_library.h"
#include "sources/palette.h"

// The order decides the page: indices 0-13 fill page 0 and 14-20 page 1, so a row inserted among
// the first fourteen pushes EXIT onto page 1. With fewer rows than HELP_ROW_COUNT the rest would
// hold null pointers. A hex escape swallows the hex digits after it: "\x02XABY" works because X is
// not one, whereas an A or B directly behind \x02 would become part of the escape.
const HelpRow HELP_ROWS[HELP_ROW_COUNT] = {
    {"\x01", "\x01", HELP_CAP, "PICK A KNOB"},
    {"\x02", "\x02", HELP_CAP, "TURN IT"},
    {"L1 R1", "Q W", HELP_CAP, "PREVIOUS / NEXT TAB"},
    {"A", "Z", HELP_CAP, "PLAY: GRAIN BURST, LOCK A NODE"},
    {"B", "X", HELP_CAP, "DRONE ON / OFF"},
    {"X", "C", HELP_CAP, "DICE: RANDOMIZE THIS TAB"},
    {"Y", "V", HELP_CAP, "NEXT SCENE"},
    {"L2", "E", HELP_CAP, "TAP FREEZE, HOLD MOMENTARY"},
    {"R2", "R", HELP_CAP, "SAMPLES: BANK + YOUR WAVS"},
    {"SEL", "BKSP", HELP_CAP, "NEXT VIEW"},
    {"START+R1", "ENTER+W", HELP_PLAIN, "RECORDING ON / OFF"},
    {"L-STICK", "J/L I/K", HELP_PLAIN, "TONE / REVERB"},
    {"R-STICK", "F/H T/G", HELP_PLAIN, "ECHO / SHIMMER"},
    {"START+SEL", "ESC", HELP_EXIT, "EXIT"},
    {"START+B", "F1-F8", HELP_PLAIN, "PRESETS (SAVE: SHIFT+F1-F8)"},
    {"START+X", "U", HELP_PLAIN, "UNDO DICE, SCENE, PRESET"},
    {"START+L1", "ENTER+Q", HELP_PLAIN, "NOTE MODE ON / OFF"},
    {"\x01\x02XABY", "1-8", HELP_PLAIN, "NOTES OF A MAJOR SCALE"},
    {"L1 R1", "9 0", HELP_CAP, "OCTAVE DOWN / UP"},
    {"START+Y", "ENTER+V", HELP_PLAIN, "PREVIOUS SCENE"},
    {"START+A", "B", HELP_PLAIN, "TAP TEMPO"},
};

namespace {

constexpr uint32_t FOLDER_COLOUR = PALETTE_BLUE;
// The bank's key labels and the help page spell out 0x71717A themselves, so a change here does not
// reach them.
constexpr uint32_t HINT_COLOUR = 0x71717A;

// Right-aligned so that it ends at x 600, as the bank's key labels.
void draw_right_aligned(Canvas& canvas, int y, const char* text) {
  // Bytes are counted, one per character cell: 18 of them start at 602 - 216 = 386, and the blank
  // 2 pixels of the last cell fall beyond x 600.
  const int n = static_cast<int>(strlen(text));
  canvas_text(canvas, n > 0 ? 602 - 12 * n : 600, y, text, 2, HINT_COLOUR, 0, 1.0f);
}

// k is the row on the screen and sets y; index is the place in the whole list and selects the
// content. index must not be negative, since the bank branch uses it directly as an array
// subscript.
void draw_browser_row(Canvas& canvas, const ControlState& controls, int index, int k,
                      int user_count, bool cursor) {
  const int y = 82 + 25 * k;
  if (cursor) {
    canvas_fill_rect(canvas, 28, 78 + 25 * k, 584, 22, 0xFFFFFF, 0.04f);
    canvas_fill_rect(canvas, 28, 78 + 25 * k, 3, 22, PALETTE_ORANGE, 1.0f);
  }
  char text[64];
  // The list opens either with the bank sounds or, inside a folder, with the way up. The two are
  // told apart only by whether the first user entry equals BANK_SOUND_COUNT.
  const int first_user = sample_library_first_user_entry(controls);
  const bool at_top = first_user == BANK_SOUND_COUNT;
  if (!at_top && index < first_user) {
    canvas_text(canvas, 40, y, "UP", 2, FOLDER_COLOUR, 0, 1.0f);
    canvas_text(canvas, 88, y, "..", 2, cursor ? 0xFFFFFF : 0xD8DAD3, 0, 1.0f);
    return;
  }
  if (at_top && index < BANK_SOUND_COUNT) {
    snprintf(text, sizeof text, "%02d %s", index + 1, BANK_NAMES[index]);
    canvas_text(canvas, 40, y, text, 2, cursor ? 0xFFFFFF : 0xD8DAD3, 0, 1.0f);
    const char* label = KEY_LABELS[index];
    const int n = static_cast<int>(strlen(label));
    canvas_text(canvas, n > 0 ? 602 - 12 * n : 600, y, label, 2, cursor ? PALETTE_ORANGE : 0x71717A, 0,
                1.0f);
    return;
  }
  // Both branches above return for an index below first_user, so user cannot be negative here; the
  // next test stops it at the clamped count before names is read.
  const int user = index - first_user;
  if (user >= user_count) return;
  const char* name = controls.browser.names[user];
  name_fold(text, 41, name);  // 40 characters
  // Asks about the unfolded name, because text holds only the folded and possibly shortened copy.
  const int folder = sample_entry_is_folder(name);
  canvas_text(canvas, 40, y, folder ? "DIR" : "WAV", 2, folder ? FOLDER_COLOUR : PALETTE_GREEN, 0, 1.0f);
  canvas_text(canvas, 88, y, text, 2, cursor ? 0xFFFFFF : 0xD8DAD3, 0, 1.0f);
}

void draw_help_key(Canvas& canvas, int x, int y, const char* key, int32_t style) {
  if (style == HELP_CAP) draw_key_cap(canvas, x, y, key, 0);
  else canvas_text(canvas, x, y, key, 2, style == HELP_EXIT ? PALETTE_ORANGE : 0xD4D4D8, 0, 1.0f);
}

// Must choose by style exactly as draw_help_key does, or the right-hand column no longer ends
// where the caller expects.
int help_key_width(const char* key, int32_t style) {
  return style == HELP_CAP ? key_cap_width(key) : text_width(text_length(key), 2, 0);
}

// The label position is not measured from the cap. A one-letter cap takes 26 pixels up to its
// label (32 to 58), the four-letter L1R1 takes 62 (224 to 286), so a new key needs its own
// label_x.
void draw_footer_key(Canvas& canvas, int x, const char* key, int label_x, const char* label) {
  draw_key_cap(canvas, x, 442, key, 0);
  canvas_text(canvas, label_x, 442, label, 2, 0xA8ACA9, 0, 1.0f);
}

}  // namespace

void draw_overlay_panel(Canvas& canvas, const char* title) {
  canvas_fill_rect(canvas, 16, 36, 608, 440, 0x0B0C0E, 1.0f);
  canvas_fill_rect(canvas, 16, 36, 608, 1, 0x26292C, 1.0f);
  canvas_fill_rect(canvas, 16, 475, 608, 1, 0x26292C, 1.0f);
  // The side lines start one row lower and stop one row earlier than the panel, because the top
  // and bottom lines already cover the corners.
  canvas_fill_rect(canvas, 16, 37, 1, 438, 0x26292C, 1.0f);
  canvas_fill_rect(canvas, 623, 37, 1, 438, 0x26292C, 1.0f);
  canvas_fill_rect(canvas, 32, 48, 14, 14, PALETTE_ORANGE, 1.0f);
  draw_split_title(canvas, 56, 48, title, 2, 2, 0xFFFFFF);
  canvas_fill_rect(canvas, 32, 70, 576, 1, 0x27272A, 1.0f);
}

void draw_help_overlay(Canvas& canvas, int page) {
  draw_overlay_panel(canvas, "CONTROLS");
  // An unknown page falls back to the first, which keeps the row index below from going negative.
  if (page < 0 || page >= HELP_PAGES) page = 0;
  char pages[16];
  snprintf(pages, sizeof pages, "\x01 %d/%d", page + 1, HELP_PAGES);
  canvas_text(canvas, 200, 48, pages, 2, 0x71717A, 0, 1.0f);
  canvas_text(canvas, 506, 48, "KEYBOARD", 2, 0x71717A, 0, 1.0f);
  const int first = page * HELP_ROWS_PER_PAGE;
  // Page 1 starts at row 14 and stops after 7 rows at the table's end. A full page puts its last
  // row at y 84 + 24 * 13 = 396, just above the hints at 420.
  for (int i = 0; i < HELP_ROWS_PER_PAGE && first + i < HELP_ROW_COUNT; ++i) {
    const HelpRow& row = HELP_ROWS[first + i];
    const int y = 84 + 24 * i;
    draw_help_key(canvas, 32, y, row.key, row.style);
    // The keyboard's keys end at x 600, like the shortcuts of a menu.
    draw_help_key(canvas, 600 - help_key_width(row.keys, row.style), y, row.keys, row.style);
    canvas_text(canvas, 176, y, row.description, 2, 0xD8DAD3, 0, 1.0f);
  }
  if (page == 0) {
    // Pads without sticks reach the stick parameters there.
    canvas_text(canvas, 32, 420, "5TH TAB MIX: TONE, REVERB, ECHO, SHIMMER", 2, 0x71717A, 0, 1.0f);
    canvas_text(canvas, 32, 444, "LOCK: PRESS A WHEN THE NEEDLE CROSSES A NODE", 2, 0x71717A, 0,
                1.0f);
  } else {
    canvas_text(canvas, 32, 420, "NOTE MODE 1-8: LEFT DOWN RIGHT UP X A B Y", 2, 0x71717A, 0, 1.0f);
    canvas_text(canvas, 32, 444, "TAPS SET THE PULSE TEMPO; MIDI CLOCK WINS", 2, 0x71717A, 0,
                1.0f);
  }
}

void draw_sample_browser(Canvas& canvas, const ControlState& controls) {
  draw_overlay_panel(canvas, "SAMPLES");

  // The count is clamped before use because it bounds the reads of names and enters the scroll
  // bar's division.
  int user_count = controls.browser.count;
  if (user_count < 0) user_count = 0;
  if (user_count > MAX_USER_WAVS) user_count = MAX_USER_WAVS;
  const int entries = sample_library_first_user_entry(controls) + user_count;
  const int top = controls.browser.top;

  // Which folder below samples/ is shown, its end kept when it is long.
  if (controls.browser.folder[0]) {
    // Two bytes more than a path: one for the leading slash and one of reserve, with the
    // terminator counted in the capacity or not.
    char where[SAMPLE_PATH_CAPACITY + 2];
    snprintf(where, sizeof where, "/%s", controls.browser.folder);
    const size_t n = strlen(where);
    // Cutting drops the slash and the front of the path; 36 characters start at x 170, to the
    // right of the title.
    draw_right_aligned(canvas, 48, n > 36 ? where + n - 36 : where);
  }

  for (int k = 0; k < BROWSER_ROWS; ++k) {
    const int index = top + k;
    if (index >= entries) break;
    // A negative top leaves its first rows blank instead of shifting the list, so each row keeps
    // its place on the screen.
    if (index < 0) continue;
    draw_browser_row(canvas, controls, index, k, user_count, index == controls.browser.cursor);
  }

  // A window position out of its range would push the thumb off its track; a
  // folder's list shorter than the window fills it.
  const int positions = entries > BROWSER_ROWS ? entries - BROWSER_ROWS : 1;
  int thumb_top = top < 0 ? 0 : top;
  if (thumb_top > positions) thumb_top = positions;
  // 4225 is 13 * 325, so the thumb covers 13 / entries of the track. A scrolling list of 65
  // entries gets 65 pixels.
  const int h = entries > BROWSER_ROWS ? 4225 / entries : 325;
  // Only the free part of the track is divided among the positions, so at the last one y + h is 78
  // + 325, the track's end. With a full-height thumb the free part is 0 and y stays at 78.
  const int y = 78 + (325 - h) * thumb_top / positions;
  canvas_fill_rect(canvas, 614, 78, 3, 325, 0x27272A, 1.0f);
  canvas_fill_rect(canvas, 614, y, 3, h, PALETTE_ORANGE, 1.0f);

  draw_footer_key(canvas, 32, "A", 58, "LOAD");
  draw_footer_key(canvas, 122, "B", 148, "CLOSE");
  draw_footer_key(canvas, 224, "L1R1", 286, "PAGE");
  if (user_count == 0) canvas_text(canvas, 394, 442, "+ WAVS IN SAMPLES/", 2, HINT_COLOUR, 0, 1.0f);
  if (controls.browser.found > user_count) {
    char shown[40];
    // Two ints of at most 11 characters and 10 fixed ones need 33 bytes with the terminator, so 40
    // suffice.
    snprintf(shown, sizeof shown, "%d OF %d SHOWN", user_count, controls.browser.found);
    draw_right_aligned(canvas, 442, shown);
  }
}

void draw_presets_overlay(Canvas& canvas, const ControlState& controls) {
  draw_overlay_panel(canvas, "PRESETS");
  for (int k = 0; k < PRESET_SLOTS; ++k) {
    const PresetSlot& slot = controls.presets.slots[k];
    const bool cursor = k == controls.presets.cursor;
    const int y = 82 + PRESET_ROW_STEP * k;
    if (cursor) {
      canvas_fill_rect(canvas, 28, y - 4, 584, 22, 0xFFFFFF, 0.04f);
      canvas_fill_rect(canvas, 28, y - 4, 3, 22, PALETTE_ORANGE, 1.0f);
    }
    // Adding k to '1' gives a digit only up to k = 8; more than nine slots would need a wider
    // number.
    const char number[2] = {static_cast<char>('1' + k), '\0'};
    canvas_text(canvas, 40, y, number, 2, cursor ? PALETTE_ORANGE : HINT_COLOUR, 0, 1.0f);
    // An unused slot leaves the loop here, so its scene and sound are never looked at.
    if (!slot.used) {
      canvas_text(canvas, 72, y, "EMPTY", 2, HINT_COLOUR, 0, 1.0f);
      continue;
    }
    // A scene outside the table draws as an empty name instead of reading past SCENE_NAMES. Seven
    // characters fit between x 72 and the sound at 160.
    const char* scene = slot.scene >= 0 && slot.scene < SCENE_COUNT ? SCENE_NAMES[slot.scene] : "";
    canvas_text(canvas, 72, y, scene, 2, FOLDER_COLOUR, 0, 1.0f);
    char sound[PRESET_SOUND_CAPACITY];
    name_fold(sound, 37, slot.sound);  // 36 characters, to x 592
    canvas_text(canvas, 160, y, sound, 2, cursor ? 0xFFFFFF : 0xD8DAD3, 0, 1.0f);
  }
  draw_footer_key(canvas, 32, "A", 58, "RECALL");
  draw_footer_key(canvas, 146, "X", 172, "SAVE");
  draw_footer_key(canvas, 240, "B", 266, "CLOSE");
  draw_right_aligned(canvas, 442, "F1-F8, SHIFT SAVES");
}
