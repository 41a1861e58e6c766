#!/usr/bin/env bash
# Builds the instrument and plays it. Installs what is missing on Debian or Ubuntu.
# Arguments are passed on to the program (for example: --dir ~/r5vk2).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install_packages.sh cmake g++ libsdl2-dev

# Its own build folder: the test command builds in build/ with other options.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DR5VK2_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target r5vk2
exec build-release/r5vk2 "$@"
