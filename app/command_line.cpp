/*
 * Sorts the arguments into an action and looks up option values. Nothing is stored, so each call
 * walks argv afresh. Help and version count only as the first argument; otherwise the words are
 * read in steps of two, an option and then its value. Index 0 holds the program's name, which
 * leaves 0 free to mean that no unknown argument was found.
 */
#include "app/command_line.h"

#include <cstring>

#include "app/version.h"

const char* const COMMAND_LINE_USAGE =
    "usage: r5vk2 [--dir DIR] [--midi PATH]\n"
    "       r5vk2 --help | --version\n"
    "\n"
    "R5-VK2, a granular synthesizer played with a game controller or the keyboard.\n"
    "  --dir DIR   keep the bank, state.cfg, r5vk2.cfg and samples/ in DIR\n"
    "              (default: the program's folder, or $XDG_DATA_HOME/r5vk2\n"
    "              when that folder is not writable)\n"
    "  --midi PATH read MIDI from PATH (a raw MIDI device or a FIFO) besides\n"
    "              the USB MIDI devices found in /dev/snd\n"
    "  --help      print this and exit\n"
    "  --version   print the version and exit\n"
    "Keys: z x c v = A B X Y, q w = L1 R1, e r = L2 R2, Return = START,\n"
    "Backspace = SELECT, arrows = pad; Escape or START+SELECT quits.\n";

const char* const COMMAND_LINE_VERSION = "r5vk2 " R5VK2_VERSION "\n";

namespace {
bool takes_value(const char* word) { return strcmp(word, "--dir") == 0 || strcmp(word, "--midi") == 0; }
}  // namespace

CommandLineAction command_line_action(int argc, char** argv) {
  if (argc < 2 || !argv[1]) return COMMAND_RUN;
  const char* first = argv[1];
  if (strcmp(first, "--help") == 0 || strcmp(first, "-h") == 0) return COMMAND_HELP;
  if (strcmp(first, "--version") == 0) return COMMAND_VERSION;
  return command_line_unknown(argc, argv) ? COMMAND_RUN_UNKNOWN : COMMAND_RUN;
}

int command_line_unknown(int argc, char** argv) {
  // Each option once: a second --dir would leave the player unsure which folder is used.
  bool seen_dir = false, seen_midi = false;
  for (int i = 1; i < argc; i += 2) {
    if (!argv[i] || !takes_value(argv[i])) return i;
    if (i + 1 >= argc || !argv[i + 1]) return 0;  // an option left without a value is not used
    bool& seen = strcmp(argv[i], "--dir") == 0 ? seen_dir : seen_midi;
    // For `--dir a --dir b` the second --dir is at i = 3, so 3 is returned, while
    // command_line_value still yields a.
    if (seen) return i;
    seen = true;
  }
  return 0;
}

const char* command_line_value(int argc, char** argv, const char* option) {
  for (int i = 1; i + 1 < argc; i += 2) {
    // A word that is no option ends the walk: in `--dir a x --midi p` the --midi pair is not
    // reached and null comes back.
    if (!argv[i] || !argv[i + 1] || !takes_value(argv[i])) return nullptr;
    if (strcmp(argv[i], option) == 0) return argv[i + 1];
  }
  return nullptr;
}
