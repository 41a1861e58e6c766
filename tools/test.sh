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
