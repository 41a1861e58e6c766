// state.cfg from arbitrary bytes: every field read is within its range, and
// what save_state then writes reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "controls/state_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// One of two control states, reset as at start-up.
ControlState& fresh_controls(int which) {
  static ControlState* states[2] = {control_state_new("/nonexistent-r5vk2-fuzz", nullptr),
                                    control_state_new("/nonexistent-r5vk2-fuzz", nullptr)};
  FUZZ_CHECK(states[which] != nullptr);
  control_state_reset(*states[which], "/nonexistent-r5vk2-fuzz", nullptr);
  return *states[which];
}

void check_fields(const ControlState& c, const char* sample, size_t capacity) {
  FUZZ_CHECK(c.scene >= 0 && c.scene < SCENE_COUNT);
  FUZZ_CHECK(c.preset >= 0 && c.preset < BANK_SOUND_COUNT);
  FUZZ_CHECK(c.vis >= 0 && c.vis <= 3);
  FUZZ_CHECK(c.tab >= 0 && c.tab < TAB_COUNT);
  FUZZ_CHECK(c.latch == 0 || c.latch == 1);
  FUZZ_CHECK(c.game.hiscore >= 0);
  FUZZ_CHECK(terminated(sample, capacity));
  FUZZ_CHECK(strchr(sample, '\n') == nullptr && strchr(sample, '\r') == nullptr);
  check_params(c.params);
}

// Loads `path` into a reset state the way start-up does, keeping the
// remembered name as the current user sound so the next save writes it.
void load_as_start_up(ControlState& c, const char* path) {
  char sample[SAMPLE_NAME_CAPACITY];
  load_state(c, path, sample, sizeof sample);
  check_fields(c, sample, sizeof sample);
  snprintf(c.sound.path, sizeof c.sound.path, "%s", sample);
  c.sound.is_user_wav = sample[0] != '\0';
}

long read_all(const char* path, char* out, size_t capacity) {
  FILE* f = fopen(path, "rb");
  if (!f) return -1;
  const size_t n = fread(out, 1, capacity, f);
  fclose(f);
  return static_cast<long>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static char first_path[128], second_path[128];
  if (!first_path[0]) {
    snprintf(first_path, sizeof first_path, "%s/first.cfg", scratch_folder());
    snprintf(second_path, sizeof second_path, "%s/second.cfg", scratch_folder());
  }
  ControlState& c = fresh_controls(0);
  load_as_start_up(c, memory_file_fill(data, size));
  save_state(c, first_path);

  ControlState& again = fresh_controls(1);
  load_as_start_up(again, first_path);
  save_state(again, second_path);

  static char first[8192], second[8192];
  const long first_bytes = read_all(first_path, first, sizeof first);
  const long second_bytes = read_all(second_path, second, sizeof second);
  FUZZ_CHECK(first_bytes > 0);
  FUZZ_CHECK(first_bytes == second_bytes);
  FUZZ_CHECK(memcmp(first, second, static_cast<size_t>(first_bytes)) == 0);
  return 0;
}
