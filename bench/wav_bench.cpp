/*
 * Measures how fast wav_load reads a minute of 24-bit stereo sound from disk. The file is
 * generated once in a fresh temporary folder before the timed loop, so writing it is not part of
 * the figure. A failed load ends the loop but still runs the clean-up below it.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "controls/control_state.h"
#include "engine/engine.h"
#include "controls/sound_load.h"

namespace {

// Stores the value low byte first, as WAV headers need on any host: 48000 is 0xBB80 and becomes 80
// BB 00 00.
void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// 60 s of 48 kHz stereo 24-bit PCM: the longest sound at a common studio rate.
std::string write_long_file(const std::string& dir) {
  const uint32_t frames = 60u * 48000u;
  // 2880000 frames of 6 bytes make 17280000 bytes, well within 32 bits.
  const uint32_t data_bytes = frames * 6u;
  unsigned char header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                              16, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              6, 0, 24, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the data.
  put32(header + 4, 36 + data_bytes);
  put32(header + 24, 48000);
  put32(header + 28, 48000 * 6);
  put32(header + 40, data_bytes);
  const std::string path = dir + "/long.wav";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return path;
  fwrite(header, 1, sizeof header, f);
  std::vector<unsigned char> block(6 * 4096);
  uint32_t x = 0x9E3779B9u;
  for (uint32_t done = 0; done < frames; done += 4096) {
    for (unsigned char& b : block) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<unsigned char>(x);
    }
    // The last block is short: 703 full blocks hold 2879488 frames, which leaves 512.
    const uint32_t n = frames - done < 4096 ? frames - done : 4096;
    fwrite(block.data(), 6, n, f);
  }
  fclose(f);
  return path;
}

void BM_WavLoadSixtySecondsStereo24(benchmark::State& state) {
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
  char pattern[] = "/tmp/r5vk2_wavbench_XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string dir = pattern;
  const std::string path = write_long_file(dir);
  EngineState* engine = engine_create();
  ControlState* controls = control_state_new(dir.c_str(), engine);
  for (auto _ : state) {
    // Each load replaces the one still waiting, so memory stays flat. Levelled as a
    // user's sound is.
    if (wav_load(*controls, path.c_str(), "LONG", WAV_LEVEL_USER) != 0) {
      state.SkipWithError(controls->status.text);
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 60 * 48000 * 6);
  // The controls hold a pointer to the engine, so they go first.
  control_state_delete(controls);
  engine_destroy(engine);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WavLoadSixtySecondsStereo24)->Unit(benchmark::kMillisecond);

}  // namespace
