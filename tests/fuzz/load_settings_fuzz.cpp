// r5vk2.cfg from arbitrary bytes: every value the program goes on to use is
// within its limits, whatever the file holds.
#include <cstddef>
#include <cstdint>

#include "app/settings.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Settings s = load_settings(memory_file_fill(data, size));
  FUZZ_CHECK(s.fps >= 20 && s.fps <= 120);
  FUZZ_CHECK(s.buffer >= 128 && s.buffer <= 8192);
  return 0;
}
