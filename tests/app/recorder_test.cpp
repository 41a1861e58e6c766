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

#include "controls/control_state.h"
#include "engine/engine.h"
#include "engine/take_ring.h"
#include "controls/sound_load.h"
#include "tests/support/file_bytes.h"
#include "tests/support/recorder_faults.h"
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
    wait_saved();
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
    controls->rec.requests += 1;
    recorder_update(*recorder, *controls);
  }
  // Frame by frame until the writer has closed the take.
  void wait_saved() {
    const auto begun = std::chrono::steady_clock::now();
    while (recorder_busy(*recorder) && std::chrono::steady_clock::now() - begun < std::chrono::seconds(60)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      recorder_update(*recorder, *controls);
    }
    ASSERT_FALSE(recorder_busy(*recorder)) << "a take never closed";
  }
  void stop_and_save() {
    toggle();
    EXPECT_EQ(controls->rec.recording, 0);
    wait_saved();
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
  ASSERT_EQ(controls->rec.recording, 1);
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
  stop_and_save();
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
  EXPECT_EQ(controls->rec.recording, 1);
  EXPECT_NEAR(controls->rec.seconds, 2.0f, 0.01f);
  // A writer that cannot keep up: the ring's owner sees the drop count grow.
  ring->dropped.fetch_add(77);
  recorder_update(*recorder, *controls);
  EXPECT_EQ(status(), "REC: 77 FRAMES DROPPED");
  EXPECT_EQ(controls->status.colour, STATUS_ALERT_COLOUR);
  EXPECT_NEAR(controls->rec.seconds, (2 * 44100 + 30 + 77) / 44100.0f, 0.01f);
  feed(44100 * 60 / 100);
  stop_and_save();
  EXPECT_EQ(status(), "REC SAVED: 00:02");
  EXPECT_EQ(controls->rec.recording, 0);
  EXPECT_EQ(controls->rec.seconds, 0.0f);
  EXPECT_EQ(load(folder + "/" + takes_in(folder)[0]).frames, 2u * 44100u + 30u + 26460u);
}

TEST_F(RecorderTest, TwoPressesInOneFrameCancelOut) {
  controls->rec.requests += 2;
  recorder_update(*recorder, *controls);
  EXPECT_EQ(controls->rec.recording, 0);
  EXPECT_TRUE(takes_in(folder).empty());
  toggle();
  EXPECT_EQ(controls->rec.recording, 1) << "the next press starts a take";
}

TEST_F(RecorderTest, TwoTakesInOneSecondAreBothKept) {
  toggle();
  feed(1000);
  stop_and_save();
  toggle();
  feed(2000);
  stop_and_save();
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
  stop_and_save();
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
    for (int turn = 0; turn < 500 && controls->rec.recording; ++turn) {
      if (turn < 10) feed(5000);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      recorder_update(*recorder, *controls);
    }
    const std::string said = status() + (controls->rec.recording ? " (still recording)" : "");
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
  EXPECT_EQ(controls->rec.recording, 0);
  EXPECT_EQ(status(), "REC FAILED: CANNOT CREATE FILE");
  EXPECT_EQ(ring->armed.load(), 0);
  // The next request tries again rather than stopping a take that never began.
  toggle();
  EXPECT_EQ(status(), "REC FAILED: CANNOT CREATE FILE");
}

// What every file left in the folder must be, whatever the card did: a
// header whose sizes agree with each other and with the file, frames that are
// the next ones fed (from frame *k on), never an empty file. Frames the file holds.
uint32_t check_take(const std::string& path, uint32_t* k, const std::string& label) {
  const std::vector<unsigned char> bytes = read_all(path);
  EXPECT_GE(bytes.size(), 44u) << label << ": " << path;
  if (bytes.size() < 44u) return 0;
  const uint32_t data = u32_at(bytes, 40);
  const unsigned char format[] = {'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
                                  0x44, 0xAC, 0, 0, 0x98, 0x09, 0x04, 0, 6, 0, 24, 0, 'd', 'a', 't', 'a'};
  EXPECT_EQ(memcmp(bytes.data(), "RIFF", 4), 0) << label;
  EXPECT_EQ(memcmp(bytes.data() + 8, format, sizeof format), 0) << label;
  EXPECT_EQ(u32_at(bytes, 4), data + 36u) << label;
  EXPECT_EQ(data % 6u, 0u) << label;
  EXPECT_LE(data, bytes.size() - 44u) << label;
  const uint32_t frames = std::min<uint32_t>(data, static_cast<uint32_t>(bytes.size() - 44u)) / 6u;
  for (uint32_t i = 0; i < frames; ++i, ++*k) {
    for (int channel = 0; channel < 2; ++channel) {
      const unsigned char* b = bytes.data() + 44 + 6 * i + 3 * channel;
      int32_t m = b[0] | (b[1] << 8) | (b[2] << 16);
      if (m & 0x800000) m -= 0x1000000;
      const int32_t fed_m = test_m(*k, channel);
      EXPECT_EQ(m, fed_m - (fed_m > 0) + (fed_m < 0)) << label << " frame " << *k;
      if (m != fed_m - (fed_m > 0) + (fed_m < 0)) return frames;
    }
  }
  return frames;
}

bool documented(const std::string& text) {
  const char* fixed[] = {"REC STOPPED: CARD FULL", "REC STOPPED: WRITE ERROR", "REC FAILED: CARD FULL",
                         "REC FAILED: CANNOT CREATE FILE", "REC NOT STARTED: STILL SAVING"};
  for (const char* f : fixed) {
    if (text == f) return true;
  }
  auto digits = [&](size_t at, size_t n) {
    for (size_t i = at; i < at + n; ++i) {
      if (i >= text.size() || !isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
  };
  if (text.rfind("REC SAVED: ", 0) == 0) return text.size() == 16 && digits(11, 2) && text[13] == ':' && digits(14, 2);
  if (text.rfind("REC: r5vk2-", 0) == 0) return text.size() >= 30;
  return text.rfind("REC: ", 0) == 0 && text.size() > 20 && text.substr(text.size() - 15) == " FRAMES DROPPED";
}

using RecorderFaults = RecorderTest;

// The card misbehaving in each way the recorder's file calls can: every file
// left is a valid take of a prefix of what was played, the status says what
// happened, and the stop never waits for the card.
TEST_F(RecorderFaults, EveryFileLeftIsAValidPrefixWhateverTheCardDoes) {
  constexpr uint32_t FED = 30000;
  constexpr int ALWAYS = 1 << 30;
  struct Case {
    const char* name;
    std::vector<FileFault> faults;
    uint64_t file_limit;
    const char* status;  // nullptr: "REC SAVED: 00:00", every frame kept
    int files;
  };
  const Case cases[] = {
      {"short writes", {{CALL_WRITE, 0, ALWAYS, 0, 1, 0}, {CALL_PWRITE, 0, ALWAYS, 0, 1, 0}}, TAKE_FILE_LIMIT,
       nullptr, 1},
      {"interrupted calls",
       {{CALL_OPEN, 0, 2, EINTR, 0, 0}, {CALL_WRITE, 0, 3, EINTR, 0, 0}, {CALL_WRITE, 5, 2, EINTR, 0, 0},
        {CALL_PWRITE, 0, 3, EINTR, 0, 0}, {CALL_FDATASYNC, 0, 3, EINTR, 0, 0}, {CALL_FTRUNCATE, 0, 3, EINTR, 0, 0}},
       TAKE_FILE_LIMIT, nullptr, 1},
      {"a slow card", {{CALL_WRITE, 1, ALWAYS, 0, 0, 40}, {CALL_FDATASYNC, 0, ALWAYS, 0, 0, 700}}, TAKE_FILE_LIMIT,
       nullptr, 1},
      {"no room for the name", {{CALL_OPEN, 0, ALWAYS, ENOSPC, 0, 0}}, TAKE_FILE_LIMIT, "REC FAILED: CARD FULL", 0},
      {"no room for the header", {{CALL_WRITE, 0, ALWAYS, ENOSPC, 0, 0}}, TAKE_FILE_LIMIT, "REC FAILED: CARD FULL",
       0},
      {"half a header", {{CALL_WRITE, 0, 1, 0, 1, 0}, {CALL_WRITE, 1, ALWAYS, ENOSPC, 0, 0}}, TAKE_FILE_LIMIT,
       "REC FAILED: CARD FULL", 0},
      {"the header unreadable", {{CALL_WRITE, 0, ALWAYS, EIO, 0, 0}}, TAKE_FILE_LIMIT,
       "REC FAILED: CANNOT CREATE FILE", 0},
      {"full in the middle", {{CALL_WRITE, 2, 1, 0, 1, 0}, {CALL_WRITE, 3, ALWAYS, ENOSPC, 0, 0}}, TAKE_FILE_LIMIT,
       "REC STOPPED: CARD FULL", 1},
      {"over the size limit", {{CALL_WRITE, 3, ALWAYS, EFBIG, 0, 0}}, TAKE_FILE_LIMIT, "REC STOPPED: CARD FULL", 1},
      {"a write error", {{CALL_WRITE, 2, ALWAYS, EIO, 0, 0}}, TAKE_FILE_LIMIT, "REC STOPPED: WRITE ERROR", 1},
      {"a failed sync", {{CALL_FDATASYNC, 0, ALWAYS, EIO, 0, 0}}, TAKE_FILE_LIMIT, "REC STOPPED: WRITE ERROR", 1},
      {"full at the sync", {{CALL_FDATASYNC, 0, ALWAYS, ENOSPC, 0, 0}}, TAKE_FILE_LIMIT, "REC STOPPED: CARD FULL",
       1},
      {"the header not rewritten", {{CALL_PWRITE, 0, ALWAYS, EIO, 0, 0}}, TAKE_FILE_LIMIT,
       "REC STOPPED: WRITE ERROR", 1},
      {"the cut refused", {{CALL_FTRUNCATE, 0, ALWAYS, EIO, 0, 0}}, TAKE_FILE_LIMIT, "REC STOPPED: WRITE ERROR", 1},
      {"no room for the next file", {{CALL_OPEN, 1, ALWAYS, ENOSPC, 0, 0}}, 44 + 6 * 10000, "REC STOPPED: CARD FULL",
       1},
      {"a take over three files", {}, 44 + 6 * 10000, nullptr, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir case_dir;
    ASSERT_TRUE(case_dir.make("r5vk2_rec_fault_"));
    const std::string case_folder = case_dir.path + "/recordings";
    recorder_setup(*recorder, ring.get(), case_folder.c_str(), c.file_limit);
    FaultyFiles files;
    files.faults = c.faults;
    FaultyFilesInstalled installed(files);
    fed = 0;
    toggle();
    feed(FED);  // all of it in the ring at once, the writer draining as the card lets it
    recorder_update(*recorder, *controls);
    const auto stop_begun = std::chrono::steady_clock::now();
    recorder_stop(*recorder, *controls);
    const double stop_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stop_begun).count();
    wait_saved();
    EXPECT_LT(stop_seconds, 0.25) << "the stop waited for the card";
    EXPECT_EQ(controls->rec.recording, 0);
    EXPECT_EQ(controls->rec.saving, 0);
    EXPECT_TRUE(documented(status())) << status();
    EXPECT_EQ(status(), c.status ? c.status : "REC SAVED: 00:00");

    const std::vector<std::string> names = takes_in(case_folder);
    EXPECT_EQ(static_cast<int>(names.size()), c.files);
    uint32_t k = 0;
    for (const std::string& name : names) check_take(case_folder + "/" + name, &k, name);
    if (!c.status) {
      EXPECT_EQ(k, FED) << "a take saved whole";
    }
  }
}

// A card that takes 64 KB/s, a quarter of the take's own rate: the stop hands
// the rest to the writer and returns at once, the indicator says the take is
// being saved, and the next take waits until it is.
TEST_F(RecorderFaults, StoppingOnASlowCardReturnsAtOnce) {
  FaultyFiles files;
  files.bytes_per_second = 65536.0;
  FaultyFilesInstalled installed(files);
  toggle();
  feed(44100);
  recorder_update(*recorder, *controls);
  const auto stop_begun = std::chrono::steady_clock::now();
  toggle();
  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_EQ(controls->rec.recording, 0);
  EXPECT_EQ(controls->rec.saving, 1);
  EXPECT_TRUE(recorder_busy(*recorder));
  toggle();  // too early for the next take
  EXPECT_EQ(status(), "REC NOT STARTED: STILL SAVING");
  EXPECT_EQ(controls->rec.recording, 0);
  EXPECT_EQ(controls->rec.saving, 1);
  EXPECT_EQ(takes_in(folder).size(), 1u);
  wait_saved();
  const auto saved = std::chrono::steady_clock::now();
  EXPECT_EQ(status(), "REC SAVED: 00:01");
  EXPECT_EQ(controls->rec.saving, 0);
  const double stop_ms = std::chrono::duration<double, std::milli>(stopped - stop_begun).count();
  const double save_s = std::chrono::duration<double>(saved - stop_begun).count();
  printf("64 KB/s card: the stop took %.1f us on the main thread, the take was saved %.2f s later\n", 1000.0 * stop_ms,
         save_s);
  EXPECT_LT(stop_ms, 250.0);
  EXPECT_GT(save_s, 1.0) << "the card was not slow";
  uint32_t k = 0;
  EXPECT_EQ(check_take(folder + "/" + takes_in(folder)[0], &k, "slow"), 44100u);
  toggle();
  EXPECT_EQ(controls->rec.recording, 1) << "the next take starts once the last is saved";
  EXPECT_EQ(takes_in(folder).size(), 2u);
  stop_and_save();
}

// Quitting: a take whose saving outlasts the first bound is closed with what
// was written; a card that stops answering is left to itself at the second,
// and the file is a valid take even then.
TEST_F(RecorderFaults, QuittingWaitsABoundedTime) {
  struct Case {
    const char* name;
    bool hung;
  };
  for (const Case c : {Case{"a slow card", false}, Case{"a card that stops answering", true}}) {
    SCOPED_TRACE(c.name);
    TempDir case_dir;
    ASSERT_TRUE(case_dir.make("r5vk2_rec_quit_"));
    const std::string case_folder = case_dir.path + "/recordings";
    recorder_setup(*recorder, ring.get(), case_folder.c_str(), TAKE_FILE_LIMIT);
    FaultyFiles files;
    files.bytes_per_second = 65536.0;
    FaultyFilesInstalled installed(files);
    fed = 0;
    toggle();
    feed(3 * 44100 / 2);
    // A second of it written, its header updated, before the card stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    if (c.hung) files.hold_writes.store(1);
    controls->rec.requests += 1;  // a press on the way out starts nothing
    int left = 0;
    double left_at = -1.0;
    for (double waited = 0.0; waited < 10.0 && !left; waited += 0.05) {
      left = recorder_quit(*recorder, *controls, waited);
      if (left) left_at = waited;
      if (!left) {
        EXPECT_EQ(controls->rec.saving, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    EXPECT_EQ(controls->rec.recording, 0);
    EXPECT_LE(left_at, TAKE_QUIT_SECONDS + 0.05);
    if (c.hung) {
      EXPECT_GE(left_at, TAKE_QUIT_SECONDS - 0.05) << "left before its bound";
    } else {
      EXPECT_GE(left_at, TAKE_QUIT_DRAIN_SECONDS - 0.05);
      EXPECT_LT(left_at, TAKE_QUIT_SECONDS) << "the cut-short take was closed";
    }
    std::vector<std::string> names = takes_in(case_folder);
    ASSERT_EQ(names.size(), 1u);
    uint32_t k = 0;
    const uint32_t kept = check_take(case_folder + "/" + names[0], &k, "on leaving");
    EXPECT_GT(kept, 4410u);
    EXPECT_LT(kept, fed) << "cut short";
    if (c.hung) {
      // The card comes back after the program has gone on: the writer closes the file.
      files.hold_writes.store(0);
      for (int wait = 0; wait < 3000 && !recorder->finished.load(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ASSERT_EQ(recorder->finished.load(), 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // its last steps after closing
      k = 0;
      EXPECT_GE(check_take(case_folder + "/" + names[0], &k, "closed late"), kept);
      EXPECT_EQ(read_all(case_folder + "/" + names[0]).size(), 44u + 6u * (k));
    } else {
      EXPECT_EQ(read_all(case_folder + "/" + names[0]).size(), 44u + 6u * kept) << "closed";
    }
    EXPECT_FALSE(recorder_busy(*recorder));
  }
}

}  // namespace
