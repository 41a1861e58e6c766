/*
 * Times the sample browser's folder scan on a temporary folder of empty files, which is removed at
 * the end.
 */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "controls/control_state.h"
#include "controls/sample_library.h"

namespace {

// Opening the browser on a folder of 20 000 WAVs: one pass, 512 names kept.
void BM_ScanTwentyThousandFiles(benchmark::State& state) {
  // A writable array, since mkdtemp puts the final name into it.
  char pattern[] = "/tmp/r5vk2_librarybench_XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string dir = pattern;
  mkdir((dir + "/samples").c_str(), 0755);
  // Names are created from the highest down, the reverse of sorted order.
  for (int i = 19999; i >= 0; --i) {
    char name[48];
    snprintf(name, sizeof name, "/samples/s%05d.wav", i);
    const int fd = open((dir + name).c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd >= 0) close(fd);
  }
  ControlState* controls = control_state_new(dir.c_str(), nullptr);
  for (auto _ : state) {
    sample_library_scan(*controls);
    // An incomplete scan would look faster than it is, so it ends the run as an error.
    if (controls->browser.found != 20000) {
      state.SkipWithError("not every file was seen");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 20000);
  // The names are released while the control state that refers to them still exists.
  sample_library_free_names(*controls);
  control_state_delete(controls);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ScanTwentyThousandFiles)->Unit(benchmark::kMillisecond);

}  // namespace
