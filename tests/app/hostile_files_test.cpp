// The built program with one of the files it reads replaced by something that is
// not a regular file: a FIFO nobody writes to, a link to /dev/zero, or a folder.
// Each must be passed over (or fail as a sound) without the program waiting on it.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "sources/bank_table.h"
#include "sources/wav_writer.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

enum Replacement { FIFO, DEV_ZERO, FOLDER };
const Replacement REPLACEMENTS[] = {FIFO, DEV_ZERO, FOLDER};
const char* const REPLACEMENT_NAMES[] = {"FIFO", "link to /dev/zero", "folder"};

const std::vector<std::string> DUMMY = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
// r5vk2.cfg asks for 2048 frames, so the audio line tells whether it was read.
const char* const AUDIO_AS_SET = "r5vk2: audio 44100 Hz, 2048 frames per buffer\n";
const char* const AUDIO_BY_DEFAULT = "r5vk2: audio 44100 Hz, 1024 frames per buffer\n";

// Watches the programs that this thread starts and notes whether any of their
// threads is ever seen waiting in the open of a FIFO for its other end. Such a wait
// can end early on SIGTERM (the open fails with EINTR and start-up goes on), so the
// exit status alone would not show it.
class FifoOpenWatch {
 public:
  FifoOpenWatch()
      : children_("/proc/self/task/" + std::to_string(static_cast<long>(syscall(SYS_gettid))) +
                  "/children") {
    available_ = access(children_.c_str(), R_OK) == 0;
    if (available_) thread_ = std::thread([this] { watch(); });
  }
  ~FifoOpenWatch() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool available() const { return available_; }
  bool waited() const { return waited_; }

 private:
  void watch() {
    while (!stop_) {
      std::ifstream children(children_);
      long pid = 0;
      while (children >> pid) {
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        DIR* dir = opendir(tasks.c_str());
        if (!dir) continue;
        while (const dirent* task = readdir(dir)) {
          if (task->d_name[0] == '.') continue;
          std::ifstream wchan(tasks + "/" + task->d_name + "/wchan");
          std::string where;
          wchan >> where;
          if (where == "wait_for_partner") waited_ = true;
        }
        closedir(dir);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::string children_;
  bool available_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> waited_{false};
  std::thread thread_;
};

// A data folder in which every file the program reads exists as a regular file:
// the bank, r5vk2.cfg, state.cfg remembering samples/take.wav, and a mapping database.
class HostileFolder {
 public:
  bool make() {
    if (!folder.make("r5vk2_hostile_")) return false;
    dir = folder.path;
    // Hard links when the build shares the file system; the bank is never written here.
    const std::string bank = shared_bank();
    const std::string copy = "cp -rl '" + bank + "' '" + dir + "/bank' 2>/dev/null || cp -r '" +
                             bank + "' '" + dir + "/bank'";
    if (system(copy.c_str()) != 0) return false;
    write_text(dir + "/r5vk2.cfg", "fullscreen = 0\nbuffer = 2048\n");
    write_text(dir + "/state.cfg", "sample=take\nscene=1\n");
    write_text(dir + "/gamecontrollerdb.txt",
               "03000000525600000100000000000000,R5 Test Pad,a:b0,b:b1,platform:Linux,\n");
    if (mkdir((dir + "/samples").c_str(), 0755) != 0) return false;
    std::vector<float> tone(BANK_FRAMES);
    for (int i = 0; i < BANK_FRAMES; ++i) tone[i] = 0.5f * ((i / 50) % 2 ? 1.0f : -1.0f);
    return wav_write_bank_file((dir + "/samples/take.wav").c_str(), tone.data()) == 0;
  }

  // Puts the replacement where the file `name` (relative to the folder) was.
  bool replace(const std::string& name, Replacement with) {
    const std::string path = dir + "/" + name;
    if (unlink(path.c_str()) != 0) return false;
    switch (with) {
      case FIFO: return mkfifo(path.c_str(), 0644) == 0;
      case DEV_ZERO: return symlink("/dev/zero", path.c_str()) == 0;
      case FOLDER: return mkdir(path.c_str(), 0755) == 0;
    }
    return false;
  }

  // Runs the program until 300 ms after its audio line, then SIGTERM; fails the
  // test if it was seen waiting in a FIFO's open.
  RunResult run(const std::string& what) const {
    FifoOpenWatch watch;
    const RunResult result = run_program(dir, DUMMY, "r5vk2: audio", 300, 60);
    if (!watch.available()) {
      std::cerr << "no /proc children list: waits in a FIFO's open not watched\n";
    }
    EXPECT_FALSE(watch.waited()) << what << ": waited in the open of a FIFO";
    return result;
  }

  TempDir folder;
  std::string dir;
};

struct FileCase {
  const char* name;
  const char* audio_line;   // what the audio line says with this file replaced
  bool sample_remembered;   // whether the saved state still names take
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class HostileFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(HostileFile, IsPassedOverAndTheProgramRunsAndEnds) {
  const FileCase& c = GetParam();
  for (Replacement with : REPLACEMENTS) {
    const std::string what = std::string(c.name) + " as a " + REPLACEMENT_NAMES[with];
    HostileFolder folder;
    ASSERT_TRUE(folder.make()) << what;
    ASSERT_TRUE(folder.replace(c.name, with)) << what;
    const RunResult r = folder.run(what);
    EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
    EXPECT_EQ(count_of(r.err, c.audio_line), 1) << what << "\n" << r.err;
    EXPECT_EQ(r.err.find("[timed out]"), std::string::npos) << what;
    // What the state writer does with a name that is not a regular file is its own
    // matter; only a regular file is read back here (reading a FIFO would wait).
    const std::string state_path = folder.dir + "/state.cfg";
    struct stat info;
    const bool saved = lstat(state_path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    if (!saved && std::string(c.name) == "state.cfg") continue;
    ASSERT_TRUE(saved) << what;
    const std::string state = read_text(state_path);
    if (c.sample_remembered) {
      EXPECT_NE(state.find("\nsample=take\n"), std::string::npos) << what << "\n" << state;
    } else {
      // Start values, or the bank sound in place of the sample: nothing remembered.
      EXPECT_EQ(state.find("sample="), std::string::npos) << what << "\n" << state;
      EXPECT_NE(state.find("preset=0\n"), std::string::npos) << what << "\n" << state;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachFileRead, HostileFile,
    ::testing::Values(FileCase{"r5vk2.cfg", AUDIO_BY_DEFAULT, true},
                      FileCase{"state.cfg", AUDIO_AS_SET, false},
                      FileCase{"gamecontrollerdb.txt", AUDIO_AS_SET, true},
                      FileCase{"samples/take.wav", AUDIO_AS_SET, false}),
    [](const ::testing::TestParamInfo<FileCase>& info) {
      std::string name;
      for (const char* p = info.param.name; *p; ++p) {
        if (isalnum(static_cast<unsigned char>(*p))) name += *p;
      }
      return name;
    });

// Holds a FIFO open for reading and empties it until told to stop, so a writer
// never blocks on it.
class FifoDrain {
 public:
  // An empty path holds nothing.
  explicit FifoDrain(const std::string& path)
      : fd_(path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ >= 0) thread_ = std::thread([this] {
      char buffer[65536];
      while (!stop_) {
        if (read(fd_, buffer, sizeof buffer) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  ~FifoDrain() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The bank sound remembered in state.cfg is read at start after the bank has been
// checked and made. Only the reading is pinned here; what the bank does about
// writing over such a file belongs to the bank's own tests. For the FIFO a reader is
// held open in this process, so whatever the bank writes into it passes, and the
// load that follows meets the FIFO itself.
TEST(HostileBankFile, LoadedAtStartWithoutWaiting) {
  for (Replacement with : REPLACEMENTS) {
    const std::string what = std::string("bank sound 3 as a ") + REPLACEMENT_NAMES[with];
    HostileFolder folder;
    ASSERT_TRUE(folder.make()) << what;
    write_text(folder.dir + "/state.cfg", "preset=2\n");
    char path[1024];
    bank_file_path(path, sizeof path, folder.dir.c_str(), 2);
    const std::string name = std::string(path).substr(folder.dir.size() + 1);
    ASSERT_TRUE(folder.replace(name, with)) << what;
    FifoDrain drain(with == FIFO ? path : "");
    ASSERT_TRUE(with != FIFO || drain.is_open()) << what;
    const RunResult r = folder.run(what);
    EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
    EXPECT_EQ(count_of(r.err, AUDIO_AS_SET), 1) << what << "\n" << r.err;
    EXPECT_EQ(r.err.find("[timed out]"), std::string::npos) << what;
  }
}

// An X server of its own for the one case that needs keys from outside.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char number[32] = {};
    size_t got = 0;
    while (got + 1 < sizeof number) {
      const ssize_t n = read(fds[0], number + got, sizeof number - 1 - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
      if (number[got - 1] == '\n') break;
    }
    close(fds[0]);
    if (got > 1) display = ":" + std::string(number, got - 1);
  }
  ~XServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string display;  // empty when no server came up

 private:
  pid_t pid_ = -1;
};

// Whether the splash's orange start button is on the screen of `display`, from
// an xwd dump of the root window (32-bit pixels, blue first). False when no
// dump can be had, so a broken probe ends the wait instead of prolonging it.
bool splash_showing(const std::string& display) {
  FILE* dump = popen(("xwd -root -silent -display " + display).c_str(), "r");
  if (!dump) return false;
  std::vector<unsigned char> bytes;
  unsigned char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, dump)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  pclose(dump);
  auto field = [&](int index) -> size_t {
    const size_t at = 4 * static_cast<size_t>(index);
    if (at + 4 > bytes.size()) return 0;
    return (size_t{bytes[at]} << 24) | (size_t{bytes[at + 1]} << 16) | (size_t{bytes[at + 2]} << 8) |
           bytes[at + 3];
  };
  const size_t pixels = field(0) + 12 * field(19);  // header, then the colour map
  const size_t row = field(12);
  if (field(11) != 32) return false;  // bits per pixel
  // Two points inside the button's ends; on the main screen both are dark.
  for (const int x : {170, 470}) {
    const size_t at = pixels + 335 * row + 4 * static_cast<size_t>(x);
    if (at + 3 > bytes.size()) return false;
    const int blue = bytes[at], green = bytes[at + 1], red = bytes[at + 2];
    if (!(red > 150 && red > green + 50 && green > blue)) return false;
  }
  return true;
}

// Picking a FIFO in the sample browser fails as a sound and the program goes on:
// the next entry still loads and Escape still ends it. A program left waiting in
// the FIFO's open would take neither key and be killed at the time-out.
TEST(HostileBrowserEntry, FifoPickedInTheBrowserFailsAndPlayGoesOn) {
  if (system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v xwd >/dev/null") != 0) {
    GTEST_SKIP() << "needs Xvfb, xdotool and xwd";
  }
  HostileFolder folder;
  ASSERT_TRUE(folder.make());
  remove((folder.dir + "/state.cfg").c_str());  // bank sound 0 current, the cursor on it
  ASSERT_EQ(mkfifo((folder.dir + "/samples/a-pipe.wav").c_str(), 0644), 0);
  ASSERT_EQ(link((folder.dir + "/samples/take.wav").c_str(), (folder.dir + "/samples/good.wav").c_str()), 0);
  XServer x;
  ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";

  // Entries 0-13 are the bank; 14 is a-pipe.wav, 15 good.wav, 16 take.wav.
  // The splash takes a start only after 0.6 s of frames, and frames are slow
  // under an emulator: once the splash is up, A is pressed until it is gone
  // (after the start, A only bursts grains), then the browser keys follow.
  const std::string xdotool = "DISPLAY=" + x.display + " timeout 60 xdotool ";
  ProgramRun run;
  run.args = {"--dir", folder.dir};
  // Under X11, SDL's system libraries leak at exit; leaks are the headless tests' part.
  run.env = {"DISPLAY=" + x.display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
             "ASAN_OPTIONS=detect_leaks=0"};
  run.ready = "r5vk2: audio";
  run.run_ms = 0;
  run.stop = [&](pid_t) {
    if (system((xdotool + "search --sync --name R5-VK2 windowfocus --sync >/dev/null").c_str()) != 0) return;
    for (int look = 0; look < 120 && !splash_showing(x.display); ++look) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    for (int press = 0; press < 80 && splash_showing(x.display); ++press) {
      if (system((xdotool + "key z").c_str()) != 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const char* const presses[] = {"r", "w", "Down", "Down", "Down", "Down", "z",
                                   "Down", "z", "Escape"};
    for (const char* key : presses) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      if (system((xdotool + "key " + key).c_str()) != 0) return;
    }
  };
  run.timeout_s = 60;
  const RunResult r = run_program(run);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string state = read_text(folder.dir + "/state.cfg");
  EXPECT_NE(state.find("\nsample=good\n"), std::string::npos) << state;
}

}  // namespace
