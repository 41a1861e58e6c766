#pragma once
#include <SDL.h>

#include <cstdint>

struct ControlState;

// One joystick button per logical button and one axis per stick axis
// (lx, ly, rx, ry) for a plain joystick SDL does not know as a controller.
struct JoyMap {
  int32_t button[14];
  int32_t axis[4];
};

constexpr int PAD_SLOTS = 8;
constexpr float STICK_DEAD_ZONE = 0.18f;
constexpr float STICK_RATE_PER_SECOND = 0.7f;  // full deflection sweeps a range in 1.43 s

// The open input devices: controller slot i holds the controller of device index i.
// `hat` is the plain joystick's last hat value.
struct InputDevices {
  SDL_GameController* pads[PAD_SLOTS];
  SDL_Joystick* joystick;
  int32_t hat;
};

// Start-up, before the devices are opened: adds the controller mappings of a text database
// such as gamecontrollerdb.txt (its first 1 MiB, and only a regular file). The number of
// mappings SDL took, or -1 when there is no such file.
int input_add_mappings(const char* path);

// Start-up: opens the controllers among the first eight devices and the first plain
// joystick; sets pad_present if anything was opened. `devices` starts empty.
void input_open_devices(ControlState& controls, InputDevices& devices);
void input_close_devices(InputDevices& devices);

// One event of the frame's queue.
void input_handle_event(ControlState& controls, InputDevices& devices, const JoyMap& map,
                        const SDL_Event& event);

// Per frame: stick deflections, and the four stick parameters while playing.
void input_update_sticks(ControlState& controls, float dt);
