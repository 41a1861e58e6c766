#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a normal build and one under
# AddressSanitizer and UndefinedBehaviorSanitizer. Installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install_packages.sh cmake g++ libsdl2-dev libgtest-dev libbenchmark-dev libpng-dev python3 xvfb xdotool x11-apps

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DR5VK2_TESTS=ON -DR5VK2_FILTER=".*" >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DR5VK2_SANITIZE=ON -DR5VK2_BENCH=OFF -DR5VK2_TESTS=ON -DR5VK2_FILTER=".*" >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs")

# --- ThreadSanitizer: the recording and the exchange ---------------------------------------
# The audio callback, the main thread's exchange and the recorder's writer meet only through
# the device lock and the take ring. The library and the tests of those meetings only, since
# a test program that replaces malloc cannot run under this sanitizer.
root=$(pwd | sed 's/[].[^$*+?(){}|\\]/\\&/g')
tsan_filter="^$root/(app|controls|engine|sources|display)/|^$root/tests/(app/recorder|app/main_loop_recording|engine/take_ring|engine/take_path|engine/engine)_test\.cpp$"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DR5VK2_BENCH=OFF -DR5VK2_TESTS=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DR5VK2_FILTER="$tsan_filter" >/dev/null
cmake --build build-tsan -j "$jobs"
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --output-on-failure -j "$jobs")
# --- end of ThreadSanitizer ----------------------------------------------------------------
