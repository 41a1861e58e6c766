// Writes the wav_load target's seed files into the folder given: one small
// file per format the reader takes, and a few with odd chunks, so the fuzzer
// starts past the header checks.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Seed {
  const char* name;
  uint16_t tag;        // 1 PCM, 3 float, 0xFFFE extensible
  uint16_t channels;
  uint32_t rate;
  uint16_t bits;
  uint32_t frames;
  bool list_chunk;     // an odd-sized chunk before the data
  bool data_first;     // the data chunk before the format chunk
};

const Seed SEEDS[] = {
    {"pcm8_mono", 1, 1, 8000, 8, 520, false, false},
    {"pcm16_stereo", 1, 2, 44100, 16, 512, false, false},
    {"pcm24_mono_list", 1, 1, 22050, 24, 600, true, false},
    {"pcm32_stereo_data_first", 1, 2, 48000, 32, 512, false, true},
    {"float32_stereo", 3, 2, 44100, 32, 512, false, false},
    {"float64_mono", 3, 1, 96000, 64, 512, false, false},
    {"extensible16_three_channels", 0xFFFE, 3, 44100, 16, 512, false, false},
};

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

void put_tag(std::vector<uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }

// A sine with a few values at and past the limits a reader must cope with.
double sample_value(uint32_t frame, uint16_t channel) {
  if (frame == 7) return 9.0;     // past +-8 for the float formats
  if (frame == 8) return -1.0;
  return 0.8 * sin(0.07 * frame + channel);
}

void put_sample(std::vector<uint8_t>& out, const Seed& s, double v) {
  if (s.tag == 3 && s.bits == 32) {
    const float f = static_cast<float>(v);
    uint32_t raw;
    memcpy(&raw, &f, sizeof raw);
    put32(out, raw);
  } else if (s.tag == 3) {
    uint64_t raw;
    memcpy(&raw, &v, sizeof raw);
    put32(out, static_cast<uint32_t>(raw));
    put32(out, static_cast<uint32_t>(raw >> 32));
  } else {
    if (v > 1.0) v = 1.0;
    if (v < -1.0) v = -1.0;
    const double full = static_cast<double>((1ull << (s.bits - 1)) - 1);
    const int64_t whole = static_cast<int64_t>(v * full) + (s.bits == 8 ? 128 : 0);
    for (int b = 0; b < s.bits / 8; ++b) out.push_back(static_cast<uint8_t>(whole >> (8 * b)));
  }
}

std::vector<uint8_t> make(const Seed& s) {
  std::vector<uint8_t> fmt;
  put16(fmt, s.tag);
  put16(fmt, s.channels);
  put32(fmt, s.rate);
  put32(fmt, s.rate * s.channels * s.bits / 8);
  put16(fmt, s.channels * s.bits / 8);
  put16(fmt, s.bits);
  if (s.tag == 0xFFFE) {
    put16(fmt, 22);
    put16(fmt, s.bits);
    put32(fmt, 0);
    put16(fmt, 1);  // the sub-format's first two bytes: PCM
    fmt.insert(fmt.end(), 14, 0);
  }
  std::vector<uint8_t> samples;
  for (uint32_t i = 0; i < s.frames; ++i) {
    for (uint16_t c = 0; c < s.channels; ++c) put_sample(samples, s, sample_value(i, c));
  }
  std::vector<uint8_t> body;
  put_tag(body, "WAVE");
  auto chunk = [&body](const char* id, const std::vector<uint8_t>& bytes) {
    put_tag(body, id);
    put32(body, static_cast<uint32_t>(bytes.size()));
    body.insert(body.end(), bytes.begin(), bytes.end());
    if (bytes.size() % 2) body.push_back(0);
  };
  if (s.list_chunk) chunk("LIST", std::vector<uint8_t>{'I', 'N', 'F', 'O', 'x'});
  if (s.data_first) chunk("data", samples);
  chunk("fmt ", fmt);
  if (!s.data_first) chunk("data", samples);
  std::vector<uint8_t> file;
  put_tag(file, "RIFF");
  put32(file, static_cast<uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  for (const Seed& s : SEEDS) {
    const std::string path = std::string(argv[1]) + "/" + s.name + ".wav";
    const std::vector<uint8_t> bytes = make(s);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
      fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
