#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a normal build and one under
# clang's AddressSanitizer and UndefinedBehaviorSanitizer, which also runs the
# fuzz targets for a fixed number of inputs each. Installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install_packages.sh cmake g++ libsdl2-dev libgtest-dev libbenchmark-dev libpng-dev python3 xvfb xdotool x11-apps

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DR5VK2_TESTS=ON -DR5VK2_FILTER=".*" >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

# --- sanitizers and fuzz targets (clang) ---
# clang's sanitizers catch what gcc's miss (a one-past-the-end row index, for
# one); the same build holds the fuzz targets, which the suite runs as tests.
bash tools/install_packages.sh clang libclang-rt-14-dev libfuzzer-14-dev
grep -qs 'CMAKE_CXX_COMPILER:FILEPATH=.*clang' build-asan/CMakeCache.txt || rm -rf build-asan
cmake -S . -B build-asan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DR5VK2_SANITIZE=ON -DR5VK2_FUZZ=ON -DR5VK2_BENCH=OFF -DR5VK2_TESTS=ON -DR5VK2_FILTER=".*" >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs")
# --- end of sanitizers and fuzz targets ---
