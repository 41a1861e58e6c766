#!/usr/bin/env bash
# Counts the instructions of the hot paths on x86-64 (callgrind) and aarch64
# (qemu-user with tools/qemu_insn_count.c): one second of audio at 64 voices,
# one frame of each view, the whole bank on one core. Release builds in
# build-count/ and build-count-aarch64/. Installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

# qemu-user, not -static: only the dynamic one loads plugins.
bash tools/install_packages.sh cmake g++ gcc libsdl2-dev valgrind g++-aarch64-linux-gnu \
  libsdl2-dev:arm64 qemu-user

jobs=${JOBS:-$(nproc)}
cmake -S . -B build-count -DCMAKE_BUILD_TYPE=Release -DR5VK2_TESTS=OFF >/dev/null
cmake --build build-count -j "$jobs" --target r5vk2_count
cmake -S . -B build-count-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=Release -DR5VK2_TESTS=OFF >/dev/null
cmake --build build-count-aarch64 -j "$jobs" --target r5vk2_count
gcc -shared -fPIC -O2 -Wall -Wextra -Werror -o build-count/qemu_insn_count.so tools/qemu_insn_count.c

export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy
x86() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null build-count/r5vk2_count "$@" 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
arm() {
  qemu-aarch64 -plugin build-count/qemu_insn_count.so -d plugin build-count-aarch64/r5vk2_count "$@" 2>&1 |
    sed -n 's/^instructions: \([0-9]*\)$/\1/p'
}

# Each figure is the difference of two runs, so start-up and set-up cancel.
report() {
  local name=$1 divisor=$2 count=$3
  shift 3
  local -a long=($1) short=($2)
  local a
  a=$(( ($($count "${long[@]}") - $($count "${short[@]}")) / divisor ))
  printf '%-28s %-8s %14d\n' "$name" "$count" "$a"
}
printf '%-28s %-8s %14s\n' "work" "counter" "instructions"
for count in x86 arm; do
  report "1 s of audio, 64 voices" 1 $count "voices 2" "voices 1"
  for view in 0 1 2 3; do
    report "1 frame of view $view" 10 $count "frame $view 11" "frame $view 1"
  done
  report "whole bank, one core" 1 $count "bank" "none"
done
