#!/usr/bin/env bash
# Builds and runs the whole test suite: a normal build; one under clang's
# AddressSanitizer and UndefinedBehaviorSanitizer, which also runs the fuzz
# targets for a fixed number of inputs each; the recording, the exchange and
# the bank's thread pool under ThreadSanitizer; then the aarch64 cross build
# with the whole suite under qemu, byte comparisons of the bank and the render
# the native and the emulated builds make, the armhf build with its 32-bit tests
# under qemu too, and the handheld package built and started under qemu. Installs what is missing.
# `tools/test.sh --native` (or R5VK2_NATIVE_ONLY=1) runs the native part only.
set -euo pipefail
cd "$(dirname "$0")/.."

native_only=${R5VK2_NATIVE_ONLY:-0}
for arg in "$@"; do
  case $arg in
    --native) native_only=1 ;;
    *) echo "usage: tools/test.sh [--native]" >&2; exit 2 ;;
  esac
done

bash tools/install_packages.sh cmake g++ libsdl2-dev libgtest-dev libbenchmark-dev libpng-dev python3 xvfb xdotool x11-apps

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DR5VK2_TESTS=ON -DR5VK2_FILTER=".*" >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

# --- sanitizers and fuzz targets (clang) ---
# clang's sanitizers catch what gcc's miss (a one-past-the-end row index, for
# one); the same build holds the fuzz targets, which the suite runs as tests.
bash tools/install_packages.sh clang libclang-rt-14-dev libfuzzer-14-dev
grep -qs 'CMAKE_CXX_COMPILER:[A-Z]*=.*clang' build-asan/CMakeCache.txt || rm -rf build-asan
cmake -S . -B build-asan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DR5VK2_SANITIZE=ON -DR5VK2_FUZZ=ON -DR5VK2_BENCH=OFF -DR5VK2_TESTS=ON -DR5VK2_FILTER=".*" >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs")
# --- end of sanitizers and fuzz targets ---

# --- ThreadSanitizer: the recording, the exchange, the MIDI reader and the bank pool ---------
# The audio callback, the main thread's exchange and the recorder's writer meet only through
# the device lock and the take ring; the bank's threads meet under the pool's lock. The library
# and the tests of those meetings only, since a test program that replaces malloc cannot run
# under this sanitizer.
root=$(pwd | sed 's/[].[^$*+?(){}|\\]/\\&/g')
tsan_filter="^$root/(app|controls|engine|sources|display)/|^$root/tests/(app/recorder|app/main_loop_recording|engine/take_ring|engine/take_path|engine/engine|engine/notes|controls/midi_input|sources/bank_pool)_test\.cpp$"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DR5VK2_BENCH=OFF -DR5VK2_TESTS=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DR5VK2_FILTER="$tsan_filter" >/dev/null
cmake --build build-tsan -j "$jobs"
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --output-on-failure -j "$jobs")
# --- end of ThreadSanitizer ----------------------------------------------------------------

# ---- Cross builds: aarch64 and armhf, their suites under qemu -------------
if [ "$native_only" != 1 ]; then
  bash tools/install_packages.sh g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user-static \
    libsdl2-dev:arm64 libgtest-dev:arm64 libsdl2-dev:armhf libgtest-dev:armhf

  # The whole suite for aarch64; discovery and every test run under qemu.
  # No debug information in the cross builds: a fifth less compile time.
  cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
    -DR5VK2_TESTS=ON -DR5VK2_FILTER=".*" >/dev/null
  cmake --build build-aarch64 -j "$jobs"
  (cd build-aarch64 && ctest --output-on-failure -j "$jobs")

  # The bank both suites made, and the pinned render, byte for byte.
  for wav in build/test-data/bank/*.wav; do
    cmp "$wav" "build-aarch64/test-data/bank/${wav##*/}"
  done
  echo "bank: x86-64 and aarch64 give the same $(ls build/test-data/bank | wc -l) files"
  R5VK2_RENDER_OUT=build/render.raw build/r5vk2_tests --gtest_filter='PinnedRender.*' >/dev/null
  R5VK2_RENDER_OUT=build-aarch64/render.raw qemu-aarch64-static build-aarch64/r5vk2_tests \
    --gtest_filter='PinnedRender.*' >/dev/null
  cmp build/render.raw build-aarch64/render.raw
  echo "render: x86-64 and aarch64 give the same $(stat -c %s build/render.raw) bytes"

  # 32-bit ARM user spaces: the library and both programs built, and under
  # qemu-arm the tests of what a 32-bit user space changes: flush-to-zero,
  # file offsets and sizes, the recording's limits, the settings' numbers, the
  # pinned render. The rest of the suite checks nothing 32-bit and would double
  # this stage (the bank there differs by a step in a few samples anyway, as
  # glibc rounds some double functions differently without FMA).
  tests_32bit="/tests/(engine/(audio_callback|pinned_render|take_ring|take_path)|app/(recorder|settings)|controls/(state_file|sample_library)|sources/(sample_buffer|regular_file|wav_reader|wav_header))_test\.cpp$"
  cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
    -DR5VK2_BENCH=OFF -DR5VK2_TESTS=ON -DR5VK2_FILTER=".*" -DR5VK2_TEST_FILTER="$tests_32bit" >/dev/null
  cmake --build build-armhf -j "$jobs"
  (cd build-armhf && ctest --output-on-failure -j "$jobs")
fi
# ---- end of cross builds ---------------------------------------------------

# ---- Handheld packages: built against Debian 11, started under qemu -------
# tools/package.sh writes dist/r5vk2-aarch64.zip and dist/r5vk2-armhf.zip from
# a Debian 11 root kept in the user's cache; the package test unzips them and
# starts the launcher, in both layouts the port manager installs and from a
# read-only folder, with qemu in front of the binary against that root's
# glibc 2.31 and SDL 2.0.14.
if [ "$native_only" != 1 ]; then
  bash tools/install_packages.sh qemu-user-static python3 xvfb xdotool x11-apps
  bash tools/package.sh
  python3 tests/e2e/package_test.py dist/r5vk2-aarch64.zip dist/r5vk2-armhf.zip \
    "$(bash tools/port/bullseye_root.sh)"
fi
# ---- end of handheld package -----------------------------------------------
