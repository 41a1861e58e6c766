#pragma once

struct ControlState;

// MIDI in for the instrument: the reader on the kernel's MIDI folder and the port
// named with --midi, and what reaches the main thread each frame.
constexpr const char* MIDI_DEVICE_FOLDER = "/dev/snd";

// Starts the reader over `scan_folder` (the device folder, or a test's) and `explicit_path`
// (null for none); a reader that cannot start leaves the instrument without MIDI, said on stderr.
void midi_session_start(const char* scan_folder, const char* explicit_path);
void midi_session_stop();

// Once a frame: knob controllers set their knobs, program changes 0-7 call `recall`
// with slots 1-8, ports found and gone are shown.
void midi_session_frame(ControlState& controls, int (*recall)(ControlState&, int slot));
