#pragma once
// Starts a built program of this build as a separate process and watches its
// standard error. Under a cross build the program runs through the build's
// emulator (R5VK2_EMULATOR), like every test does.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "display/canvas.h"
#include "sources/bank.h"
#include "tests/support/as_user.h"
#include "display/boot_screen.h"

#ifndef R5VK2_EMULATOR
#define R5VK2_EMULATOR ""
#endif

inline std::string program_path(const char* name) {
  return std::string(R5VK2_BINARY_DIR) + "/" + name;
}

// One bank for every test process of this build, made once under a lock so
// parallel tests never see a half-written file.
inline std::string shared_bank() {
  const std::string dir = std::string(R5VK2_BINARY_DIR) + "/test-data";
  mkdir(dir.c_str(), 0755);
  int fd = open((dir + "/.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  flock(fd, LOCK_EX);
  static uint32_t pixels[CANVAS_WIDTH * CANVAS_HEIGHT];
  Canvas canvas{pixels, CANVAS_WIDTH, CANVAS_HEIGHT};
  boot_screen_make_bank(dir.c_str(), canvas, nullptr, nullptr);
  flock(fd, LOCK_UN);
  close(fd);
  return dir + "/bank";
}

inline std::string read_text(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

inline int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct RunResult {
  int status;  // exit status, or -1 when it did not exit normally
  std::string err;
  std::string out;
};

struct ProgramRun {
  std::string program = program_path("r5vk2");
  std::vector<std::string> args;  // after the program name
  std::vector<std::string> env;   // NAME=VALUE added to the environment; a bare NAME removed
  std::string ready;              // run_ms counts from its first appearance on stderr (empty: at once)
  std::string ready_path;         // and, when set, from the moment this path exists
  int run_ms = -1;                // then SIGTERM (or `stop_signal`); never when negative
  int stop_signal = SIGTERM;
  std::function<void(pid_t)> stop;  // when set, stops the program in place of `stop_signal`
  int timeout_s = 120;            // then SIGKILL, status -1
  int uid = -1;                   // run as this user and its group (only when root)
  int max_processes = -1;         // with `uid`: that user's process and thread limit
  long max_address_space = -1;    // bytes of address space, as `ulimit -v` sets it
  bool stderr_gone = false;       // standard error a pipe whose reader has closed it
};

inline RunResult run_program(const ProgramRun& run) {
  int err_pipe[2];
  int out_pipe[2];
  if (pipe(err_pipe) != 0) return {-1, "pipe", ""};
  if (pipe(out_pipe) != 0) return {-1, "pipe", ""};
  const std::string emulator = R5VK2_EMULATOR;
  std::vector<std::string> words;
  if (!emulator.empty()) words.push_back(emulator);
  words.push_back(run.program);
  words.insert(words.end(), run.args.begin(), run.args.end());
  pid_t pid = fork();
  if (pid == 0) {
    dup2(err_pipe[1], 2);
    dup2(out_pipe[1], 1);
    int gone[2];
    if (run.stderr_gone && pipe(gone) == 0) {
      close(gone[0]);
      dup2(gone[1], 2);
      close(gone[1]);
    }
    close(err_pipe[0]);
    close(err_pipe[1]);
    close(out_pipe[0]);
    close(out_pipe[1]);
    for (const std::string& e : run.env) {
      if (e.find('=') == std::string::npos) {
        unsetenv(e.c_str());
      } else {
        putenv(strdup(e.c_str()));
      }
    }
    if (run.max_address_space >= 0) {
      const rlimit limit{static_cast<rlim_t>(run.max_address_space),
                         static_cast<rlim_t>(run.max_address_space)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    if (run.uid >= 0 && getuid() == 0) {
      if (run.max_processes >= 0) {
        const rlimit limit{static_cast<rlim_t>(run.max_processes), static_cast<rlim_t>(run.max_processes)};
        if (setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(126);
      }
      const gid_t group = static_cast<gid_t>(run.uid);
      if (setgroups(1, &group) != 0 || setgid(group) != 0 || setuid(static_cast<uid_t>(run.uid)) != 0)
        _exit(126);
    }
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(err_pipe[1]);
  close(out_pipe[1]);
  fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);
  fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
  std::string err;
  std::string out;
  auto drain = [&] {
    char buf[4096];
    ssize_t n;
    while ((n = read(err_pipe[0], buf, sizeof buf)) > 0) err.append(buf, static_cast<size_t>(n));
    while ((n = read(out_pipe[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  };
  bool signalled = false;
  auto start = std::chrono::steady_clock::now();
  auto ready_at = start;
  bool is_ready = false;
  int status = 0;
  for (;;) {
    drain();
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    auto now = std::chrono::steady_clock::now();
    if (!is_ready && (run.ready.empty() || err.find(run.ready) != std::string::npos) &&
        (run.ready_path.empty() || access(run.ready_path.c_str(), F_OK) == 0)) {
      is_ready = true;
      ready_at = now;
    }
    if (is_ready && !signalled && run.run_ms >= 0 &&
        now - ready_at > std::chrono::milliseconds(run.run_ms)) {
      if (run.stop) {
        run.stop(pid);
      } else {
        kill(pid, run.stop_signal);
      }
      signalled = true;
    }
    if (now - start > std::chrono::seconds(run.timeout_s)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      close(err_pipe[0]);
      close(out_pipe[0]);
      return {-1, err + "[timed out]", out};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  drain();
  close(err_pipe[0]);
  close(out_pipe[0]);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err, out};
}

// The instrument on `dir` with extra environment, as most program tests start it:
// stopped `run_ms` after `ready` appears on its stderr.
inline ProgramRun instrument_run(const std::string& dir, const std::vector<std::string>& env,
                                 const std::string& ready, int run_ms, int timeout_s = 120) {
  ProgramRun run;
  run.args = {"--dir", dir};
  run.env = env;
  run.ready = ready;
  run.run_ms = run_ms;
  run.timeout_s = timeout_s;
  return run;
}

inline RunResult run_program(const std::string& dir, const std::vector<std::string>& env,
                             const std::string& ready, int run_ms, int timeout_s = 120) {
  return run_program(instrument_run(dir, env, ready, run_ms, timeout_s));
}
