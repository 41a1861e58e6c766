#pragma once

// What the arguments ask for: --help or --version as the first; otherwise --dir DIR and
// --midi PATH in either order. Anything else is reported and the program runs all the same.
enum CommandLineAction { COMMAND_RUN = 0, COMMAND_HELP, COMMAND_VERSION, COMMAND_RUN_UNKNOWN };

CommandLineAction command_line_action(int argc, char** argv);

// The value after `option` (--dir, --midi) among the leading option pairs, or null.
const char* command_line_value(int argc, char** argv, const char* option);

// The index of the first argument that is no known option pair, or 0 when all are.
int command_line_unknown(int argc, char** argv);

extern const char* const COMMAND_LINE_USAGE;
extern const char* const COMMAND_LINE_VERSION;
