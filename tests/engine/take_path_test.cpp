// The recording path of the audio callback, in a test program of its own: it
// counts every allocation of the program, which only one file of a program may do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "controls/control_state.h"
#include "app/recorder.h"
#include "engine/audio_device.h"
#include "engine/engine.h"
#include "engine/take_ring.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/hand_sound.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int CALL_FRAMES = 512;
constexpr int CALLS = 345;  // 176 640 frames, 4 s: more than the ring holds

struct Played {
  std::vector<int16_t> out;   // what the device got
  std::vector<float> take;    // what reached the (stalled, then released) writer
  uint32_t dropped = 0;
  long allocations = 0;
};

// Plays grains for four seconds with the drone on; `clicks` asks for three
// clicks a second in. With `record`, a writer that is stalled from the start
// lets the ring fill, and is released only when the playing is over.
Played play(bool record, bool clicks) {
  Played run;
  EngineState* engine = engine_create();
  ControlState* controls = control_state_new(".", engine);
  testing::internal::CaptureStderr();
  const int opened = audio_device_open(engine, CALL_FRAMES);
  testing::internal::GetCapturedStderr();
  if (!engine || !controls || opened != 0) {
    ADD_FAILURE() << "no engine";
    return run;
  }
  SampleBuffer* tone = make_sound(441000);
  for (uint32_t k = 0; k < 441000; ++k) tone->left[k] = 0.5f * sinf(0.031f * k);
  engine_offer_sample(*controls, tone);
  controls->started = 1;
  controls->latch = 1;

  TakeRing& ring = take_ring();
  std::mutex stall;
  std::condition_variable released;
  bool go = false;
  std::thread writer;
  const uint32_t dropped_before = ring.dropped.load();
  if (record) {
    take_ring_arm(ring);
    writer = std::thread([&] {
      std::unique_lock<std::mutex> hold(stall);
      released.wait(hold, [&] { return go; });
      std::vector<float> part(2 * 4096);
      int got;
      while ((got = take_ring_pop(ring, part.data(), 4096)) > 0) {
        run.take.insert(run.take.end(), part.begin(), part.begin() + 2 * got);
      }
    });
  }

  std::vector<int16_t> stream(2 * CALL_FRAMES);
  for (int call = 0; call < CALLS; ++call) {
    if (clicks && call == 86) controls->cue_counts[CUE_CLICK] += 3;
    engine_exchange(*controls);
    alloc_counter::events.store(0);
    alloc_counter::armed = true;
    audio_callback(nullptr, reinterpret_cast<uint8_t*>(stream.data()), 4 * CALL_FRAMES);
    alloc_counter::armed = false;
    run.allocations += alloc_counter::events.load();
    run.out.insert(run.out.end(), stream.begin(), stream.end());
  }
  if (record) {
    take_ring_disarm(ring);
    run.dropped = ring.dropped.load() - dropped_before;
    {
      std::lock_guard<std::mutex> hold(stall);
      go = true;
    }
    released.notify_one();
    writer.join();
  }
  audio_device_close();
  audio_device_free_scratch();
  control_state_delete(controls);
  engine_destroy(engine);
  return run;
}

TEST(TakePath, AStalledWriterCostsFramesNeverTheSoundOrAnAllocation) {
  const Played plain = play(false, false);
  const Played recorded = play(true, false);
  ASSERT_EQ(plain.out.size(), 2u * CALL_FRAMES * CALLS);
  // The device hears the same bytes with or without the recording.
  ASSERT_EQ(recorded.out.size(), plain.out.size());
  EXPECT_EQ(memcmp(recorded.out.data(), plain.out.data(), plain.out.size() * 2), 0);
  EXPECT_EQ(recorded.allocations, 0);
  // The writer took nothing while stalled: everything past the ring's room was dropped.
  EXPECT_EQ(recorded.dropped, static_cast<uint32_t>(CALL_FRAMES * CALLS) - TAKE_RING_FRAMES);
  ASSERT_EQ(recorded.take.size(), 2u * TAKE_RING_FRAMES);
  // Without cues the take is exactly what was played, up to the ring's room.
  std::vector<int16_t> converted(recorded.take.size());
  audio_convert(recorded.take.data(), converted.data(), static_cast<int>(converted.size()));
  EXPECT_EQ(memcmp(converted.data(), plain.out.data(), converted.size() * 2), 0);
  EXPECT_GT(*std::max_element(plain.out.begin(), plain.out.end()), 1000) << "grains sounded";

  // The counter itself works on this thread.
  alloc_counter::events.store(0);
  alloc_counter::armed = true;
  static int* volatile probe;
  probe = new int(5);
  delete probe;
  alloc_counter::armed = false;
  EXPECT_GE(alloc_counter::events.load(), 2);
}

TEST(TakePath, ClicksReachTheDeviceButNotTheTake) {
  const Played quiet = play(true, false);
  const Played clicked = play(true, true);
  ASSERT_EQ(quiet.take.size(), clicked.take.size());
  EXPECT_EQ(memcmp(quiet.take.data(), clicked.take.data(), quiet.take.size() * sizeof(float)), 0);
  EXPECT_NE(memcmp(quiet.out.data(), clicked.out.data(), quiet.out.size() * 2), 0);
}

// The three threads as the program runs them: the device's thread in the
// callback, the main thread exchanging and starting and stopping takes, the
// writer draining into files. Run under ThreadSanitizer by the test command.
TEST(TakePath, TakesWhileTheDevicePlaysAndTheMainThreadExchanges) {
  TempDir dir;
  ASSERT_TRUE(dir.make("r5vk2_take_path_"));
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
  EngineState* engine = engine_create();
  ControlState* controls = control_state_new(dir.path.c_str(), engine);
  ASSERT_TRUE(engine && controls);
  controls->lock = engine_lock;
  controls->unlock = engine_unlock;
  testing::internal::CaptureStderr();
  ASSERT_EQ(audio_device_open(engine, 256), 0);
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_NE(audio_device_id(), 0u) << said;
  SampleBuffer* tone = make_sound(44100);
  for (uint32_t k = 0; k < 44100; ++k) tone->left[k] = 0.4f * sinf(0.05f * k);
  engine_offer_sample(*controls, tone);
  controls->started = 1;
  controls->latch = 1;
  audio_device_unpause();

  static Recorder recorder;
  const std::string folder = dir.path + "/recordings";
  recorder_setup(recorder, &take_ring(), folder.c_str(), 44 + 6 * 8000);  // splits as well
  for (int frame = 0; frame < 150; ++frame) {
    if (frame % 50 == 5 || frame % 50 == 40) controls->rec.requests += 1;
    controls->params.values[PARAM_FILTER] = 0.3f + 0.005f * (frame % 100);
    controls->burst_count += frame % 7 == 0;
    recorder_update(recorder, *controls);
    engine_exchange(*controls);
    SDL_Delay(8);
  }
  recorder_stop(recorder, *controls);
  for (int wait = 0; wait < 10000 && recorder_busy(recorder); ++wait) {
    SDL_Delay(1);
    recorder_update(recorder, *controls);  // the writer saves the last take on its own
  }
  ASSERT_FALSE(recorder_busy(recorder));
  audio_device_close();
  audio_device_free_scratch();
  control_state_delete(controls);
  engine_destroy(engine);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  EXPECT_GT(recorder.frames.load(), 0u) << "the last take got frames from the device's thread";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files += entry.is_regular_file();
  EXPECT_GE(files, 3) << "three takes";
}

}  // namespace
