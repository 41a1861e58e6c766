#!/usr/bin/env bash
# Builds the instrument and plays it. Installs what is missing on Debian or Ubuntu.
# Arguments are passed on to the program (for example: --dir ~/r5vk2).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install_packages.sh cmake g++ libsdl2-dev

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DR5VK2_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target r5vk2
exec build/r5vk2 "$@"
