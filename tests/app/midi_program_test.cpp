// The instrument played from a MIDI byte stream through a FIFO named with --midi,
// its sound captured by SDL's disk audio driver.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/spectrum_peak.h"

namespace {

void write_sine_wav(const std::string& path, double hz, int frames) {
  std::vector<uint8_t> b;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  u32(36 + 2 * frames);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(1);
  u16(1);
  u32(44100);
  u32(88200);
  u16(2);
  u16(16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  u32(2 * frames);
  for (int i = 0; i < frames; ++i) u16(static_cast<uint16_t>(static_cast<int16_t>(12000 * sin(2 * M_PI * hz * i / 44100))));
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(b.data(), 1, b.size(), f);
  fclose(f);
}

// The strongest frequency of one window of the left channel.
double peak(const std::vector<int16_t>& stereo, size_t first_frame, size_t frames) {
  std::vector<double> left(frames);
  for (size_t i = 0; i < frames; ++i) left[i] = stereo[2 * (first_frame + i)];
  return spectrum_peak_hz(left, 300.0, 800.0);
}

TEST(MidiProgram, NotesFromAFifoSoundAtTheirPitch) {
  char tmpl[] = "/tmp/r5vk2_midi_program_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  ASSERT_EQ(system(("cp -r '" + shared_bank() + "' '" + dir + "/bank'").c_str()), 0);
  write_text(dir + "/r5vk2.cfg", "fullscreen = 0\nbuffer = 256\ncues = 0\n");
  mkdir((dir + "/samples").c_str(), 0755);
  write_sine_wav(dir + "/samples/sine.wav", 400.0, 441000);
  // The drone off, no random pitch and no effect that adds partials of its own.
  write_text(dir + "/state.cfg",
             "scene=0\nlatch=0\nsample=sine\np.JITTER=0\np.SIZE=200\np.DRIVE=0\np.32-BIT=0\n"
             "p.FILTER=1\np.RESO=0\np.REVERB=0\np.ECHO=0\np.SHIMMER=0\n");
  const std::string fifo = dir + "/keys";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string audio = dir + "/out.raw";

  // The writer waits (a minute at most) for the program to open the FIFO, then plays two
  // notes a fifth apart.
  std::thread keys([&] {
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 600; ++tries) {
      fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // ENXIO while nobody reads
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (fd < 0) return;
    const uint8_t first[] = {0x90, 60, 100};
    const uint8_t second[] = {0x80, 60, 0, 0x90, 67, 100};
    const uint8_t last[] = {0x80, 67, 0};
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    (void)!write(fd, first, sizeof first);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    (void)!write(fd, second, sizeof second);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    (void)!write(fd, last, sizeof last);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    close(fd);
  });
  ProgramRun run;
  run.args = {"--midi", fifo, "--dir", dir};
  run.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio};
  run.ready = "r5vk2: audio";
  run.run_ms = 0;
  run.stop = [&](pid_t pid) {
    keys.join();
    kill(pid, SIGTERM);
  };
  const RunResult r = run_program(run);
  if (keys.joinable()) keys.join();
  EXPECT_EQ(r.status, 0) << r.err;

  FILE* f = fopen(audio.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<int16_t> samples;
  int16_t chunk[4096];
  size_t got;
  while ((got = fread(chunk, 2, 4096, f)) > 0) samples.insert(samples.end(), chunk, chunk + got);
  fclose(f);

  // Each loud window's pitch, in order: the first note, then the fifth above it.
  const size_t window = 8192;
  std::vector<double> pitches;
  for (size_t at = 0; 2 * (at + window) <= samples.size(); at += window) {
    double energy = 0.0;
    for (size_t i = 0; i < window; ++i) energy += double(samples[2 * (at + i)]) * samples[2 * (at + i)];
    if (sqrt(energy / window) > 300.0) pitches.push_back(peak(samples, at, window));
  }
  ASSERT_GE(pitches.size(), 8u) << "no note was heard";
  const double fifth = 400.0 * pow(2.0, 7.0 / 12.0);
  int low = 0, high = 0, other = 0;
  bool high_before_low = false;
  for (double p : pitches) {
    // Within a quarter tone: the grains' short envelopes spread each window's peak.
    if (fabs(p - 400.0) < 400.0 * 0.03) {
      ++low;
      high_before_low = high_before_low || high > 0;
    } else if (fabs(p - fifth) < fifth * 0.03) {
      ++high;
    } else {
      ++other;
    }
  }
  EXPECT_GE(low, 3);
  EXPECT_GE(high, 3);
  EXPECT_FALSE(high_before_low);
  std::string seen;
  for (double p : pitches) seen += std::to_string(static_cast<int>(p)) + " ";
  EXPECT_LE(other, 2) << seen;  // the windows where one note hands over to the next
  ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
