#include "engine/audio_device.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "controls/control_state.h"
#include "app/settings.h"
#include "controls/input.h"
#include "controls/played_notes.h"
#include "engine/effects.h"
#include "engine/engine.h"
#include "engine/notes.h"
#include "tests/support/hand_sound.h"
#include "tests/support/spectrum_peak.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

// Counts every allocation of this test program while a thread has armed it.
#include "tests/support/alloc_counter.h"

namespace {

// Writes a sine of amplitude 0.5 to the left channel; the phase of frame k is 2 pi * hz * k /
// rate. At 220 Hz and 44100 frames a second one cycle takes about 200 frames. The callers pass the
// buffer on to engine_offer_sample and do not free it themselves.
SampleBuffer* make_tone(uint32_t frames, int32_t rate, float hz) {
  SampleBuffer* b = make_sound(frames, rate);
  for (uint32_t k = 0; k < frames; ++k) b->left[k] = 0.5f * sinf(6.2831853f * hz * k / rate);
  return b;
}

// The thread's floating-point control word: the audio callback sets
// flush-to-zero on the thread it runs on, and threads inherit it.
#if defined(__x86_64__) || defined(__i386__)
using FloatMode = unsigned;
FloatMode float_mode_get() { return _mm_getcsr(); }
void float_mode_put(FloatMode mode) { _mm_setcsr(mode); }
// Bit 15 flushes subnormal results to zero and bit 6 treats subnormal inputs as zero. Both must be
// set for a true answer.
bool flush_to_zero_on() { return (_mm_getcsr() & 0x8040u) == 0x8040u; }
// On a processor that matches none of these branches the macro stays undefined; the fixture then
// saves no mode and the flush-to-zero test is left out.
#define HAVE_FLOAT_MODE 1
#elif defined(__aarch64__)
using FloatMode = uint64_t;
FloatMode float_mode_get() {
  uint64_t fpcr;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
  return fpcr;
}
void float_mode_put(FloatMode mode) { __asm__ __volatile__("msr fpcr, %0" : : "r"(mode)); }
// Bit 24 of this register is the flush-to-zero bit, and the 32-bit ARM branch below tests the same
// position.
bool flush_to_zero_on() { return (float_mode_get() >> 24) & 1; }
#define HAVE_FLOAT_MODE 1
#elif defined(__arm__) && defined(__ARM_FP)
using FloatMode = uint32_t;
FloatMode float_mode_get() {
  uint32_t fpscr;
  __asm__ __volatile__("vmrs %0, fpscr" : "=r"(fpscr));
  return fpscr;
}
void float_mode_put(FloatMode mode) { __asm__ __volatile__("vmsr fpscr, %0" : : "r"(mode)); }
bool flush_to_zero_on() { return (float_mode_get() >> 24) & 1; }
#define HAVE_FLOAT_MODE 1
#endif

// The tests call the callback on their own thread, which would leave flush-to-zero on for later
// tests and for the threads they start. The mode is therefore saved first and put back last.
struct CallbackFixture : ::testing::Test {
  EngineState* engine = nullptr;
  ControlState* controls = nullptr;
#if defined(HAVE_FLOAT_MODE)
  FloatMode saved_mode = 0;
#endif
  void SetUp() override {
#if defined(HAVE_FLOAT_MODE)
    saved_mode = float_mode_get();
#endif
    engine = engine_create();
    ASSERT_NE(engine, nullptr);
    controls = control_state_new(".", engine);
    ASSERT_NE(controls, nullptr);
    // No audio subsystem: the device cannot open, the program runs silent,
    // and the scratch buffer is sized from the configured 512 frames.
    testing::internal::CaptureStderr();
    // Opening returns 0 even when no device could be opened; the message and the device id of 0
    // are what show the silent mode.
    ASSERT_EQ(audio_device_open(engine, 512), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    // rfind with position 0 can match at the start alone, so this is a prefix test. The reason for
    // the failure, which varies, stands between the two fixed parts.
    ASSERT_EQ(said.rfind("r5vk2: no audio device: ", 0), 0u) << said;
    ASSERT_NE(said.find(" (running silent)\n"), std::string::npos) << said;
    ASSERT_EQ(audio_device_id(), 0u);
    // The largest request the callback will render is twice the configured buffer: 2 * 512 frames.
    ASSERT_EQ(audio_max_frames(), 1024);
  }
  void TearDown() override {
    // The device is closed before the scratch buffer and the engine go, because its callback uses
    // both.
    audio_device_close();
    audio_device_free_scratch();
    control_state_delete(controls);
    engine_destroy(engine);
#if defined(HAVE_FLOAT_MODE)
    float_mode_put(saved_mode);
#endif
  }
  // Grains playing: a sound, the drone on, the splash dismissed.
  void play() {
    // 441000 frames at 44100 a second make ten seconds of sound.
    engine_offer_sample(*controls, make_tone(441000, 44100, 220.0f));
    controls->started = 1;
    controls->latch = 1;
    engine_exchange(*controls);
  }
};

TEST_F(CallbackFixture, ShortLengthsWriteNothingFourBytesRenderOneFrame) {
  // A frame is 4 bytes, two 16-bit channels, and a length is rounded down to whole frames: 6 bytes
  // give one frame and leave 2 bytes untouched. A negative length counts as nothing.
  struct Case {
    int len;
    int frames;
  };
  const Case cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {6, 1}, {-8, 0}, {400, 100}};
  play();
  for (const Case& c : cases) {
    uint8_t stream[512];
    memset(stream, 0xAB, sizeof stream);
    // scope_write grows by one for each rendered frame, so its increase tells how many frames the
    // engine produced.
    const int32_t before = engine->scope_write;
    audio_callback(nullptr, stream, c.len);
    EXPECT_EQ(engine->scope_write - before, c.frames) << c.len;
    for (int i = 4 * c.frames; i < 512; ++i) ASSERT_EQ(stream[i], 0xAB) << c.len << " " << i;
  }
}

TEST_F(CallbackFixture, OversizedRequestGivesSilenceAndLeavesTheEngine) {
  play();
  // One frame more than the limit. In the first call the extra frame is a guard that must keep its
  // 0xAB; in the second it is part of the request.
  std::vector<uint8_t> stream(4 * 1025, 0xAB);
  audio_callback(nullptr, stream.data(), 4 * 1024);  // exactly max_frames renders
  EXPECT_EQ(engine->scope_write, 1024);
  bool any_sound = false;
  // A byte that is neither the fill value nor 0 must have come from rendered sound.
  for (int i = 0; i < 4 * 1024; ++i) any_sound |= stream[i] != 0xAB && stream[i] != 0;
  EXPECT_TRUE(any_sound);
  EXPECT_EQ(stream[4 * 1024], 0xAB);

  // These three values move when grains are rendered. If they are unchanged after the oversized
  // request, the engine was not run and its output then muted.
  const float gate = engine->gate_level;
  const double head = engine->play_head;
  const uint32_t rng = engine->rng_state;
  std::fill(stream.begin(), stream.end(), 0xAB);
  audio_callback(nullptr, stream.data(), 4 * 1025);  // one frame more: silence
  for (uint8_t b : stream) ASSERT_EQ(b, 0);
  EXPECT_EQ(engine->scope_write, 1024);
  EXPECT_EQ(engine->gate_level, gate);
  EXPECT_EQ(engine->play_head, head);
  EXPECT_EQ(engine->rng_state, rng);
}

TEST_F(CallbackFixture, HundredFramesAreTwoBlocks) {
  // Per-block smoothing shows the number of blocks: 0.2 of the way each time.
  controls->scene = SCENE_TAPE;
  controls->params.values[PARAM_ECHO] = 1.0f;
  engine_exchange(*controls);
  // Starting from 0 makes the steps countable: 0.2 after one block and 0.2 + 0.8 * 0.2 = 0.36
  // after two. The tape amount moves by a tenth each time, to 0.1 and then 0.19.
  engine->smoothed[PARAM_ECHO] = 0.0f;
  int16_t stream[200];
  audio_callback(nullptr, reinterpret_cast<uint8_t*>(stream), 400);
  EXPECT_NEAR(engine->smoothed[PARAM_ECHO], 1.0f - 0.8f * 0.8f, 1e-6);  // 64 + 36
  EXPECT_NEAR(engine->tape_amount, 1.0f - 0.9f * 0.9f, 1e-6);
  EXPECT_EQ(engine->scope_write, 100);
  // The slow phase advances by each block's own length: 100 frames in all.
  EXPECT_NEAR(engine->lfo_phase[0], 0.43982297f * 100 / 44100.0f, 1e-7);
}

TEST(AudioConvert, ClampsScalesAndTruncates) {
  // Long enough to pass through the eight-at-a-time step and the leftovers,
  // with not-a-number and infinities in both.
  const float in[] = {1.5f, NAN, 0.99999f, -0.99999f, -INFINITY, -1.0f, 0.5f, -NAN,
                      0.0f, 3e-5f, -1.5f, INFINITY, 1.0f, NAN};
  // Not-a-number becomes 0, and the rest is clamped to -1..1, multiplied by 32767 and cut toward
  // zero: 0.5 gives 16383.5, stored as 16383. The lowest result is therefore -32767, not -32768.
  const int16_t want[] = {32767, 0, 32766, -32766, -32767, -32767, 16383, 0,
                          0, 0, -32767, 32767, 32767, 0};
  // 14 samples make one step of eight and six leftovers.
  constexpr int N = sizeof in / sizeof in[0];
  int16_t out[N];
  audio_convert(in, out, N);
  for (int i = 0; i < N; ++i) EXPECT_EQ(out[i], want[i]) << i << ": " << in[i];
}

TEST_F(CallbackFixture, ScopeHoldsTheNewest2048FramesInOrder) {
  engine_exchange(*controls);
  for (int j = 0; j < SCOPE_FRAMES; ++j) {
    ASSERT_EQ(controls->snapshot.scope_frames[j][0], 0.0f);  // nothing rendered yet
  }
  play();
  controls->cue_counts[0] = 3;  // clicks on top of the grains, after the limiter
  engine_exchange(*controls);
  std::vector<int16_t> out;
  int16_t stream[2 * 700];
  // Five calls give 3500 frames, more than the scope holds, so its ring wraps and the oldest frame
  // kept is 3500 - 2048 = 1452.
  for (int k = 0; k < 5; ++k) {
    audio_callback(nullptr, reinterpret_cast<uint8_t*>(stream), sizeof stream);
    out.insert(out.end(), stream, stream + 2 * 700);
  }
  engine_exchange(*controls);
  const size_t frames = out.size() / 2;
  ASSERT_EQ(frames, 3500u);
  int nonzero = 0;
  for (int j = 0; j < SCOPE_FRAMES; ++j) {
    const size_t f = frames - SCOPE_FRAMES + j;
    for (int ch = 0; ch < 2; ++ch) {
      const float s = controls->snapshot.scope_frames[j][ch];
      // The scope holds floats, so the clamp, scaling and truncation of audio_convert are repeated
      // here to compare exactly with the 16-bit output.
      const float clamped = fminf(fmaxf(s, -1.0f), 1.0f);
      ASSERT_EQ(static_cast<int16_t>(clamped * 32767.0f), out[2 * f + ch]) << j;
      nonzero += out[2 * f + ch] != 0;
    }
  }
  // Of 4096 compared values more than 2000 must be non-zero; otherwise two silent buffers would
  // pass.
  EXPECT_GT(nonzero, 2000);
}

TEST_F(CallbackFixture, SeveralBurstRequestsInOneBlockGiveOneBurst) {
  play();
  controls->latch = 0;
  engine_exchange(*controls);  // no drone: only bursts start grains
  engine->gate_level = 0.0f;
  controls->burst_count += 3;
  controls->cue_counts[CUE_CLICK] += 3;  // cue requests, unlike bursts, are each played
  engine_exchange(*controls);
  int bursts = 0;
  int16_t stream[2 * 64];
  // The 200 blocks cover 12800 frames, while the eighth grain starts near frame 8644, so the train
  // has time to finish.
  for (int block = 0; block < 200; ++block) {  // 8 grains take 7 x 1234.8 frames
    audio_callback(nullptr, reinterpret_cast<uint8_t*>(stream), sizeof stream);
    if (block == 0) {
      int clicks = 0;
      for (const CueVoice& c : engine->cues) clicks += (c.active && c.kind == CUE_CLICK) ? 1 : 0;
      EXPECT_EQ(clicks, 3);
      EXPECT_EQ(engine->burst_pending, 3);  // one burst: its first grain already started
    }
    // A grain's age is at most 64 at the end of the block it started in and larger after the next
    // one, so each grain is counted once.
    for (const GrainVoice& v : engine->voices) bursts += (v.active && v.burst && v.age <= 64) ? 1 : 0;
    // By now 1984 frames have passed and two grains have started, at 0 and about 1235. Two are
    // still pending, so the new request joins a running train.
    if (block == 30) {
      // A request while the train plays adds four more grains to it.
      controls->burst_count += 1;
      engine_exchange(*controls);
    }
  }
  EXPECT_EQ(bursts, 8);
  EXPECT_EQ(engine->burst_pending, 0);
}

TEST_F(CallbackFixture, SwapInTheCallbackStopsEveryGrain) {
  play();
  int16_t stream[2 * 64];
  for (int block = 0; block < 200; ++block) {
    audio_callback(nullptr, reinterpret_cast<uint8_t*>(stream), sizeof stream);
  }
  ASSERT_GT(engine->active_voices, 0);
  SampleBuffer* first = engine->current_sample;
  controls->latch = 0;
  engine_exchange(*controls);
  engine->gate_level = 0.0f;  // nothing new starts, so the swap alone decides
  SampleBuffer* next = make_tone(100000, 48000, 330.0f);
  // No exchange follows before the callbacks, so the offer alone has to bring the new sound to the
  // engine.
  engine_offer_sample(*controls, next);
  // The old sound stays in place for 17 blocks and the swap comes in the 18th. A change to the
  // swap delay or to the block length changes this count.
  for (int block = 0; block < 17; ++block) {
    audio_callback(nullptr, reinterpret_cast<uint8_t*>(stream), sizeof stream);
  }
  EXPECT_EQ(engine->current_sample, first);
  audio_callback(nullptr, reinterpret_cast<uint8_t*>(stream), sizeof stream);
  EXPECT_EQ(engine->current_sample, next);
  EXPECT_EQ(engine->retired_sample, first);
  EXPECT_EQ(engine->active_voices, 0);
  for (const GrainVoice& v : engine->voices) EXPECT_EQ(v.active, 0);
  // The callback just parks the old sound in retired_sample; this exchange, on the control side,
  // takes it away, which keeps freeing out of the audio thread.
  engine_exchange(*controls);
  EXPECT_EQ(engine->retired_sample, nullptr);
}

#if defined(HAVE_FLOAT_MODE)
TEST_F(CallbackFixture, FlushToZeroIsSetOnEachAudioThread) {
  for (int round = 0; round < 2; ++round) {
    bool before = true, after = false, after_short = false;
    float product = 1.0f;
    // The lambda writes its results to captured locals, which are read after join, so the two
    // threads do not touch them at the same time.
    std::thread audio([&] {
      before = flush_to_zero_on();
      uint8_t stream[4];
      audio_callback(nullptr, stream, 2);  // even a call that writes nothing sets it
      after_short = flush_to_zero_on();
      audio_callback(nullptr, stream, 4);
      after = flush_to_zero_on();
      // volatile keeps the compiler from working out the product in advance, which would bypass
      // the processor's mode.
      volatile float tiny = 1e-30f;
      volatile float small = 1e-10f;
      product = tiny * small;  // 1e-40 is subnormal: flushed, it is 0
    });
    audio.join();
    EXPECT_FALSE(before) << round;
    EXPECT_TRUE(after_short) << round;
    EXPECT_TRUE(after) << round;
    EXPECT_EQ(product, 0.0f) << round;
  }
  // Here, without flush-to-zero, the same product is not 0.
  volatile float tiny = 1e-30f;
  volatile float small = 1e-10f;
  EXPECT_GT(tiny * small, 0.0f);
}
#endif

TEST_F(CallbackFixture, RenderingAllocatesAndFreesNothing) {
  play();
  controls->scene = SCENE_DUST;
  engine_exchange(*controls);
  int16_t stream[2 * 1024];
  long during = 0;
  for (int scene = 0; scene < SCENE_COUNT; ++scene) {
    controls->scene = scene;
    apply_scene(controls->params, scene);
    controls->burst_count += 2;
    controls->cue_counts[scene % 3] += 2;
    controls->frozen = scene == SCENE_TAPE;
    // Notes flowing too: each scene releases the last one and strikes two.
    note_source_up(*controls, (scene + 7) % 8);
    note_source_down(*controls, scene % 8);
    note_source_down(*controls, NOTE_PAD_SOURCES + (scene + 3) % 8);
    note_source_up(*controls, NOTE_PAD_SOURCES + (scene + 2) % 8);
    // And a MIDI port's: clock, bend, pedal and a note struck and let go.
    const NoteEvent from_midi[] = {{NOTE_EVENT_CLOCK, 0, 0, 0, 0},
                                   {NOTE_EVENT_BEND, 0, 0, 0, static_cast<int16_t>(1000 * scene)},
                                   {NOTE_EVENT_SUSTAIN, 0, static_cast<uint8_t>(scene & 1 ? 127 : 0), 0, 0},
                                   {NOTE_EVENT_ON, static_cast<uint8_t>(40 + scene), 90, 0, 0},
                                   {NOTE_EVENT_OFF, static_cast<uint8_t>(40 + scene), 0, 0, 0}};
    for (const NoteEvent& e : from_midi) ASSERT_TRUE(event_ring_push(note_ring_midi(), e));
    engine_exchange(*controls);
    if (scene == SCENE_BLOOM) engine_offer_sample(*controls, make_tone(30000, 22050, 440.0f));
    alloc_counter::events.store(0);
    alloc_counter::armed = true;
    for (int call = 0; call < 60; ++call) {
      audio_callback(nullptr, reinterpret_cast<uint8_t*>(stream), 4 * (100 + 7 * call));
    }
    alloc_counter::armed = false;
    during += alloc_counter::events.load();
    // The swap happened inside the counted calls; the next exchange frees it.
    if (scene == SCENE_BLOOM) {
      EXPECT_NE(engine->retired_sample, nullptr);
    }
  }
  EXPECT_EQ(during, 0);
  int sounding = 0;
  for (const NoteSlot& slot : engine->notes) sounding += slot.sounding;
  // Two held from the keyboard and the pad, and three the last scene's pedal keeps: the
  // keyboard's and the pad's releases and the MIDI note.
  EXPECT_EQ(sounding, 5) << "the notes reached the callback";
  NoteEvent left;
  EXPECT_FALSE(event_ring_pop(note_ring_midi(), left)) << "every MIDI event was taken";
  EXPECT_EQ(engine->bend, 5000);

  // The counter itself works: an allocation while armed is seen.
  alloc_counter::events.store(0);
  alloc_counter::armed = true;
  static int* volatile probe;
  probe = new int(5);
  delete probe;
  alloc_counter::armed = false;
#if defined(ALLOC_COUNTER_SANITIZED)
  EXPECT_EQ(alloc_counter::events.load(), 2);  // new and delete
#else
  EXPECT_EQ(alloc_counter::events.load(), 4);  // and the malloc and free beneath them
#endif
}

// A key of the keyboard through the input, the ring and the audio callback to the
// output: a 400 Hz sine played by keys 1 and 5 comes out a fifth apart.
TEST_F(CallbackFixture, NumberKeysPlayTheirIntervalThroughTheEngine) {
  engine_offer_sample(*controls, make_tone(441000, 44100, 400.0f));
  controls->started = 1;
  controls->latch = 0;  // the notes alone
  // Grains with no random pitch, and effects that add no partials of their own.
  float* p = controls->params.values;
  p[PARAM_PITCH] = 0.0f;
  p[PARAM_SIZE] = 1000.0f;  // long grains: a narrow line
  clean_pitch_knobs(p);
  engine_exchange(*controls);
  InputDevices devices{};
  JoyMap map{};
  auto key = [&](SDL_Keycode code, int down) {
    SDL_Event event;
    memset(&event, 0, sizeof event);
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.type = event.type;
    event.key.keysym.sym = code;
    input_handle_event(*controls, devices, map, event);
  };
  int16_t stream[2 * 512];
  auto render = [&](int frames, std::vector<float>* left) {
    for (int done = 0; done < frames; done += 512) {
      audio_callback(nullptr, reinterpret_cast<uint8_t*>(stream), sizeof stream);
      for (int i = 0; left && i < 512; ++i) left->push_back(stream[2 * i] / 32768.0f);
    }
  };
  auto listen = [&](SDL_Keycode code) {
    key(code, 1);
    render(22528, nullptr);  // past the first grains and the filters' settling
    std::vector<float> left;
    render(32768, &left);
    key(code, 0);
    return spectrum_peak_hz(std::vector<double>(left.begin(), left.end()), 300.0, 700.0);
  };
  std::vector<float> before;
  render(8192, &before);
  float loudest = 0.0f;
  for (float v : before) loudest = fmaxf(loudest, fabsf(v));
  EXPECT_EQ(loudest, 0.0f) << "no drone, no note: silence";

  const double tonic = listen(SDLK_1);
  EXPECT_NEAR(tonic, 400.0, 4.0);
  std::vector<float> after;
  render(66560, nullptr);  // the grains in flight end: 1.2 s at the most
  render(8192, &after);
  loudest = 0.0f;
  for (float v : after) loudest = fmaxf(loudest, fabsf(v));
  EXPECT_LT(loudest, 1e-3f) << "released";

  const double fifth = listen(SDLK_5);
  // A semitone is 6 %: within 0.5 % is a fifth and nothing else.
  EXPECT_NEAR(fifth / tonic, pow(2.0, 7.0 / 12.0), 0.005) << tonic << " " << fifth;
}

struct DeviceFixture : ::testing::Test {
  EngineState* engine = nullptr;
  void SetUp() override {
    // The last argument 0 leaves a driver already chosen in the environment in force.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    engine = engine_create();
    ASSERT_NE(engine, nullptr);
  }
  void TearDown() override {
    audio_device_close();
    audio_device_free_scratch();
    engine_destroy(engine);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
};

TEST_F(DeviceFixture, BufferSizeFollowsTheSettings) {
  for (int frames : {128, 1024, 8192}) {
    testing::internal::CaptureStderr();
    ASSERT_EQ(audio_device_open(engine, frames), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(audio_device_id(), 0u) << said;
    EXPECT_EQ(said, "r5vk2: audio 44100 Hz, " + std::to_string(frames) + " frames per buffer\n");
    EXPECT_EQ(audio_max_frames(), 2 * frames);
    // Closed before the next size is opened; the scratch buffer stays and must follow the new
    // size, from 256 to 2048 to 16384 frames.
    audio_device_close();
  }
}

TEST_F(DeviceFixture, OpensPausedAndRunsOnceUnpaused) {
  testing::internal::CaptureStderr();
  ASSERT_EQ(audio_device_open(engine, 2048), 0);
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_NE(audio_device_id(), 0u) << said;
  EXPECT_EQ(said, "r5vk2: audio 44100 Hz, 2048 frames per buffer\n");
  EXPECT_EQ(audio_max_frames(), 4096);
  EXPECT_EQ(SDL_GetAudioDeviceStatus(audio_device_id()), SDL_AUDIO_PAUSED);
  // A 2048-frame buffer lasts about 46 ms, so a running device would have asked for sound by now.
  SDL_Delay(50);
  engine_lock();
  EXPECT_EQ(engine->scope_write, 0);  // paused: the callback has not run
  engine_unlock();

  audio_device_unpause();
  int32_t written = 0;
  // Waits up to two seconds in steps of 10 ms and stops at the first sign of rendering, with the
  // lock held just for the read.
  for (int wait = 0; wait < 200 && written == 0; ++wait) {
    SDL_Delay(10);
    engine_lock();
    written = engine->scope_write;
    engine_unlock();
  }
  EXPECT_GT(written, 0);
  EXPECT_EQ(written % 2048, 0);  // whole device buffers

  audio_device_close();
  EXPECT_EQ(audio_device_id(), 0u);
  engine_lock();  // nothing open: does nothing
  engine_unlock();
}

}  // namespace
