/*
 * Turns SDL events from the keyboard, game controllers and one plain joystick into two kinds of
 * input: logical button presses and releases, passed to handle_button, and stick positions, stored
 * in controls.input.stick. Events only record where a stick stands; input_update_sticks reads
 * those positions once per frame and moves the parameters by elapsed time, so a stick held still
 * keeps moving its parameter. Mappings go in before input_open_devices runs, because
 * SDL_IsGameController decides there which devices are opened as controllers. InputDevices carries
 * the open handles and the last hat value between events.
 */
#include "controls/input.h"

#include <cstdlib>

#include "controls/control_state.h"
#include "controls/presets.h"
#include "controls/buttons.h"
#include "controls/undo.h"
#include "controls/played_notes.h"
#include "sources/regular_file.h"

namespace {
constexpr size_t MAPPINGS_CAPACITY = 1 << 20;

// Logical button of each SDL controller button 0..14; the rest map to nothing.
const int CONTROLLER_BUTTONS[15] = {
    BUTTON_A, BUTTON_B, BUTTON_X, BUTTON_Y, BUTTON_SELECT, -1, BUTTON_START, -1, -1,
    BUTTON_L1, BUTTON_R1, BUTTON_UP, BUTTON_DOWN, BUTTON_LEFT, BUTTON_RIGHT,
};

// While the key is down, input.stick[axis] holds `value`; key_event puts it back to 0 on release.
struct StickKey {
  SDL_Keycode key;
  int axis;
  float value;
};

// Signs follow SDL's controller axes, where up is negative, so `i` and a stick pushed up both give
// -1 on ly.
const StickKey STICK_KEYS[8] = {
    {SDLK_j, STICK_LX, -1.0f}, {SDLK_l, STICK_LX, 1.0f}, {SDLK_i, STICK_LY, -1.0f},
    {SDLK_k, STICK_LY, 1.0f},  {SDLK_f, STICK_RX, -1.0f}, {SDLK_h, STICK_RX, 1.0f},
    {SDLK_t, STICK_RY, -1.0f}, {SDLK_g, STICK_RY, 1.0f},
};

// The parameter each stick axis moves, in axis order lx, ly, rx, ry.
const int STICK_PARAMS[4] = {PARAM_TONE, PARAM_REVERB, PARAM_ECHO, PARAM_SHIMMER};

int key_button(SDL_Keycode key) {
  switch (key) {
    case SDLK_z: return BUTTON_A;
    case SDLK_x: return BUTTON_B;
    case SDLK_c: return BUTTON_X;
    case SDLK_v: return BUTTON_Y;
    case SDLK_q: return BUTTON_L1;
    case SDLK_w: return BUTTON_R1;
    case SDLK_e: return BUTTON_L2;
    case SDLK_r: return BUTTON_R2;
    case SDLK_RETURN: return BUTTON_START;
    case SDLK_BACKSPACE:
    case SDLK_RSHIFT: return BUTTON_SELECT;
    case SDLK_UP: return BUTTON_UP;
    case SDLK_DOWN: return BUTTON_DOWN;
    case SDLK_LEFT: return BUTTON_LEFT;
    case SDLK_RIGHT: return BUTTON_RIGHT;
    default: return -1;
  }
}

float clamp_float(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// F1-F8 recall a preset, with either Shift held they save into it; `u` undoes. Once the
// splash is left, in every mode.
bool preset_key(ControlState& controls, SDL_Keycode code, uint16_t mod, int down) {
  // Slots count from 1, which leaves 0 to mean "no function key": F3 gives 3, `u` gives 0.
  const int slot = code >= SDLK_F1 && code <= SDLK_F8 ? static_cast<int>(code - SDLK_F1) + 1 : 0;
  if (!slot && code != SDLK_u) return false;
  // Releases, and presses on the splash, are claimed without acting, so key_event does not pass
  // them on to the other lookups.
  if (!down || !controls.started) return true;
  if (!slot) {
    undo_last(controls);
  } else if (mod & KMOD_SHIFT) {
    preset_save(controls, slot);
    // Right Shift is SELECT too: held for a save, its release does not change the view.
    if (controls.input.held[BUTTON_SELECT]) controls.input.combo_consumed = 1;
  } else {
    preset_recall(controls, slot);
  }
  return true;
}

// The keys of the keyboard's own: 1-8 the scale, 9 and 0 the octave, b the tap tempo.
// Whether the key was one of them.
int note_key(ControlState& controls, SDL_Keycode code, int down, uint32_t ms) {
  if (code >= SDLK_1 && code <= SDLK_8) {
    const int source = static_cast<int>(code - SDLK_1);
    // A release goes through in any state, a press only once started, so a source that went down
    // can always come up.
    if (!down) note_source_up(controls, source);
    else if (controls.started) note_source_down(controls, source);
    return 1;
  }
  if (code != SDLK_9 && code != SDLK_0 && code != SDLK_b) return 0;
  if (!down || !controls.started) return 1;
  if (code == SDLK_b) tap_tempo(controls, ms);
  else octave_shift(controls, code == SDLK_0 ? 1 : -1);
  return 1;
}

// Offers the key to presets, then notes, then sticks, then buttons; the first that claims it ends
// the search. Auto-repeat is dropped first, or holding `b` would keep tapping the tempo and
// holding `u` would keep undoing.
void key_event(ControlState& controls, const SDL_KeyboardEvent& key) {
  if (key.repeat) return;
  const int down = key.type == SDL_KEYDOWN;
  const SDL_Keycode code = key.keysym.sym;
  if (code == SDLK_ESCAPE && down) controls.quit_requested = 1;
  if (preset_key(controls, code, key.keysym.mod, down)) return;
  if (note_key(controls, code, down, key.timestamp)) return;
  for (const StickKey& stick_key : STICK_KEYS) {
    if (stick_key.key == code) {
      // Releasing either of two opposite keys centres the axis.
      controls.input.stick[stick_key.axis] = down ? stick_key.value : 0.0f;
      return;
    }
  }
  handle_button(controls, key_button(code), down);
}

// Stick values are stored with no dead zone, which input_update_sticks applies later. SDL's axes 0
// to 3 already come in the order lx, ly, rx, ry, so they index the array directly.
void controller_axis(ControlState& controls, int axis, int16_t value) {
  const float v = static_cast<float>(value) / 32767.0f;
  if (axis >= SDL_CONTROLLER_AXIS_LEFTX && axis <= SDL_CONTROLLER_AXIS_RIGHTY) {
    controls.input.stick[axis] = v;
    return;
  }
  if (axis != SDL_CONTROLLER_AXIS_TRIGGERLEFT && axis != SDL_CONTROLLER_AXIS_TRIGGERRIGHT) return;
  // A held trigger keeps sending values; only a crossing of the threshold is a press or release.
  const int button = axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? BUTTON_L2 : BUTTON_R2;
  // 16384 / 32767 is just over 0.5 and counts as pressed; 16383 falls just under and does not.
  const int pressed = v > 0.5f ? 1 : 0;
  if (pressed != controls.input.held[button]) handle_button(controls, button, pressed);
}

void controller_added(ControlState& controls, InputDevices& devices, int index) {
  // SDL also announces controllers that were there at start-up. The test for a filled slot keeps
  // one that input_open_devices opened from being opened again, which would then need a second
  // close.
  if (index >= 0 && index < PAD_SLOTS && !devices.pads[index]) {
    devices.pads[index] = SDL_GameControllerOpen(index);
  }
  controls.pad_present = 1;
}

// A removed controller frees its slot, so the same controller plugged in again is reopened.
void controller_removed(InputDevices& devices, SDL_JoystickID instance) {
  for (SDL_GameController*& pad : devices.pads) {
    if (!pad) continue;
    if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) != instance) continue;
    SDL_GameControllerClose(pad);
    pad = nullptr;
  }
}

// SDL sends joystick events for open game controllers too; without this test their presses could
// act twice.
int is_plain_joystick(const InputDevices& devices, SDL_JoystickID instance) {
  return devices.joystick && SDL_JoystickInstanceID(devices.joystick) == instance;
}

void joystick_hat(ControlState& controls, InputDevices& devices, int32_t value) {
  struct HatBit {
    int32_t bit;
    int button;
  };
  static const HatBit HAT_BITS[4] = {
      {SDL_HAT_UP, BUTTON_UP}, {SDL_HAT_DOWN, BUTTON_DOWN},
      {SDL_HAT_LEFT, BUTTON_LEFT}, {SDL_HAT_RIGHT, BUTTON_RIGHT},
  };
  // The XOR leaves the directions that changed. From up (1) to up and right (3) it is 2: right is
  // pressed, and up stays held without a second press.
  const int32_t changed = value ^ devices.hat;
  for (const HatBit& hat_bit : HAT_BITS) {
    if (changed & hat_bit.bit) {
      handle_button(controls, hat_bit.button, (value & hat_bit.bit) ? 1 : 0);
    }
  }
  devices.hat = value;
}
}  // namespace

void input_open_devices(ControlState& controls, InputDevices& devices) {
  devices.hat = 0;
  for (int i = 0; i < PAD_SLOTS && i < SDL_NumJoysticks(); ++i) {
    if (SDL_IsGameController(i)) {
      if (!devices.pads[i]) devices.pads[i] = SDL_GameControllerOpen(i);
    } else if (!devices.joystick) {
      // If the open fails the pointer stays null and the next unknown device gets its turn; once
      // one is open, later ones are left alone.
      devices.joystick = SDL_JoystickOpen(i);
    }
  }
  int any = devices.joystick != nullptr;
  for (SDL_GameController* pad : devices.pads) any |= pad != nullptr;
  if (any) controls.pad_present = 1;
}

void input_close_devices(InputDevices& devices) {
  for (SDL_GameController*& pad : devices.pads) {
    if (pad) SDL_GameControllerClose(pad);
    pad = nullptr;
  }
  if (devices.joystick) SDL_JoystickClose(devices.joystick);
  devices.joystick = nullptr;
}

void input_handle_event(ControlState& controls, InputDevices& devices, const JoyMap& map,
                        const SDL_Event& event) {
  controls.input.event_ms = event.common.timestamp;
  switch (event.type) {
    case SDL_QUIT: controls.quit_requested = 1; break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: key_event(controls, event.key); break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      const int b = event.cbutton.button;
      // The bound keeps button numbers past the table from reading beyond its end.
      handle_button(controls, b < 15 ? CONTROLLER_BUTTONS[b] : -1,
                    event.type == SDL_CONTROLLERBUTTONDOWN);
      break;
    }
    case SDL_CONTROLLERAXISMOTION:
      controller_axis(controls, event.caxis.axis, event.caxis.value);
      break;
    // `which` is a device index when a controller is added but an instance id when one is removed,
    // so a removal has to search the open pads.
    case SDL_CONTROLLERDEVICEADDED: controller_added(controls, devices, event.cdevice.which); break;
    case SDL_CONTROLLERDEVICEREMOVED: controller_removed(devices, event.cdevice.which); break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      if (!is_plain_joystick(devices, event.jbutton.which)) break;
      // Every logical button configured with this number acts, in button order.
      for (int b = 0; b < BUTTON_COUNT; ++b) {
        // The event's number is unsigned, so a negative entry in the map matches nothing.
        if (map.button[b] == event.jbutton.button) {
          handle_button(controls, b, event.type == SDL_JOYBUTTONDOWN);
        }
      }
      break;
    case SDL_JOYAXISMOTION:
      if (!is_plain_joystick(devices, event.jaxis.which)) break;
      for (int a = 0; a < 4; ++a) {
        if (map.axis[a] == event.jaxis.axis) {
          controls.input.stick[a] = static_cast<float>(event.jaxis.value) / 32767.0f;
          break;
        }
      }
      break;
    case SDL_JOYHATMOTION:
      if (is_plain_joystick(devices, event.jhat.which)) {
        joystick_hat(controls, devices, event.jhat.value);
      }
      break;
    default: break;
  }
}

void input_update_sticks(ControlState& controls, float dt) {
  for (int a = 0; a < 4; ++a) {
    const float value = controls.input.stick[a];
    const float magnitude = value < 0.0f ? -value : value;
    // Rescales so that movement starts from 0 at the edge of the dead zone and reaches 1 at full
    // deflection: 0.59 gives 0.41 / 0.82 = 0.5.
    const float m = magnitude > STICK_DEAD_ZONE ? (magnitude - STICK_DEAD_ZONE) / 0.82f : 0.0f;
    controls.input.stick_deflection[a] = m;
    if (!(magnitude > STICK_DEAD_ZONE)) continue;
    // Deflection shows everywhere; the parameters move only while playing.
    if (!controls.started || controls.browser.open || controls.help.open || controls.presets.open)
      continue;
    // x axes point up the range to the right, y axes upwards (SDL's y grows downwards).
    const int is_x = a == STICK_LX || a == STICK_RX;
    const float d = (is_x ? value > 0.0f : value < 0.0f) ? 1.0f : -1.0f;
    // Squaring makes small deflections slow: m = 0.5 moves at 0.25 * 0.7 = 0.175 of the range per
    // second.
    const float rate = d * m * m * STICK_RATE_PER_SECOND;
    float& param = controls.params.values[STICK_PARAMS[a]];
    if (STICK_PARAMS[a] == PARAM_TONE) {
      // Tone runs from -1 to 1, the others from 0 to 1. It is moved as a 0 to 1 position so that a
      // full sweep takes equally long: tone 0 is u = 0.5, and 0.1 s at full deflection to the
      // right gives 0.57, so tone 0.14.
      float u = clamp_float((param + 1.0f) * 0.5f, 0.0f, 1.0f);
      u = clamp_float(u + rate * dt, 0.0f, 1.0f);
      param = 2.0f * u - 1.0f;
    } else {
      const float v = clamp_float(param, 0.0f, 1.0f);
      param = clamp_float(v + rate * dt, 0.0f, 1.0f);
    }
  }
}

int input_add_mappings(const char* path) {
  // SDL copies the text it is given, so the block only lives for the call.
  auto* text = static_cast<char*>(malloc(MAPPINGS_CAPACITY));
  if (!text) return -1;
  const long length = regular_file_read(path, text, MAPPINGS_CAPACITY);
  int added = length < 0 ? -1 : 0;
  if (length > 0) {
    // The final 1 makes SDL close the stream before it returns, while `text` is still allocated.
    added = SDL_GameControllerAddMappingsFromRW(SDL_RWFromConstMem(text, static_cast<int>(length)), 1);
  }
  free(text);
  return added;
}
