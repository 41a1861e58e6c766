/*
 * Turns key presses and virtual SDL devices into events, hands them to input_handle_event and
 * checks the button, stick and note state that results. A device test attaches its devices, opens
 * them with input_open_devices or leaves that to a hot-plug event, changes a device state and
 * calls drain so that the handler sees it. The fixture's JoyMap applies to plain joysticks only;
 * game controllers have fixed meanings. The mapping tests read a database file instead, and the
 * Sticks tests bypass SDL and step input_update_sticks through time.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "controls/control_state.h"
#include "app/settings.h"
#include "controls/input.h"
#include "tests/support/sent_notes.h"
#include "tests/support/non_regular_files.h"
#include "tests/support/temp_dir.h"

namespace {

// Everything goes through SDL's own event queue: keys are pushed, controllers and
// joysticks are SDL's virtual devices.
class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument 0 keeps a video driver the environment already names; otherwise the dummy
    // driver lets the tests run without a display.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0)
        << SDL_GetError();
    c = control_state_new("/nonexistent-r5vk2-dir", nullptr);
    ASSERT_NE(c, nullptr);
    sent();
    // HotPlugAtIndexEightIsNotOpened never calls input_open_devices, so its null checks rest on
    // this clearing.
    memset(&devices, 0, sizeof devices);
    // The first row gives the joystick button for each logical button, the second the joystick
    // axis for each stick axis; -1 means none. The axes differ from the logical order, so reading
    // them without the map would fill the wrong stick.
    const JoyMap custom = {
        // A and B share joystick button 3; LEFT and RIGHT are unmapped.
        {3, 3, 0, 1, 4, 5, 6, 7, 8, 9, 10, 11, -1, -1},
        // lx, ly, rx, ry on axes 2, 3, 0, 1; axis 4 moves nothing.
        {2, 3, 0, 1},
    };
    map = custom;
  }
  void TearDown() override {
    input_close_devices(devices);
    control_state_delete(c);
    SDL_Quit();
  }

  // SDL_PollEvent also pumps: only then does SDL compare a virtual device's stored state with the
  // last one and queue the change. A press and release of one button with no drain between them
  // would therefore leave no event at all.
  void drain() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) input_handle_event(*c, devices, map, event);
  }
  void play() {
    c->started = 1;
    c->ui_time = 1.0f;
  }
  void push_key(SDL_Keycode key, int down, int repeat = 0) {
    SDL_Event event;
    memset(&event, 0, sizeof event);
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.type = event.type;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = static_cast<Uint8>(repeat);
    event.key.keysym.sym = key;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
  }
  // Six axes and 15 buttons cover SDL's controller layout up to DPAD_RIGHT, which is button 14;
  // the D-pad is made of buttons here, so no hat is needed. The controller type makes SDL supply a
  // mapping. The result is a device index, negative on failure.
  int attach_controller() {
    return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
  }
  // Twelve buttons reach the highest number in the JoyMap, 11, and the fifth axis is one the map
  // does not use. With an unknown type SDL has no controller mapping for the device.
  int attach_plain() { return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 5, 12, 1); }
  SDL_Joystick* pad_joystick(int slot) { return SDL_GameControllerGetJoystick(devices.pads[slot]); }
  // Returns the notes since the last call, in sending order: a positive number starts a note, its
  // negative stops it.
  std::vector<int> sent() { return sent_notes(); }
  void tap_key(SDL_Keycode key) {
    push_key(key, 1);
    push_key(key, 0);
  }
  // The flags are 0 or 1, so the sum tells whether a press held anything beyond the expected
  // button.
  int held_count() const {
    int n = 0;
    for (int b = 0; b < BUTTON_COUNT; ++b) n += c->input.held[b];
    return n;
  }

  ControlState* c = nullptr;
  InputDevices devices;
  JoyMap map;
};

TEST_F(Input, KeysMapToButtons) {
  struct KeyCase { SDL_Keycode key; int button; };
  const KeyCase cases[] = {
      {SDLK_z, BUTTON_A}, {SDLK_x, BUTTON_B}, {SDLK_c, BUTTON_X}, {SDLK_v, BUTTON_Y},
      {SDLK_q, BUTTON_L1}, {SDLK_w, BUTTON_R1}, {SDLK_e, BUTTON_L2}, {SDLK_r, BUTTON_R2},
      {SDLK_RETURN, BUTTON_START}, {SDLK_BACKSPACE, BUTTON_SELECT}, {SDLK_RSHIFT, BUTTON_SELECT},
      {SDLK_UP, BUTTON_UP}, {SDLK_DOWN, BUTTON_DOWN}, {SDLK_LEFT, BUTTON_LEFT},
      {SDLK_RIGHT, BUTTON_RIGHT},
  };
  c->ui_time = 0.0f;  // on the splash, so nothing but the hold state changes
  for (const KeyCase& kc : cases) {
    push_key(kc.key, 1);
    drain();
    EXPECT_EQ(c->input.held[kc.button], 1) << SDL_GetKeyName(kc.key);
    EXPECT_EQ(held_count(), 1) << SDL_GetKeyName(kc.key);
    push_key(kc.key, 0);
    drain();
    EXPECT_EQ(held_count(), 0) << SDL_GetKeyName(kc.key);
  }
  const SDL_Keycode unmapped[] = {SDLK_a, SDLK_LSHIFT, SDLK_SPACE, SDLK_1};
  for (SDL_Keycode key : unmapped) push_key(key, 1);
  drain();
  EXPECT_EQ(held_count(), 0);
  EXPECT_EQ(c->quit_requested, 0);
}

TEST_F(Input, KeyRepeatsAreIgnored) {
  play();
  push_key(SDLK_q, 1);
  push_key(SDLK_q, 1, 1);
  push_key(SDLK_q, 1, 1);
  push_key(SDLK_q, 0);
  drain();
  EXPECT_EQ(c->tab, 4) << "one previous-tab step, back round to MIX, not three";
  EXPECT_EQ(c->cue_counts[0], 1);
}

TEST_F(Input, KeysMoveSticks) {
  struct StickKeyCase { SDL_Keycode key; int axis; float value; };
  const StickKeyCase cases[] = {
      {SDLK_j, STICK_LX, -1.0f}, {SDLK_l, STICK_LX, 1.0f}, {SDLK_i, STICK_LY, -1.0f},
      {SDLK_k, STICK_LY, 1.0f},  {SDLK_f, STICK_RX, -1.0f}, {SDLK_h, STICK_RX, 1.0f},
      {SDLK_t, STICK_RY, -1.0f}, {SDLK_g, STICK_RY, 1.0f},
  };
  for (const StickKeyCase& sc : cases) {
    push_key(sc.key, 1);
    drain();
    EXPECT_EQ(c->input.stick[sc.axis], sc.value) << SDL_GetKeyName(sc.key);
    push_key(sc.key, 0);
    drain();
    EXPECT_EQ(c->input.stick[sc.axis], 0.0f) << SDL_GetKeyName(sc.key);
  }
  // Held j, tapped l: the tap's release centres the axis.
  push_key(SDLK_j, 1);
  push_key(SDLK_l, 1);
  push_key(SDLK_l, 0);
  drain();
  EXPECT_EQ(c->input.stick[STICK_LX], 0.0f);
  EXPECT_EQ(held_count(), 0) << "stick keys are no buttons";
}

TEST_F(Input, QuitFromWindowAndEscape) {
  SDL_Event quit;
  memset(&quit, 0, sizeof quit);
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  drain();
  EXPECT_EQ(c->quit_requested, 1);

  c->quit_requested = 0;
  push_key(SDLK_ESCAPE, 0);
  drain();
  EXPECT_EQ(c->quit_requested, 0) << "only the press of Escape quits";
  push_key(SDLK_ESCAPE, 1);
  drain();
  EXPECT_EQ(c->quit_requested, 1);
}

TEST_F(Input, ControllerButtons) {
  const int index = attach_controller();
  ASSERT_GE(index, 0) << SDL_GetError();
  ASSERT_TRUE(SDL_IsGameController(index));
  input_open_devices(*c, devices);
  // A controller is stored under its SDL device index, while joystick stays null because that
  // handle is for a plain device.
  ASSERT_NE(devices.pads[index], nullptr);
  EXPECT_EQ(devices.joystick, nullptr);
  EXPECT_EQ(c->pad_present, 1);
  // Attaching queued a device-added event; it is handled here, after the device is already open,
  // so the steps below see only their own changes.
  drain();
  struct PadCase { int sdl_button; int button; };
  // -1 marks controller buttons with no logical one; they may hold nothing, and the check in the
  // loop keeps -1 from being used as an array index.
  const PadCase cases[] = {
      {SDL_CONTROLLER_BUTTON_A, BUTTON_A}, {SDL_CONTROLLER_BUTTON_B, BUTTON_B},
      {SDL_CONTROLLER_BUTTON_X, BUTTON_X}, {SDL_CONTROLLER_BUTTON_Y, BUTTON_Y},
      {SDL_CONTROLLER_BUTTON_BACK, BUTTON_SELECT}, {SDL_CONTROLLER_BUTTON_GUIDE, -1},
      {SDL_CONTROLLER_BUTTON_START, BUTTON_START}, {SDL_CONTROLLER_BUTTON_LEFTSTICK, -1},
      {SDL_CONTROLLER_BUTTON_RIGHTSTICK, -1}, {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, BUTTON_L1},
      {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, BUTTON_R1}, {SDL_CONTROLLER_BUTTON_DPAD_UP, BUTTON_UP},
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, BUTTON_DOWN}, {SDL_CONTROLLER_BUTTON_DPAD_LEFT, BUTTON_LEFT},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, BUTTON_RIGHT},
  };
  SDL_Joystick* joystick = pad_joystick(index);
  for (const PadCase& pc : cases) {
    SDL_JoystickSetVirtualButton(joystick, pc.sdl_button, SDL_PRESSED);
    drain();
    if (pc.button >= 0) {
      EXPECT_EQ(c->input.held[pc.button], 1) << "controller button " << pc.sdl_button;
    }
    EXPECT_EQ(held_count(), pc.button >= 0 ? 1 : 0) << "controller button " << pc.sdl_button;
    SDL_JoystickSetVirtualButton(joystick, pc.sdl_button, SDL_RELEASED);
    drain();
    EXPECT_EQ(held_count(), 0);
  }
}

TEST_F(Input, ControllerSticks) {
  const int index = attach_controller();
  ASSERT_GE(index, 0) << SDL_GetError();
  input_open_devices(*c, devices);
  drain();
  SDL_Joystick* joystick = pad_joystick(index);
  struct AxisCase { int axis; Sint16 value; int stick; float expected; };
  // Dividing by 32767 makes the positive end exactly 1 and the negative end -32768 / 32767, about
  // -1.00003.
  const AxisCase cases[] = {
      {SDL_CONTROLLER_AXIS_LEFTX, -32768, STICK_LX, -32768.0f / 32767.0f},
      {SDL_CONTROLLER_AXIS_LEFTY, 16384, STICK_LY, 16384.0f / 32767.0f},
      {SDL_CONTROLLER_AXIS_RIGHTX, 32767, STICK_RX, 1.0f},
      {SDL_CONTROLLER_AXIS_RIGHTY, -8000, STICK_RY, -8000.0f / 32767.0f},
  };
  // No axis is centred again; each row has a stick axis of its own, so LX still holds the first
  // row's value for the check after the loop.
  for (const AxisCase& ac : cases) {
    SDL_JoystickSetVirtualAxis(joystick, ac.axis, ac.value);
    drain();
    EXPECT_FLOAT_EQ(c->input.stick[ac.stick], ac.expected) << "axis " << ac.axis;
  }
  EXPECT_LT(c->input.stick[STICK_LX], -1.0f) << "-32768 reads as slightly less than -1";
  EXPECT_EQ(held_count(), 0);
}

TEST_F(Input, TriggersPressOnlyOnTheEdge) {
  const int index = attach_controller();
  ASSERT_GE(index, 0) << SDL_GetError();
  input_open_devices(*c, devices);
  drain();
  play();
  SDL_Joystick* joystick = pad_joystick(index);
  // SDL scales the raw trigger axis -32768 .. 32767 to 0 .. 32767: raw 7232 reads about
  // 19999 (0.61), raw 1 reads 16384 (just above half), raw 0 reads 16383 (just below).
  struct TriggerStep { Sint16 raw; int held; int frozen; int drops; };
  // Time stands still between these events, so the release at raw 0 ends a hold of 0 s, under the
  // 0.35 s limit, and freeze stays on. The second full press then toggles it off.
  const TriggerStep steps[] = {
      {7232, 1, 1, 1},   // pressed: freeze on
      {20000, 1, 1, 1},  // wobbling while held: no second toggle
      {1, 1, 1, 1},
      {12000, 1, 1, 1},
      {0, 0, 1, 1},      // half or below: released; a quick tap keeps freeze on
      {-32768, 0, 1, 1},
      {32767, 1, 0, 2},  // pressed again: freeze off
  };
  for (const TriggerStep& s : steps) {
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, s.raw);
    drain();
    EXPECT_EQ(c->input.held[BUTTON_L2], s.held) << "raw " << s.raw;
    EXPECT_EQ(c->frozen, s.frozen) << "raw " << s.raw;
    EXPECT_EQ(c->cue_counts[1], s.drops) << "raw " << s.raw;
  }
  c->started = 0;  // on the splash only the hold state of R2 shows
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  drain();
  EXPECT_EQ(c->input.held[BUTTON_R2], 1);
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  drain();
  EXPECT_EQ(c->input.held[BUTTON_R2], 0);
}

TEST_F(Input, PlainJoystickUsesTheJoyMap) {
  const int plain = attach_plain();
  ASSERT_GE(plain, 0) << SDL_GetError();
  ASSERT_FALSE(SDL_IsGameController(plain));
  input_open_devices(*c, devices);
  ASSERT_NE(devices.joystick, nullptr);
  EXPECT_EQ(c->pad_present, 1);
  drain();
  play();
  // One event has to walk the whole map: stopping at the first match would press A and leave B
  // out.
  SDL_JoystickSetVirtualButton(devices.joystick, 3, SDL_PRESSED);
  drain();
  EXPECT_EQ(c->input.held[BUTTON_A], 1);
  EXPECT_EQ(c->input.held[BUTTON_B], 1);
  EXPECT_EQ(c->burst_count, 1) << "A acted: a lock attempt";
  EXPECT_EQ(c->latch, 0) << "B acted too: drone off";
  SDL_JoystickSetVirtualButton(devices.joystick, 3, SDL_RELEASED);
  SDL_JoystickSetVirtualButton(devices.joystick, 1, SDL_PRESSED);
  drain();
  EXPECT_EQ(c->input.held[BUTTON_A] + c->input.held[BUTTON_B], 0);
  EXPECT_EQ(c->input.held[BUTTON_Y], 1);
  EXPECT_EQ(c->scene, 1);
  SDL_JoystickSetVirtualButton(devices.joystick, 1, SDL_RELEASED);
  drain();

  struct AxisCase { int axis; Sint16 value; int stick; };
  const AxisCase cases[] = {
      {2, -32768, STICK_LX}, {3, 16384, STICK_LY}, {0, 32767, STICK_RX}, {1, -8000, STICK_RY},
  };
  for (const AxisCase& ac : cases) {
    SDL_JoystickSetVirtualAxis(devices.joystick, ac.axis, ac.value);
    drain();
    EXPECT_FLOAT_EQ(c->input.stick[ac.stick], static_cast<float>(ac.value) / 32767.0f) << "axis " << ac.axis;
  }
  float sticks[4];
  memcpy(sticks, c->input.stick, sizeof sticks);
  SDL_JoystickSetVirtualAxis(devices.joystick, 4, 30000);
  drain();
  EXPECT_EQ(memcmp(sticks, c->input.stick, sizeof sticks), 0) << "an unmapped axis moves nothing";
}

TEST_F(Input, PlainJoystickHat) {
  const int plain = attach_plain();
  ASSERT_GE(plain, 0) << SDL_GetError();
  input_open_devices(*c, devices);
  drain();
  struct HatCase { Uint8 value; int up, down, left, right; };
  // Each value is a set of bits: UP 1, RIGHT 2, DOWN 4, LEFT 8. Going from RIGHT to LEFTDOWN must
  // release one direction and press two in a single event.
  const HatCase cases[] = {
      {SDL_HAT_UP, 1, 0, 0, 0},
      {SDL_HAT_RIGHTUP, 1, 0, 0, 1},
      {SDL_HAT_RIGHT, 0, 0, 0, 1},
      {SDL_HAT_LEFTDOWN, 0, 1, 1, 0},
      {SDL_HAT_CENTERED, 0, 0, 0, 0},
  };
  for (const HatCase& hc : cases) {
    SDL_JoystickSetVirtualHat(devices.joystick, 0, hc.value);
    drain();
    EXPECT_EQ(c->input.held[BUTTON_UP], hc.up) << int(hc.value);
    EXPECT_EQ(c->input.held[BUTTON_DOWN], hc.down) << int(hc.value);
    EXPECT_EQ(c->input.held[BUTTON_LEFT], hc.left) << int(hc.value);
    EXPECT_EQ(c->input.held[BUTTON_RIGHT], hc.right) << int(hc.value);
    EXPECT_EQ(devices.hat, hc.value);
  }
  // A change of one bit presses only that direction: UP stays one knob step.
  play();
  c->knob = 2;  // SCATTER 0.25
  SDL_JoystickSetVirtualHat(devices.joystick, 0, SDL_HAT_UP);
  drain();
  SDL_JoystickSetVirtualHat(devices.joystick, 0, SDL_HAT_RIGHTUP);
  drain();
  // From 1 to 3 only the RIGHT bit is new. UP gave one step of 0.025, and a second UP press would
  // have moved SCATTER past 0.275.
  EXPECT_NEAR(c->params.values[PARAM_SCATTER], 0.275f, 1e-6f);
  EXPECT_EQ(c->knob, 3);
}

// An opened controller makes SDL report each press twice, as a controller event and as an event of
// the joystick beneath it. The handler has to drop the second kind, or one button would act under
// two meanings.
TEST_F(Input, ControllerEventsDoNotReachTheJoyMap) {
  const int pad = attach_controller();
  const int plain = attach_plain();
  ASSERT_GE(pad, 0) << SDL_GetError();
  ASSERT_GE(plain, 0) << SDL_GetError();
  input_open_devices(*c, devices);
  ASSERT_NE(devices.pads[pad], nullptr);
  ASSERT_NE(devices.joystick, nullptr);
  drain();
  play();
  // Controller B is also joystick button 1 of the controller's own joystick, which the
  // JoyMap gives to Y; only the controller meaning may act.
  SDL_JoystickSetVirtualButton(pad_joystick(pad), SDL_CONTROLLER_BUTTON_B, SDL_PRESSED);
  drain();
  // B turned the drone off. Read through the map, the same press would also be Y and set scene to
  // 1, as in PlainJoystickUsesTheJoyMap.
  EXPECT_EQ(c->latch, 0);
  EXPECT_EQ(c->scene, 0);
  EXPECT_EQ(c->input.held[BUTTON_Y], 0);
}

// SDL returns an allocated string that the caller must release with SDL_free, or null when the
// GUID has no mapping.
bool has_mapping(const char* guid) {
  char* mapping = SDL_GameControllerMappingForGUID(SDL_JoystickGetGUIDFromString(guid));
  SDL_free(mapping);
  return mapping != nullptr;
}

// Builds one database line of 81 bytes. SDL takes only lines that name the platform it runs on, so
// Linux has to match the machine for these to count.
std::string mapping_line(const char* guid) {
  return std::string(guid) + ",R5 Test Pad,a:b0,b:b1,x:b2,y:b3,platform:Linux,\n";
}

TEST_F(Input, MappingDatabaseIsReadUpToOneMebibyte) {
  TempDir dir;
  ASSERT_TRUE(dir.make("r5vk2_mappings_"));
  const char* first = "03000000525600000100000000000000";
  const char* last = "03000000525600000200000000000000";
  const char* beyond = "03000000525600000300000000000000";
  const std::string head = mapping_line(first);
  const std::string tail = mapping_line(last);
  // The gap is filled with comment lines of exactly 100 bytes: after the 81-byte head, 10484 of
  // them leave 14 bytes before the tail, which a last comment of 13 signs and a newline closes.
  // The tail thus ends at byte 1048576, and the next mapping starts past the limit.
  std::string text = head;
  while (text.size() + 100 <= (1u << 20) - tail.size()) text += "#" + std::string(98, '-') + "\n";
  text += std::string((1u << 20) - tail.size() - text.size() - 1, '#') + "\n";
  text += tail;  // ends exactly at the cap
  text += mapping_line(beyond);
  const std::string path = dir.path + "/gamecontrollerdb.txt";
  // The temporary stream closes at the end of the statement, so the whole text is in the file
  // before it is read.
  std::ofstream(path) << text;
  EXPECT_EQ(input_add_mappings(path.c_str()), 2);
  EXPECT_TRUE(has_mapping(first));
  EXPECT_TRUE(has_mapping(last));
  EXPECT_FALSE(has_mapping(beyond));
}

TEST_F(Input, MappingDatabaseThatIsNotARegularFileCountsAsMissing) {
  TempDir dir;
  ASSERT_TRUE(dir.make("r5vk2_mappings_"));
  std::vector<std::string> paths = make_non_regular_files(dir.path, ".txt");
  // Checked before the missing path is added, since that entry alone would hide an empty list.
  ASSERT_FALSE(paths.empty());
  paths.push_back(dir.path + "/missing.txt");
  for (const std::string& path : paths) {
    EXPECT_EQ(input_add_mappings(path.c_str()), -1) << path;
  }
  const std::string empty = dir.path + "/empty.txt";
  std::ofstream(empty) << "";
  // An empty regular file is read and adds nothing, which differs from the -1 of a file that
  // cannot be used.
  EXPECT_EQ(input_add_mappings(empty.c_str()), 0);
}

TEST_F(Input, StartUpOpensOnlyTheFirstEightDevices) {
  // Two plain joysticks, six more devices, then a controller at index 8.
  for (int i = 0; i < 8; ++i) ASSERT_EQ(attach_plain(), i) << SDL_GetError();
  ASSERT_EQ(attach_controller(), 8) << SDL_GetError();
  input_open_devices(*c, devices);
  ASSERT_NE(devices.joystick, nullptr);
  // An instance id stays with a device while indices can shift, so the id proves which of the
  // eight identical joysticks was opened.
  EXPECT_EQ(SDL_JoystickInstanceID(devices.joystick), SDL_JoystickGetDeviceInstanceID(0))
      << "the first plain joystick; the others stay closed";
  for (SDL_GameController* pad : devices.pads) EXPECT_EQ(pad, nullptr);
  EXPECT_EQ(c->pad_present, 1);
}

TEST_F(Input, NothingAtStartUpLeavesPadPresentClear) {
  input_open_devices(*c, devices);
  EXPECT_EQ(c->pad_present, 0);
  const int plain = attach_plain();
  ASSERT_GE(plain, 0) << SDL_GetError();
  drain();
  EXPECT_EQ(devices.joystick, nullptr) << "a plain joystick is never opened on hot plug";
  EXPECT_EQ(c->pad_present, 0);
}

TEST_F(Input, HotPluggedController) {
  input_open_devices(*c, devices);
  drain();
  const int index = attach_controller();
  ASSERT_EQ(index, 0) << SDL_GetError();
  drain();
  ASSERT_NE(devices.pads[0], nullptr);
  EXPECT_EQ(c->pad_present, 1);
  SDL_JoystickSetVirtualButton(pad_joystick(0), SDL_CONTROLLER_BUTTON_X, SDL_PRESSED);
  drain();
  EXPECT_EQ(c->input.held[BUTTON_X], 1);
}

TEST_F(Input, HotPlugAtIndexEightIsNotOpened) {
  for (int i = 0; i < 8; ++i) ASSERT_EQ(attach_plain(), i) << SDL_GetError();
  drain();  // added plain joysticks are ignored
  EXPECT_EQ(c->pad_present, 0);
  ASSERT_EQ(attach_controller(), 8) << SDL_GetError();
  drain();
  for (SDL_GameController* pad : devices.pads) EXPECT_EQ(pad, nullptr);
  EXPECT_EQ(devices.joystick, nullptr);
  // The arrival alone sets the flag, though the controller got no slot and no open handle.
  EXPECT_EQ(c->pad_present, 1);
}

TEST_F(Input, UnpluggedControllerWorksAgainWhenPluggedBackIn) {
  ASSERT_EQ(attach_controller(), 0) << SDL_GetError();
  input_open_devices(*c, devices);
  drain();
  ASSERT_NE(devices.pads[0], nullptr);
  // SDL's removal event names the device by instance id, not by index, so the slot has to be found
  // through the handle it holds.
  ASSERT_EQ(SDL_JoystickDetachVirtual(0), 0) << SDL_GetError();
  drain();
  EXPECT_EQ(devices.pads[0], nullptr) << "the removed controller's slot is emptied";
  ASSERT_EQ(attach_controller(), 0) << SDL_GetError();
  drain();
  ASSERT_NE(devices.pads[0], nullptr) << "plugged back in at the same index: reopened";
  SDL_JoystickSetVirtualButton(pad_joystick(0), SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
  drain();
  EXPECT_EQ(c->input.held[BUTTON_A], 1);
}

TEST_F(Input, RemovingOneControllerKeepsTheOthers) {
  ASSERT_EQ(attach_controller(), 0) << SDL_GetError();
  ASSERT_EQ(attach_controller(), 1) << SDL_GetError();
  input_open_devices(*c, devices);
  drain();
  ASSERT_NE(devices.pads[1], nullptr);
  SDL_GameController* second = devices.pads[1];
  ASSERT_EQ(SDL_JoystickDetachVirtual(0), 0) << SDL_GetError();
  drain();
  EXPECT_EQ(devices.pads[0], nullptr);
  // SDL now counts the remaining controller as index 0, yet it keeps slot 1. A slot records the
  // index at opening time and must not be taken for the present device index.
  EXPECT_EQ(devices.pads[1], second);
  SDL_JoystickSetVirtualButton(pad_joystick(1), SDL_CONTROLLER_BUTTON_Y, SDL_PRESSED);
  drain();
  EXPECT_EQ(c->input.held[BUTTON_Y], 1);
}

// Stick parameters, once per frame.
TEST_F(Input, NumberKeysPlayTheScaleInTheirOctave) {
  struct Case {
    const char* octave_keys;  // tapped first, from the middle octave
    SDL_Keycode key;
    int note;
  };
  // Keys 1 to 8 add 0, 2, 4, 5, 7, 9, 11 and 12 to a base of 60 plus 12 per octave; 99 then 3
  // gives 64 - 24 = 40. The octave stops at 3 either way, and does so at each tap: five 9s and one
  // 0 end at -2, so key 2 plays 62 - 24 = 38.
  const Case cases[] = {
      {"", SDLK_1, 60}, {"", SDLK_2, 62}, {"", SDLK_3, 64}, {"", SDLK_4, 65},
      {"", SDLK_5, 67}, {"", SDLK_6, 69}, {"", SDLK_7, 71}, {"", SDLK_8, 72},
      {"0", SDLK_1, 72}, {"99", SDLK_3, 40}, {"90", SDLK_5, 67},
      {"00000", SDLK_8, 108}, {"99999", SDLK_1, 24}, {"999990", SDLK_2, 38},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "octave keys \"" << k.octave_keys << "\", " << SDL_GetKeyName(k.key));
    // Puts the octave back to the middle, so the taps of one row do not add to the next.
    control_state_reset(*c, "/nonexistent-r5vk2-dir", nullptr);
    play();
    for (const char* o = k.octave_keys; *o; ++o) tap_key(*o == '0' ? SDLK_0 : SDLK_9);
    push_key(k.key, 1);
    push_key(k.key, 1, 1);  // a key repeat is no new note
    drain();
    EXPECT_EQ(sent(), std::vector<int>{k.note});
    push_key(k.key, 0);
    drain();
    EXPECT_EQ(sent(), std::vector<int>{-k.note});
    EXPECT_EQ(held_count(), 0) << "no button";
  }
}

TEST_F(Input, NumberKeysKeepTheirNoteAndWaitForTheSplash) {
  c->ui_time = 0.0f;
  push_key(SDLK_1, 1);
  tap_key(SDLK_0);
  push_key(SDLK_1, 0);
  drain();
  EXPECT_TRUE(sent().empty()) << "the splash plays no notes";
  EXPECT_EQ(c->notes.octave, 0);

  play();
  push_key(SDLK_3, 1);
  // Key 3 is still held while the octave goes up. Its release must send -64; working it out from
  // the new octave would give -76 and leave 64 sounding.
  tap_key(SDLK_0);
  push_key(SDLK_5, 1);
  push_key(SDLK_3, 0);
  push_key(SDLK_5, 0);
  drain();
  EXPECT_EQ(sent(), (std::vector<int>{64, 79, -64, -79})) << "each stops the note it started";
  EXPECT_STREQ(c->status.text, "OCTAVE +1");
  EXPECT_EQ(c->notes.mode, 0) << "the keyboard needs no NOTE mode";
}

// NOTE mode on a game controller and on a plain joystick: the same logical buttons.
TEST_F(Input, NoteModeOnAController) {
  const int index = attach_controller();
  ASSERT_GE(index, 0) << SDL_GetError();
  input_open_devices(*c, devices);
  ASSERT_NE(devices.pads[index], nullptr);
  drain();
  play();
  SDL_Joystick* joystick = pad_joystick(index);
  // Each change is drained at once, so a press is seen before its release.
  auto set = [&](int button, int down) {
    SDL_JoystickSetVirtualButton(joystick, button, down ? SDL_PRESSED : SDL_RELEASED);
    drain();
  };
  set(SDL_CONTROLLER_BUTTON_START, 1);
  set(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1);
  set(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0);
  set(SDL_CONTROLLER_BUTTON_START, 0);
  // L1 pressed while START is held switches the mode, and letting START go afterwards leaves the
  // help closed.
  ASSERT_EQ(c->notes.mode, 1);
  EXPECT_EQ(c->help.open, 0);
  set(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 1);  // an octave up
  set(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0);
  struct Case {
    int sdl_button;
    int note;
  };
  // The eight buttons run up the scale from LEFT to Y; one octave up makes the first 60 + 12 = 72.
  const Case cases[] = {
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 72}, {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 74},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 76}, {SDL_CONTROLLER_BUTTON_DPAD_UP, 77},
      {SDL_CONTROLLER_BUTTON_X, 79}, {SDL_CONTROLLER_BUTTON_A, 81},
      {SDL_CONTROLLER_BUTTON_B, 83}, {SDL_CONTROLLER_BUTTON_Y, 84},
  };
  for (const Case& k : cases) {
    set(k.sdl_button, 1);
    EXPECT_EQ(sent(), std::vector<int>{k.note}) << "controller button " << k.sdl_button;
    set(k.sdl_button, 0);
    EXPECT_EQ(sent(), std::vector<int>{-k.note}) << "controller button " << k.sdl_button;
  }
  // In play L1 steps the tab and A tries a lock; neither happened during the chord or the notes.
  EXPECT_EQ(c->tab, 0);
  EXPECT_EQ(c->burst_count, 0);
}

TEST_F(Input, NoteModeOnAPlainJoystick) {
  const int plain = attach_plain();
  ASSERT_GE(plain, 0) << SDL_GetError();
  input_open_devices(*c, devices);
  ASSERT_NE(devices.joystick, nullptr);
  drain();
  play();
  auto set = [&](int button, int down) {
    SDL_JoystickSetVirtualButton(devices.joystick, button, down ? SDL_PRESSED : SDL_RELEASED);
    drain();
  };
  // START is joystick button 8, L1 4, L1 again shifts down an octave.
  set(8, 1);
  set(4, 1);
  set(4, 0);
  set(8, 0);
  ASSERT_EQ(c->notes.mode, 1);
  set(4, 1);
  set(4, 0);
  EXPECT_EQ(c->notes.octave, -1);
  struct Case {
    int button;  // -1: the hat
    Uint8 hat;
    std::vector<int> on;
  };
  // One octave down puts the scale on 48, so X, its fifth step, plays 55. LEFT and RIGHT can only
  // be played through the hat, as the map gives them no button.
  const Case cases[] = {
      {0, 0, {55}},            // X
      {3, 0, {57, 59}},        // A and B share button 3: both play
      {1, 0, {60}},            // Y
      {10, 0, {53}},           // UP
      {-1, SDL_HAT_LEFT, {48}},
      {-1, SDL_HAT_DOWN, {50}},
      {-1, SDL_HAT_RIGHT, {52}},
  };
  for (const Case& k : cases) {
    if (k.button >= 0) set(k.button, 1);
    else SDL_JoystickSetVirtualHat(devices.joystick, 0, k.hat);
    drain();
    EXPECT_EQ(sent(), k.on) << "button " << k.button << " hat " << int(k.hat);
    if (k.button >= 0) set(k.button, 0);
    else SDL_JoystickSetVirtualHat(devices.joystick, 0, SDL_HAT_CENTERED);
    drain();
    std::vector<int> off;
    for (int note : k.on) off.push_back(-note);
    EXPECT_EQ(sent(), off) << "button " << k.button << " hat " << int(k.hat);
  }
  // Drone, scene and knob keep their start values: B, Y and the directions played their notes and
  // did nothing else.
  EXPECT_EQ(c->latch, 1);
  EXPECT_EQ(c->scene, 0);
  EXPECT_EQ(c->knob, 0);
}

// Taps keep their event's time, not the frame's: the tempo comes from SDL's stamps.
TEST_F(Input, TapTempoKeyUsesTheEventTimes) {
  play();
  c->params.values[PARAM_SPEED] = 1.5f;
  // Gaps of 400 ms are 60000 / 400 = 150 beats per minute, which corresponds to a SPEED of 1.25.
  const Uint32 stamps[] = {10000, 10400, 10800, 11200, 11600};
  for (Uint32 ms : stamps) {
    SDL_Event event;
    memset(&event, 0, sizeof event);
    event.type = SDL_KEYDOWN;
    event.key.type = SDL_KEYDOWN;
    event.key.timestamp = ms;
    event.key.keysym.sym = SDLK_b;
    // Handed straight to the handler, because SDL_PushEvent would replace the timestamp with the
    // current time.
    input_handle_event(*c, devices, map, event);
    event.type = SDL_KEYUP;
    event.key.type = SDL_KEYUP;
    input_handle_event(*c, devices, map, event);
  }
  EXPECT_NEAR(c->params.values[PARAM_SPEED], 1.25f, 1e-5f);
  EXPECT_STREQ(c->status.text, "TEMPO 150");
  EXPECT_EQ(held_count(), 0);
}

// No SDL is started here: stick positions are written into the state, and input_update_sticks is
// called with the frame time.
class Sticks : public ::testing::Test {
 protected:
  void SetUp() override {
    c = control_state_new("/nonexistent-r5vk2-dir", nullptr);
    ASSERT_NE(c, nullptr);
    c->started = 1;
  }
  void TearDown() override { control_state_delete(c); }
  ControlState* c = nullptr;
};

TEST_F(Sticks, DeadZoneAndDirection) {
  struct StickCase {
    const char* name;
    int axis;
    float value;
    int param;
    float start;
    float deflection;
    float expected;  // after one second
  };
  // Deflection is m = (|v| - 0.18) / 0.82, without the sign, and the speed is 0.7 * m * m per
  // second. For 0.59, m is 0.5 and the speed 0.175, so REVERB goes from 0.5 to 0.675, while TONE,
  // whose range is twice as wide, moves by 0.35.
  const StickCase cases[] = {
      {"0.18 is inside the dead zone", STICK_LX, 0.18f, PARAM_TONE, 0.0f, 0.0f, 0.0f},
      {"-0.18 too", STICK_LY, -0.18f, PARAM_REVERB, 0.5f, 0.0f, 0.5f},
      // m = 0.01 / 0.82 = 0.0122, rate m * m * 0.7 = 0.000104 per second; TONE moves twice that
      {"0.19 right raises TONE a little", STICK_LX, 0.19f, PARAM_TONE, 0.0f, 0.0121951f, 0.000208f},
      {"left lowers TONE", STICK_LX, -0.59f, PARAM_TONE, 0.0f, 0.5f, -0.35f},
      {"up raises REVERB", STICK_LY, -0.59f, PARAM_REVERB, 0.5f, 0.5f, 0.675f},
      {"down lowers REVERB", STICK_LY, 0.59f, PARAM_REVERB, 0.5f, 0.5f, 0.325f},
      {"right raises ECHO", STICK_RX, 0.59f, PARAM_ECHO, 0.3f, 0.5f, 0.475f},
      {"up raises SHIMMER", STICK_RY, -0.59f, PARAM_SHIMMER, 0.3f, 0.5f, 0.475f},
      {"down lowers SHIMMER to 0", STICK_RY, 1.0f, PARAM_SHIMMER, 0.3f, 1.0f, 0.0f},
      {"TONE stops at 1", STICK_LX, 1.0f, PARAM_TONE, 0.9f, 1.0f, 1.0f},
  };
  for (const StickCase& sc : cases) {
    SCOPED_TRACE(sc.name);
    c->params.values[sc.param] = sc.start;
    // A stick left over from the previous row would go on moving its own parameter.
    for (float& s : c->input.stick) s = 0.0f;
    c->input.stick[sc.axis] = sc.value;
    for (int frame = 0; frame < 10; ++frame) input_update_sticks(*c, 0.1f);
    EXPECT_NEAR(c->input.stick_deflection[sc.axis], sc.deflection, 1e-5f);
    EXPECT_NEAR(c->params.values[sc.param], sc.expected, 1e-5f);
  }
}

TEST_F(Sticks, FullDeflectionSweepsInAboutOnePointFourThreeSeconds) {
  c->params.values[PARAM_REVERB] = 0.0f;
  c->params.values[PARAM_TONE] = -1.0f;
  c->input.stick[STICK_LY] = -1.0f;
  c->input.stick[STICK_LX] = 1.0f;
  for (int frame = 0; frame < 14; ++frame) input_update_sticks(*c, 0.1f);
  EXPECT_NEAR(c->params.values[PARAM_REVERB], 0.98f, 1e-4f);
  EXPECT_NEAR(c->params.values[PARAM_TONE], 0.96f, 1e-4f);
  // Another 0.05 s would reach 1.015 and 1.03; the clamp stores the limit itself, so the
  // comparison can be exact.
  input_update_sticks(*c, 0.05f);
  EXPECT_EQ(c->params.values[PARAM_REVERB], 1.0f);
  EXPECT_EQ(c->params.values[PARAM_TONE], 1.0f);
}

TEST_F(Sticks, DeflectionShowsButNothingMovesOutsidePlay) {
  struct ModeCase { const char* name; int started, help_open, browser_open; };
  const ModeCase cases[] = {
      {"splash", 0, 0, 0}, {"help", 1, 1, 0}, {"browser", 1, 0, 1},
  };
  for (const ModeCase& mc : cases) {
    SCOPED_TRACE(mc.name);
    control_state_reset(*c, "/nonexistent-r5vk2-dir", nullptr);
    c->started = mc.started;
    c->help.open = mc.help_open;
    c->browser.open = mc.browser_open;
    const float start[4] = {0.1f, -0.59f, 0.59f, -1.0f};
    memcpy(c->input.stick, start, sizeof start);
    const ParamSet before = c->params;
    // The deflection is still worked out in each of these modes; only the step that applies it to
    // the parameters is left out.
    input_update_sticks(*c, 0.1f);
    EXPECT_EQ(memcmp(&before, &c->params, sizeof before), 0);
    EXPECT_NEAR(c->input.stick_deflection[STICK_LX], 0.0f, 1e-6f);
    EXPECT_NEAR(c->input.stick_deflection[STICK_LY], 0.5f, 1e-5f);
    EXPECT_NEAR(c->input.stick_deflection[STICK_RX], 0.5f, 1e-5f);
    EXPECT_NEAR(c->input.stick_deflection[STICK_RY], 1.0f, 1e-5f);
  }
}

}  // namespace
