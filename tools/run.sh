#!/usr/bin/env bash
# Builds the instrument, its renderer and the desktop icon, and plays it.
# Installs what is missing on Debian or Ubuntu. Arguments are passed on to the
# program (for example: --dir ~/r5vk2).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install_packages.sh cmake g++ libsdl2-dev libpng-dev

# Its own build folder: the test command builds in build/ with other options.
# Everything `cmake --install build-release` installs is built here.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DR5VK2_TESTS=OFF -DR5VK2_BENCH=OFF >/dev/null
cmake --build build-release -j "$(nproc)"
exec build-release/r5vk2 "$@"
