#!/usr/bin/env bash
# Builds the instrument and plays it. Installs what is missing on Debian or Ubuntu.
# Arguments are passed on to the program (for example: --dir ~/r5vk2).
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
for pkg in cmake g++ libsdl2-dev; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${need[@]}"
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DR5VK2_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target r5vk2
exec build/r5vk2 "$@"
