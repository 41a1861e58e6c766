#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "display/canvas.h"
#include "sources/bank.h"
#include "display/boot_screen.h"

extern char** environ;

namespace {

constexpr int RENDER_SECONDS = 60;

// The folder of this benchmark program, where the build puts r5vk2-render too.
std::string build_dir() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  std::string dir(path);
  const size_t slash = dir.rfind('/');
  return slash == std::string::npos ? "." : dir.substr(0, slash);
}

// A data folder with the bank on disk, so the figure is the render alone.
std::string bench_data() {
  static std::string dir;
  if (dir.empty()) {
    dir = build_dir() + "/bench-data";
    mkdir(dir.c_str(), 0755);
    static uint32_t pixels[CANVAS_WIDTH * CANVAS_HEIGHT];
    Canvas canvas{pixels, CANVAS_WIDTH, CANVAS_HEIGHT};
    boot_screen_make_bank(dir.c_str(), canvas, nullptr, nullptr);
  }
  return dir;
}

// Runs the built renderer as a whole process; its exit status, or -1.
int run_render(const std::vector<std::string>& args) {
  std::vector<std::string> words = {build_dir() + "/r5vk2-render"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One minute of a scene (1 ... 6) at its start values with the drone on,
// from process start to the renamed file: the multiple of real time.
void BM_RenderProcessMinute(benchmark::State& state) {
  const std::string scene = std::to_string(state.range(0));
  const std::string out = build_dir() + "/bench-render-" + scene + ".wav";
  const std::vector<std::string> args = {"--dir", bench_data(), "--scene", scene, "--seconds",
                                         std::to_string(RENDER_SECONDS), out};
  for (auto _ : state) {
    if (run_render(args) != 0) {
      state.SkipWithError("r5vk2-render failed");
      break;
    }
  }
  unlink(out.c_str());
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * RENDER_SECONDS, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderProcessMinute)
    ->ArgName("scene")
    ->DenseRange(1, 6)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
