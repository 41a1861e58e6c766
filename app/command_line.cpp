/*
 * Turns the first program argument into an action and holds the texts for help and version. The
 * caller prints those and exits; an unknown argument only earns a warning there, and the program
 * still starts.
 */
#include "app/command_line.h"

#include <cstring>

#include "app/version.h"

const char* const COMMAND_LINE_USAGE =
    "usage: r5vk2 [--dir DIR]\n"
    "       r5vk2 --help | --version\n"
    "\n"
    "R5-VK2, a granular synthesizer played with a game controller or the keyboard.\n"
    "  --dir DIR   keep the bank, state.cfg, r5vk2.cfg and samples/ in DIR\n"
    "              (default: the program's folder, or $XDG_DATA_HOME/r5vk2\n"
    "              when that folder is not writable)\n"
    "  --help      print this and exit\n"
    "  --version   print the version and exit\n"
    "Keys: z x c v = A B X Y, q w = L1 R1, e r = L2 R2, Return = START,\n"
    "Backspace = SELECT, arrows = pad; Escape or START+SELECT quits.\n";

// Adjacent literals are joined at compile time, so R5VK2_VERSION has to be a string literal.
const char* const COMMAND_LINE_VERSION = "r5vk2 " R5VK2_VERSION "\n";

CommandLineAction command_line_action(int argc, char** argv) {
  if (argc < 2 || !argv[1]) return COMMAND_RUN;
  const char* first = argv[1];
  if (strcmp(first, "--help") == 0 || strcmp(first, "-h") == 0) return COMMAND_HELP;
  if (strcmp(first, "--version") == 0) return COMMAND_VERSION;
  // The folder is left to choose_data_dir, which reads argv[2] only when argc is at least 3.
  if (strcmp(first, "--dir") == 0) return COMMAND_RUN;
  return COMMAND_RUN_UNKNOWN;
}
