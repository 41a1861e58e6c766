// The main loop's part in a recording: START+R1 read from the keyboard starts a
// take, and every way out of the loop finishes it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/control_state.h"
#include "app/main_loop.h"
#include "app/settings.h"
#include "controls/input.h"
#include "engine/audio_device.h"
#include "engine/engine.h"
#include "tests/support/file_bytes.h"
#include "tests/support/hand_sound.h"
#include "tests/support/temp_dir.h"

namespace {

// The event starts zeroed, so its repeat count is 0 and it reads as a fresh press, not as keyboard
// auto-repeat.
SDL_Event key(SDL_Keycode code, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = code;
  return e;
}

TEST(MainLoopRecording, EveryWayOutFinishesTheTake) {
  // SDL follows the close of the last window with a quit event, so the third case pushes both, in
  // that order.
  SDL_Event close_window{};
  close_window.type = SDL_WINDOWEVENT;
  close_window.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  struct Case {
    const char* name;
    std::vector<SDL_Event> ending;
  };
  // The second ending sends no key-up, so START is still down when SELECT arrives. START has to be
  // pressed again here because the hands let it go after starting the take.
  const Case cases[] = {
      {"Escape", {key(SDLK_ESCAPE, true)}},
      {"START+SELECT", {key(SDLK_RETURN, true), key(SDLK_BACKSPACE, true)}},
      {"the window closed", {close_window, quit}},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case keeps the takes of earlier cases out of the count below.
    TempDir dir;
    ASSERT_TRUE(dir.make("r5vk2_loop_rec_"));
    // The last argument 0 leaves a driver already named in the environment in force.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);  // a device thread that calls back at its pace
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("R5-VK2", 0, 0, CANVAS_WIDTH, CANVAS_HEIGHT, SDL_WINDOW_HIDDEN);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                        SDL_TEXTUREACCESS_STREAMING, CANVAS_WIDTH,
                                                        CANVAS_HEIGHT)
                                    : nullptr;
    ASSERT_NE(texture, nullptr) << SDL_GetError();
    std::vector<uint32_t> pixels(CANVAS_WIDTH * CANVAS_HEIGHT);
    Canvas canvas{pixels.data(), CANVAS_WIDTH, CANVAS_HEIGHT};

    EngineState* engine = engine_create();
    ControlState* controls = control_state_new(dir.path.c_str(), engine);
    controls->lock = engine_lock;
    controls->unlock = engine_unlock;
    testing::internal::CaptureStderr();
    ASSERT_EQ(audio_device_open(engine, 512), 0);
    testing::internal::GetCapturedStderr();
    // Only the left channel is filled: 0.05 radians a frame is about 351 Hz at 44100 frames a
    // second.
    SampleBuffer* tone = make_sound(44100);
    for (uint32_t k = 0; k < 44100; ++k) tone->left[k] = 0.4f * sinf(0.05f * k);
    engine_offer_sample(*controls, tone);
    controls->started = 1;
    audio_device_unpause();

    // A player's hands: START held, R1 tapped, START let go; half a second later the way out.
    std::thread hands([&] {
      // Gives the main thread time to enter the loop before the first key arrives.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // The order matters: W must go down while RETURN is still held. SDL_PushEvent copies each
      // event into the queue, so the loop variable may go out of scope at once.
      for (SDL_Event e : {key(SDLK_RETURN, true), key(SDLK_w, true), key(SDLK_w, false),
                          key(SDLK_RETURN, false)}) {
        SDL_PushEvent(&e);
      }
      // At 44100 Hz, 600 ms is about 26460 frames, six times the 4410 asked for below, which
      // leaves room for a slow start.
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      for (SDL_Event e : c.ending) SDL_PushEvent(&e);
    });
    InputDevices devices{};
    const Settings settings = load_settings((dir.path + "/none.cfg").c_str());
    // Runs on the thread that set up SDL's video, and returns only once the ending has been acted
    // on. No recorder function is called from this test, so the finished take found below is the
    // loop's own work.
    main_loop_run(*controls, devices, settings, canvas, renderer, texture);
    hands.join();
    EXPECT_EQ(controls->recording, 0) << c.name;

    std::vector<std::string> takes;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path + "/recordings")) {
      takes.push_back(entry.path());
    }
    // Exactly one file also shows that the second START press in START+SELECT began no further
    // take.
    ASSERT_EQ(takes.size(), 1u) << c.name;
    const std::vector<unsigned char> bytes = read_all(takes[0]);
    // The header takes 44 bytes and a frame 6, two channels of 3 bytes each.
    ASSERT_GT(bytes.size(), 44u + 6u * 4410u) << c.name << ": a tenth of a second at least";
    // The data length, least significant byte first. The top byte is widened to unsigned before
    // the shift, since 128 or more shifted by 24 would not fit an int.
    const uint32_t data = bytes[40] | (bytes[41] << 8) | (bytes[42] << 16) |
                          (static_cast<uint32_t>(bytes[43]) << 24);
    EXPECT_EQ(data, bytes.size() - 44u) << c.name << ": the header covers the whole take";

    // The device goes first, because its thread may use the scratch buffers and the engine until
    // it is closed.
    audio_device_close();
    audio_device_free_scratch();
    control_state_delete(controls);
    engine_destroy(engine);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
  }
}

}  // namespace
