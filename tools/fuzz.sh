#!/usr/bin/env bash
# Fuzzes the libFuzzer targets for a long time on every core, from the clang
# sanitizer build that tools/test.sh makes (it is configured here if missing).
# Each target keeps its growing corpus in build-asan/fuzz-long/TARGET, seeded
# from tests/fuzz/corpus; findings land there as crash-*, leak-*, timeout-*.
# Usage: tools/fuzz.sh SECONDS_PER_TARGET [TARGET...]   (targets: wav_load
# load_settings load_state input_events render_args midi_stream midi_file; all of them when none is named)
# FUZZ_JOBS=N uses N cores instead of all.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS_PER_TARGET [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(wav_load load_settings load_state input_events render_args midi_stream midi_file)

if [ ! -x build-asan/fuzz_wav_load ]; then
  cmake -S . -B build-asan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DR5VK2_SANITIZE=ON -DR5VK2_FUZZ=ON -DR5VK2_BENCH=OFF -DR5VK2_TESTS=ON -DR5VK2_FILTER=".*" >/dev/null
fi
builds=(fuzz_wav_seeds)
for target in "${targets[@]}"; do builds+=("fuzz_$target"); done
cmake --build build-asan -j "$(nproc)" --target "${builds[@]}"

cores=${FUZZ_JOBS:-$(nproc)}
root=$PWD
status=0
for target in "${targets[@]}"; do
  work=build-asan/fuzz-long/$target
  mkdir -p "$work/corpus" "$work/seeds"
  [ "$target" = wav_load ] && build-asan/fuzz_wav_seeds "$work/seeds"
  max_len=4096
  [ "$target" = input_events ] && max_len=512
  echo "== $target: $seconds s on $cores cores"
  # Every job fuzzes for the whole time; the workers run them side by side.
  if ! (cd "$work" && "$root/build-asan/fuzz_$target" -jobs="$cores" -workers="$cores" \
        -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 \
        -artifact_prefix="$root/$work/" corpus "$root/tests/fuzz/corpus/$target" seeds \
        >/dev/null 2>&1); then
    echo "   FINDING: see $work/fuzz-*.log and $work/crash-* / leak-* / timeout-*"
    status=1
  fi
  # Per job: executions, speed and coverage at the end.
  for log in "$work"/fuzz-*.log; do
    runs=$(grep -h 'stat::number_of_executed_units' "$log" | awk '{print $2}')
    last=$(grep -h -E '^#[0-9]+' "$log" | tail -1)
    echo "   $(basename "$log"): runs ${runs:-?}; ${last}"
  done
done
exit $status
