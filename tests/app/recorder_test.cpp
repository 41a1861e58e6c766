#include "app/recorder.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/control_state.h"
#include "engine/engine.h"
#include "engine/take_ring.h"
#include "sources/wav_reader.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

// Sample k of a test take: m / 2^23 with m running over the whole 24-bit range,
// left and right apart. Exact in float; stored as m - sign(m), since the writer
// scales by 2^23 - 1 and truncates: m (1 - 2^-23) lies between m - 1 and m.
int32_t test_m(uint32_t k, int channel) {
  const uint32_t spread = (k * 2654435761u + static_cast<uint32_t>(channel) * 40503u) >> 8;
  return static_cast<int32_t>(spread % 16777215u) - 8388607;
}
float test_sample(uint32_t k, int channel) { return static_cast<float>(test_m(k, channel)) / 8388608.0f; }
float stored_sample(uint32_t k, int channel) {
  const int32_t m = test_m(k, channel);
  return static_cast<float>(m - (m > 0) + (m < 0)) / 8388608.0f;
}

uint32_t u32_at(const std::vector<unsigned char>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// What the project's own reader makes of a file: a copy of its frames, or none.
struct Loaded {
  int status = -1;
  uint32_t frames = 0;
  int32_t channels = 0;
  int32_t rate = 0;
  std::vector<float> left, right;
  std::string message;
};

Loaded load(const std::string& path) {
  Loaded out;
  EngineState* engine = engine_create();
  ControlState* controls = control_state_new(".", engine);
  out.status = wav_load(*controls, path.c_str(), "TAKE");
  out.message = controls->status.text;
  if (out.status == 0 && engine->current_sample) {
    const SampleBuffer& s = *engine->current_sample;
    out.frames = s.frame_count;
    out.channels = s.channels;
    out.rate = s.sample_rate;
    out.left.assign(s.left, s.left + s.frame_count);
    out.right.assign(s.right, s.right + s.frame_count);
  }
  control_state_delete(controls);
  engine_destroy(engine);
  return out;
}

std::vector<std::string> takes_in(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  closedir(dir);
  // In the order they were begun: by time stamp, then by the "-N" of a second take in one second.
  auto key = [](const std::string& n) {
    const std::string stamp = n.substr(0, 21);
    const size_t dash = n.find('-', 21);
    return std::make_pair(stamp, dash == std::string::npos ? 1 : atoi(n.c_str() + dash + 1));
  };
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
  return names;
}

struct RecorderTest : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(dir.make("r5vk2_rec_"));
    folder = dir.path + "/recordings";
    ring = std::make_unique<TakeRing>();
    recorder = std::make_unique<Recorder>();
    controls = control_state_new(dir.path.c_str(), nullptr);
    controls->started = 1;
    recorder_setup(*recorder, ring.get(), folder.c_str(), TAKE_FILE_LIMIT);
  }
  void TearDown() override {
    recorder_stop(*recorder, *controls);
    control_state_delete(controls);
  }
  // The callback's side: frames fed of the test take, from frame `fed` on.
  void feed(int n) {
    std::vector<float> frames(2 * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      frames[2 * i] = test_sample(fed + i, 0);
      frames[2 * i + 1] = test_sample(fed + i, 1);
    }
    for (int at = 0; at < n; at += 64) take_ring_push(*ring, frames.data() + 2 * at, std::min(64, n - at));
    fed += static_cast<uint32_t>(n);
  }
  void toggle() {
    controls->record_requests += 1;
    recorder_update(*recorder, *controls);
  }
  std::string status() const { return controls->status.text; }

  TempDir dir;
  std::string folder;
  std::unique_ptr<TakeRing> ring;
  std::unique_ptr<Recorder> recorder;
  ControlState* controls = nullptr;
  uint32_t fed = 0;
};

TEST_F(RecorderTest, ATakeIsA24BitStereoWavNamedForItsStart) {
  toggle();
  ASSERT_EQ(controls->recording, 1);
  const std::vector<std::string> names = takes_in(folder);
  ASSERT_EQ(names.size(), 1u);
  // r5vk2-YYYYMMDD-HHMMSS.wav
  const std::string& n = names[0];
  bool digits = n.size() == 25;
  for (size_t i : {6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18, 19, 20}) digits = digits && isdigit(n[i]);
  EXPECT_TRUE(digits && n.rfind("r5vk2-20", 0) == 0 && n[14] == '-' && n.substr(21) == ".wav") << n;
  EXPECT_EQ(status(), "REC: " + names[0]);
  EXPECT_EQ(controls->status.colour, REC_OK_COLOUR);
  feed(3000);
  // Beyond the ends of the range and not a number at all.
  const float odd[8] = {1.0f, -1.0f, 1.5f, -3.0f, NAN, 0.0f, 0.5f, -0.5f};
  take_ring_push(*ring, odd, 4);
  toggle();
  EXPECT_EQ(controls->recording, 0);
  EXPECT_EQ(status(), "REC SAVED: 00:00");

  const std::string path = folder + "/" + names[0];
  const std::vector<unsigned char> bytes = read_all(path);
  ASSERT_EQ(bytes.size(), 44u + 6u * 3004u);
  EXPECT_EQ(memcmp(bytes.data(), "RIFF", 4), 0);
  EXPECT_EQ(u32_at(bytes, 4), 36u + 6u * 3004u);
  const unsigned char format[] = {'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
                                  0x44, 0xAC, 0, 0, 0x98, 0x09, 0x04, 0, 6, 0, 24, 0, 'd', 'a', 't', 'a'};
  EXPECT_EQ(memcmp(bytes.data() + 8, format, sizeof format), 0);  // 44 100 Hz, 264 600 bytes/s
  EXPECT_EQ(u32_at(bytes, 40), 6u * 3004u);

  const Loaded take = load(path);
  ASSERT_EQ(take.status, 0) << take.message;
  ASSERT_EQ(take.frames, 3004u);
  EXPECT_EQ(take.channels, 2);
  EXPECT_EQ(take.rate, 44100);
  for (uint32_t k = 0; k < 3000; ++k) {
    ASSERT_EQ(take.left[k], stored_sample(k, 0)) << k;
    ASSERT_EQ(take.right[k], stored_sample(k, 1)) << k;
  }
  const float full = 8388607.0f / 8388608.0f;
  const float expected_odd[8] = {full, -full, full, -full, 0.0f, 0.0f, 4194303.0f / 8388608.0f,
                                 -4194303.0f / 8388608.0f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(take.left[3000 + i], expected_odd[2 * i]) << i;
    EXPECT_EQ(take.right[3000 + i], expected_odd[2 * i + 1]) << i;
  }
}

TEST_F(RecorderTest, IndicatorTimeSavedTimeAndDroppedFrames) {
  toggle();
  feed(2 * 44100 + 30);
  recorder_update(*recorder, *controls);
  EXPECT_EQ(controls->recording, 1);
  EXPECT_NEAR(controls->record_seconds, 2.0f, 0.01f);
  // A writer that cannot keep up: the ring's owner sees the drop count grow.
  ring->dropped.fetch_add(77);
  recorder_update(*recorder, *controls);
  EXPECT_EQ(status(), "REC: 77 FRAMES DROPPED");
  EXPECT_EQ(controls->status.colour, REC_FAILURE_COLOUR);
  EXPECT_NEAR(controls->record_seconds, (2 * 44100 + 30 + 77) / 44100.0f, 0.01f);
  feed(44100 * 60 / 100);
  toggle();
  EXPECT_EQ(status(), "REC SAVED: 00:02");
  EXPECT_EQ(controls->recording, 0);
  EXPECT_EQ(controls->record_seconds, 0.0f);
  EXPECT_EQ(load(folder + "/" + takes_in(folder)[0]).frames, 2u * 44100u + 30u + 26460u);
}

TEST_F(RecorderTest, TwoPressesInOneFrameCancelOut) {
  controls->record_requests += 2;
  recorder_update(*recorder, *controls);
  EXPECT_EQ(controls->recording, 0);
  EXPECT_TRUE(takes_in(folder).empty());
  toggle();
  EXPECT_EQ(controls->recording, 1) << "the next press starts a take";
}

TEST_F(RecorderTest, TwoTakesInOneSecondAreBothKept) {
  toggle();
  feed(1000);
  toggle();
  toggle();
  feed(2000);
  toggle();
  const std::vector<std::string> names = takes_in(folder);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(load(folder + "/" + names[0]).frames, 1000u);
  EXPECT_EQ(load(folder + "/" + names[1]).frames, 2000u);
}

// A kill at any moment leaves the file as it is: a copy taken while the writer
// runs is such a file. Its header must match its data and cover all but the
// last moments.
TEST_F(RecorderTest, TheHeaderKeepsUpWithTheDataWhileRecording) {
  toggle();
  const std::string path = folder + "/" + takes_in(folder)[0];
  const auto begun = std::chrono::steady_clock::now();
  int snapshots = 0;
  uint32_t best = 0;
  while (std::chrono::steady_clock::now() - begun < std::chrono::milliseconds(2600)) {
    feed(2205);  // real time, 50 ms a turn
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const uint32_t fed_now = fed;
    const std::vector<unsigned char> bytes = read_all(path);  // the header is read first
    ASSERT_GE(bytes.size(), 44u);
    const uint32_t data = u32_at(bytes, 40);
    ASSERT_EQ(u32_at(bytes, 4), data + 36u);
    ASSERT_EQ(data % 6u, 0u);
    ASSERT_LE(data, bytes.size() - 44u);
    // At most a header period and a drain behind what was fed (in frames).
    EXPECT_GE(data / 6u + 44100u, fed_now) << snapshots;
    best = std::max(best, data / 6u);
    if (data / 6u >= 512u && snapshots % 5 == 0) {
      const std::string copy = dir.path + "/killed.wav";
      FILE* f = fopen(copy.c_str(), "wb");
      fwrite(bytes.data(), 1, bytes.size(), f);
      fclose(f);
      const Loaded take = load(copy);
      ASSERT_EQ(take.status, 0) << take.message;
      EXPECT_EQ(take.frames, data / 6u);
      EXPECT_EQ(take.left[take.frames - 1], stored_sample(take.frames - 1, 0));
    }
    ++snapshots;
  }
  EXPECT_GT(best, 44100u) << "the header moved while recording";
}

TEST_F(RecorderTest, ATakeNearTheFileLimitGoesOnInANewOne) {
  recorder_setup(*recorder, ring.get(), folder.c_str(), 44 + 6 * 10000 + 5);
  toggle();
  const std::string first = status();
  feed(25000);
  // Frame by frame the main loop names every new file.
  std::string second;
  for (int wait = 0; wait < 200 && second.empty(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    recorder_update(*recorder, *controls);
    if (status() != first) second = status();
  }
  EXPECT_EQ(second.rfind("REC: r5vk2-", 0), 0u) << second;
  toggle();
  EXPECT_EQ(status(), "REC SAVED: 00:00");
  const std::vector<std::string> names = takes_in(folder);
  ASSERT_EQ(names.size(), 3u);
  const uint32_t lengths[3] = {10000, 10000, 5000};
  uint32_t k = 0;
  for (int f = 0; f < 3; ++f) {
    const std::string path = folder + "/" + names[f];
    EXPECT_EQ(read_all(path).size(), 44u + 6u * lengths[f]) << names[f];
    const Loaded take = load(path);
    ASSERT_EQ(take.frames, lengths[f]) << names[f];
    for (uint32_t i = 0; i < take.frames; ++i, ++k) {
      ASSERT_EQ(take.left[i], stored_sample(k, 0)) << names[f] << " " << i;
      ASSERT_EQ(take.right[i], stored_sample(k, 1)) << names[f] << " " << i;
    }
  }
}

// A full card: the file size limit of the process, with its signal ignored,
// makes writes fail with EFBIG the way a full card fails them with ENOSPC.
TEST_F(RecorderTest, AFullCardStopsTheTakeWithAMessageAndKeepsWhatWasWritten) {
  constexpr uint32_t FIT = 20000;
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{44 + 6 * FIT + 3, 44 + 6 * FIT + 3};  // and half a frame
    setrlimit(RLIMIT_FSIZE, &limit);
    toggle();
    for (int turn = 0; turn < 500 && controls->recording; ++turn) {
      if (turn < 10) feed(5000);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      recorder_update(*recorder, *controls);
    }
    const std::string said = status() + (controls->recording ? " (still recording)" : "");
    if (write(report[1], said.data(), said.size()) < 0) _exit(2);
    _exit(0);
  }
  close(report[1]);
  char said[128] = {};
  ssize_t got = read(report[0], said, sizeof said - 1);
  close(report[0]);
  int code = -1;
  waitpid(child, &code, 0);
  ASSERT_TRUE(WIFEXITED(code) && WEXITSTATUS(code) == 0);
  EXPECT_GT(got, 0);
  EXPECT_STREQ(said, "REC STOPPED: CARD FULL");

  const std::vector<std::string> names = takes_in(folder);
  ASSERT_EQ(names.size(), 1u);
  const std::string path = folder + "/" + names[0];
  EXPECT_EQ(read_all(path).size(), 44u + 6u * FIT) << "the half frame is cut off";
  const Loaded take = load(path);
  ASSERT_EQ(take.status, 0) << take.message;
  ASSERT_EQ(take.frames, FIT);
  EXPECT_EQ(take.left[FIT - 1], stored_sample(FIT - 1, 0));
  EXPECT_EQ(take.right[FIT - 1], stored_sample(FIT - 1, 1));
}

TEST_F(RecorderTest, NoFolderForTakesMeansNoRecording) {
  FILE* f = fopen(folder.c_str(), "w");  // a file where the folder would be
  ASSERT_NE(f, nullptr);
  fclose(f);
  toggle();
  EXPECT_EQ(controls->recording, 0);
  EXPECT_EQ(status(), "REC FAILED: CANNOT CREATE FILE");
  EXPECT_EQ(ring->armed.load(), 0);
  // The next request tries again rather than stopping a take that never began.
  toggle();
  EXPECT_EQ(status(), "REC FAILED: CANNOT CREATE FILE");
}

}  // namespace
