#!/usr/bin/env bash
# Counts the instructions of the hot paths on x86-64 (callgrind) and aarch64
# (qemu-user with tools/qemu_insn_count.c): one second of audio at 64 voices
# (the whole callback, and the grain loop alone), one frame of each view, the
# whole bank on one core. The audio lines also give the count per voice-frame.
# ONLY=arm or ONLY=x86 runs one counter; WORK=audio or WORK=frames a part. Release builds in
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
  local per=""
  # 64 voices for 44100 frames.
  [ "$divisor" = 1 ] && [[ $name == *voices* ]] && per=$(awk -v a="$a" 'BEGIN { printf "%.2f", a / (64 * 44100) }')
  printf '%-32s %-8s %14d %10s\n' "$name" "$count" "$a" "$per"
}
printf '%-32s %-8s %14s %10s\n' "work" "counter" "instructions" "per v-frame"
work=${WORK:-all}
for count in ${ONLY:-x86 arm}; do
  if [ "$work" = all ] || [ "$work" = audio ]; then
    report "1 s of audio, 64 voices" 1 $count "voices 2" "voices 1"
    report "1 s of grain loop, 64 voices" 1 $count "grains 2" "grains 1"
  fi
  if [ "$work" = all ] || [ "$work" = frames ]; then
    for view in 0 1 2 3; do
      report "1 frame of view $view" 10 $count "frame $view 11" "frame $view 1"
    done
  fi
  [ "$work" = all ] && report "whole bank, one core" 1 $count "bank" "none"
done
