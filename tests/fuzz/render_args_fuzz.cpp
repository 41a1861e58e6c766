// The renderer's command line from arbitrary bytes, split at NUL bytes into at
// most 200 words: it is read or refused with one line, it touches no file, and
// whatever it accepts is within the limits the render relies on.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/render.h"
#include "sources/params.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr int MAX_WORDS = 200;
constexpr char PROGRAM[] = "r5vk2-render";

bool folder_is_empty(const char* folder) {
  DIR* d = opendir(folder);
  FUZZ_CHECK(d != nullptr);
  bool empty = true;
  while (const dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) empty = false;
  }
  closedir(d);
  return empty;
}

// The input's words: each ends at a NUL byte or at the end.
int split_words(std::vector<char>& text, char** argv) {
  int argc = 0;
  argv[argc++] = const_cast<char*>(PROGRAM);
  if (text.size() <= 1) return argc;
  char* word = text.data();
  for (size_t at = 0; at < text.size() && argc < MAX_WORDS + 1; ++at) {
    if (text[at] == '\0') {
      argv[argc++] = word;
      word = text.data() + at + 1;
    }
  }
  return argc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // While the words are read, relative names land in the scratch folder, where a write would
  // show; libFuzzer's own files go to its folder as before.
  static const int fuzzer_folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  FUZZ_CHECK(fuzzer_folder >= 0);
  FUZZ_CHECK(chdir(scratch_folder()) == 0);

  std::vector<char> text(data, data + size);
  text.push_back('\0');
  char* argv[MAX_WORDS + 2];
  const int argc = split_words(text, argv);
  argv[argc] = nullptr;

  RenderArgs args;
  char error[RENDER_ERROR_CAPACITY];
  memset(error, 'x', sizeof error);
  const int status = render_parse_args(argc, argv, args, error, sizeof error);
  FUZZ_CHECK(status == RENDER_OK || status == RENDER_BAD_USAGE);
  FUZZ_CHECK(terminated(error, sizeof error));
  FUZZ_CHECK(folder_is_empty("."));
  FUZZ_CHECK(fchdir(fuzzer_folder) == 0);

  if (status == RENDER_BAD_USAGE) {
    // Printed with one line break after it: exactly one line.
    FUZZ_CHECK(strncmp(error, "r5vk2-render: ", 14) == 0);
    FUZZ_CHECK(strlen(error) > 14);
    for (const char* c = error; *c; ++c) {
      FUZZ_CHECK(static_cast<unsigned char>(*c) >= 0x20 && *c != 0x7F);
    }
    return 0;
  }
  FUZZ_CHECK(error[0] == '\0');
  if (args.help || args.version) return 0;

  FUZZ_CHECK(args.out_path != nullptr && args.out_path[0] != '\0');
  FUZZ_CHECK(args.out_path >= text.data() && args.out_path < text.data() + text.size());
  FUZZ_CHECK(std::isfinite(args.seconds));
  FUZZ_CHECK(args.seconds > 0.0 && args.seconds <= RENDER_MAX_SECONDS);
  FUZZ_CHECK(std::llround(args.seconds * 44100.0) >= 1);
  FUZZ_CHECK(args.bits == 16 || args.bits == 24);
  FUZZ_CHECK(args.scene >= -1 && args.scene < SCENE_COUNT);
  FUZZ_CHECK(args.bank_sound >= -1 && args.bank_sound < BANK_SOUND_COUNT);
  FUZZ_CHECK(args.bank_sound < 0 || args.sound_path == nullptr);
  FUZZ_CHECK(args.set_count >= 0 && args.set_count <= RENDER_MAX_SETS);
  for (int k = 0; k < args.set_count; ++k) {
    const RenderSet& set = args.sets[k];
    FUZZ_CHECK(set.param >= 0 && set.param < PARAM_COUNT);
    FUZZ_CHECK(std::isfinite(set.value));
    FUZZ_CHECK(set.value >= PARAM_INFO[set.param].min && set.value <= PARAM_INFO[set.param].max);
  }
  return 0;
}
