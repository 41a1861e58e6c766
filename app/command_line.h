#pragma once

// What the first argument asks for. Only the first is looked at, as for --dir.
enum CommandLineAction { COMMAND_RUN = 0, COMMAND_HELP, COMMAND_VERSION, COMMAND_RUN_UNKNOWN };

CommandLineAction command_line_action(int argc, char** argv);

extern const char* const COMMAND_LINE_USAGE;
extern const char* const COMMAND_LINE_VERSION;
