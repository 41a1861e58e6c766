// The main loop's part in a recording: START+R1 read from the keyboard starts a
// take, every way out of the loop finishes it, and a slow card never stops the frames.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "controls/control_state.h"
#include "app/main_loop.h"
#include "app/settings.h"
#include "controls/input.h"
#include "engine/audio_device.h"
#include "engine/engine.h"
#include "tests/support/file_bytes.h"
#include "tests/support/hand_sound.h"
#include "tests/support/recorder_faults.h"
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

// The program's window, audio device and engine over a data folder of its own,
// a tone playing.
struct LoopRig {
  TempDir dir;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(CANVAS_WIDTH * CANVAS_HEIGHT);
  Canvas canvas{pixels.data(), CANVAS_WIDTH, CANVAS_HEIGHT};
  EngineState* engine = nullptr;
  ControlState* controls = nullptr;

  bool open() {
    if (!dir.make("r5vk2_loop_rec_")) return false;
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);  // a device thread that calls back at its pace
    EXPECT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO), 0) << SDL_GetError();
    window = SDL_CreateWindow("R5-VK2", 0, 0, CANVAS_WIDTH, CANVAS_HEIGHT, SDL_WINDOW_HIDDEN);
    renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                           CANVAS_WIDTH, CANVAS_HEIGHT)
                       : nullptr;
    EXPECT_NE(texture, nullptr) << SDL_GetError();
    if (!texture) return false;
    engine = engine_create();
    controls = control_state_new(dir.path.c_str(), engine);
    controls->lock = engine_lock;
    controls->unlock = engine_unlock;
    testing::internal::CaptureStderr();
    const int opened = audio_device_open(engine, 512);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened, 0);
    if (opened != 0) return false;
    SampleBuffer* tone = make_sound(44100);
    for (uint32_t k = 0; k < 44100; ++k) tone->left[k] = 0.4f * sinf(0.05f * k);
    engine_offer_sample(*controls, tone);
    controls->started = 1;
    audio_device_unpause();
    return true;
  }

  // The main loop until it ends, with `hands` pushing events from their own thread.
  void run(const std::function<void()>& hands) {
    std::thread player(hands);
    InputDevices devices{};
    const Settings settings = load_settings((dir.path + "/none.cfg").c_str());
    main_loop_run(*controls, devices, settings, canvas, renderer, texture);
    player.join();
  }

  std::vector<std::string> takes() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path + "/recordings")) {
      names.push_back(entry.path());
    }
    return names;
  }

  ~LoopRig() {
    if (engine) audio_device_close();
    audio_device_free_scratch();
    if (controls) control_state_delete(controls);
    if (engine) engine_destroy(engine);
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }
};

void push(std::initializer_list<SDL_Event> events) {
  for (SDL_Event e : events) SDL_PushEvent(&e);
}

// START held, R1 tapped, START let go.
void press_record() {
  push({key(SDLK_RETURN, true), key(SDLK_w, true), key(SDLK_w, false), key(SDLK_RETURN, false)});
}

uint32_t data_size(const std::vector<unsigned char>& bytes) {
  return bytes[40] | (bytes[41] << 8) | (bytes[42] << 16) | (static_cast<uint32_t>(bytes[43]) << 24);
}

TEST(MainLoopRecording, EveryWayOutFinishesTheTake) {
  SDL_Event close_window{};
  close_window.type = SDL_WINDOWEVENT;
  close_window.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  struct Case {
    const char* name;
    std::vector<SDL_Event> ending;
  };
  const Case cases[] = {
      {"Escape", {key(SDLK_ESCAPE, true)}},
      {"START+SELECT", {key(SDLK_RETURN, true), key(SDLK_BACKSPACE, true)}},
      {"the window closed", {close_window, quit}},
  };
  for (const Case& c : cases) {
    LoopRig rig;
    ASSERT_TRUE(rig.open());
    // A player's hands: a take begun, half a second later the way out.
    rig.run([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      press_record();
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      for (SDL_Event e : c.ending) SDL_PushEvent(&e);
    });
    EXPECT_EQ(rig.controls->rec.recording, 0) << c.name;
    const std::vector<std::string> takes = rig.takes();
    ASSERT_EQ(takes.size(), 1u) << c.name;
    const std::vector<unsigned char> bytes = read_all(takes[0]);
    ASSERT_GT(bytes.size(), 44u + 6u * 4410u) << c.name << ": a tenth of a second at least";
    EXPECT_EQ(data_size(bytes), bytes.size() - 44u) << c.name << ": the header covers the whole take";
  }
}

// Writes at 64 KB/s, a quarter of the take's rate: the stop and the way out
// leave the saving to the writer, and the frames go on being drawn. The time
// the frames saw (their summed steps, each at most 0.1 s) keeps up with the
// clock, where a main thread waiting on the card would lose all but 0.1 s of
// the wait. Quitting ends within its bound with the take cut short and closed.
TEST(MainLoopRecording, ASlowCardNeverFreezesTheScreen) {
  FaultyFiles files;
  files.bytes_per_second = 65536.0;
  FaultyFilesInstalled installed(files);
  struct Case {
    const char* name;
    int take_ms;
    int quit_after_ms;  // from the stop
    bool cut_short;
  };
  for (const Case c : {Case{"saved, then quit", 1000, 5500, false}, Case{"quit while saving", 2000, 200, true}}) {
    SCOPED_TRACE(c.name);
    LoopRig rig;
    ASSERT_TRUE(rig.open());
    using Clock = std::chrono::steady_clock;
    Clock::time_point quitting;
    const Clock::time_point begun = Clock::now();
    const float ui_begun = rig.controls->ui_time;
    rig.run([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      press_record();
      std::this_thread::sleep_for(std::chrono::milliseconds(c.take_ms));
      press_record();
      std::this_thread::sleep_for(std::chrono::milliseconds(c.quit_after_ms));
      quitting = Clock::now();
      push({key(SDLK_ESCAPE, true)});
    });
    const Clock::time_point ended = Clock::now();
    const double wall = std::chrono::duration<double>(ended - begun).count();
    const double framed = rig.controls->ui_time - ui_begun;
    const double leaving = std::chrono::duration<double>(ended - quitting).count();
    printf("%s: %.2f s run, %.2f s of it seen by frames, %.2f s from the way out to the end\n", c.name, wall,
           framed, leaving);
    EXPECT_GT(framed, wall - 1.0) << "frames stopped while the take was saved";
    const std::vector<std::string> takes = rig.takes();
    ASSERT_EQ(takes.size(), 1u);
    const std::vector<unsigned char> bytes = read_all(takes[0]);
    ASSERT_GT(bytes.size(), 44u + 6u * 4410u);
    EXPECT_EQ(data_size(bytes), bytes.size() - 44u) << "closed with its sizes";
    const double seconds = (bytes.size() - 44.0) / 6.0 / 44100.0;
    EXPECT_EQ(std::string(rig.controls->status.text).rfind("REC SAVED: 00:0", 0), 0u) << rig.controls->status.text;
    if (c.cut_short) {
      // Two seconds played; what a quarter-rate card took in that time and the wait.
      EXPECT_GE(leaving, TAKE_QUIT_DRAIN_SECONDS - 0.1) << "the wait for the rest";
      EXPECT_LT(leaving, TAKE_QUIT_SECONDS + 1.0);
      EXPECT_LT(seconds, 1.7) << "cut short";
    } else {
      EXPECT_LT(leaving, 1.0) << "nothing left to wait for";
      EXPECT_GT(seconds, 0.5) << "the whole take";
    }
  }
}

}  // namespace
