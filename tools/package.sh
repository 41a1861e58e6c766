#!/usr/bin/env bash
# Builds the handheld package dist/r5vk2-aarch64.zip: a stripped Release
# binary for aarch64 built in a Debian 11 root (so it runs on glibc 2.31 and
# newer), the launcher R5-VK2.sh, and in r5vk2/ the binary, port.json, the
# player's README and a screenshot. Fails when the binary is not an aarch64
# ELF or needs a glibc above 2.31. Installs what is missing; the root is made
# once and kept in the user's cache (tools/port/bullseye_root.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/port/bullseye_root.sh

GLIBC_FLOOR=2.31
jobs="${R5VK2_JOBS:-$(nproc)}"

version=$(sed -n 's/^#define R5VK2_VERSION "\(.*\)"$/\1/p' app/version.h)
if [ -z "$version" ]; then
  echo "package: no R5VK2_VERSION in app/version.h" >&2
  exit 1
fi

bash tools/install_packages.sh cmake g++ libsdl2-dev libpng-dev python3
root=$(bullseye_root)

# The sources go into the root by copy, file times kept, into a folder of
# this clone's own, so a second run rebuilds only what changed.
work="/work/$(pwd | sha256sum | cut -c1-16)"
as_root rm -rf "$root$work/src"
as_root mkdir -p "$root$work/src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard \
    | while IFS= read -r -d '' file; do if [ -e "$file" ]; then printf '%s\0' "$file"; fi; done \
    | tar --null -cf - -T - | as_root tar -xpf - -C "$root$work/src"
else
  tar -cf - --exclude='./build*' --exclude=./dist . | as_root tar -xpf - -C "$root$work/src"
fi
in_root "$root" cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$work/src/cmake/aarch64-bullseye.cmake" \
  -DR5VK2_TESTS=OFF -DR5VK2_BENCH=OFF >/dev/null
in_root "$root" cmake --build "$work/build" -j "$jobs" --target r5vk2
in_root "$root" aarch64-linux-gnu-strip -o "$work/r5vk2" "$work/build/r5vk2"
binary="$root$work/r5vk2"

# ELF, 64-bit, little-endian, machine 183 (AArch64).
header=$(od -An -tx1 -N20 "$binary" | tr -d ' \n')
if [ "${header:0:10}" != "7f454c4602" ] || [ "${header:36:4}" != "b700" ]; then
  echo "package: $binary is not an aarch64 ELF" >&2
  exit 1
fi
glibc=$(in_root "$root" aarch64-linux-gnu-objdump -T "$work/r5vk2" \
  | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
echo "package: r5vk2 needs GLIBC_$glibc (floor $GLIBC_FLOOR)"
if [ -z "$glibc" ] || [ "$(printf '%s\n' "$glibc" "$GLIBC_FLOOR" | sort -V | tail -n 1)" != "$GLIBC_FLOOR" ]; then
  echo "package: r5vk2 needs GLIBC_$glibc, above the firmwares' $GLIBC_FLOOR" >&2
  exit 1
fi

# The screenshot comes from the native build's drawing tool.
[ -d build ] || cmake -S . -B build -DR5VK2_TESTS=OFF -DR5VK2_BENCH=OFF >/dev/null
cmake --build build -j "$jobs" --target screenshot
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/r5vk2"
build/screenshot "$stage/r5vk2/screenshot.png" --view 0 --grains --pad --name ORBIT --frames 30
cp "$binary" "$stage/r5vk2/r5vk2"
cp tools/port/R5-VK2.sh "$stage/R5-VK2.sh"
sed "s/@VERSION@/$version/g; s/@MIN_GLIBC@/$glibc/g" tools/port/port.json.in >"$stage/r5vk2/port.json"
sed "s/@VERSION@/$version/g" tools/port/README.md >"$stage/r5vk2/README.md"

mkdir -p dist
chmod 755 "$stage/R5-VK2.sh" "$stage/r5vk2/r5vk2" "$stage/r5vk2"
chmod 644 "$stage/r5vk2/port.json" "$stage/r5vk2/README.md" "$stage/r5vk2/screenshot.png"
python3 - "$stage" dist/r5vk2-aarch64.zip <<'EOF'
import json, os, sys, zipfile
stage, out = sys.argv[1], sys.argv[2]
json.load(open(os.path.join(stage, "r5vk2", "port.json")))  # a template slip fails here
with zipfile.ZipFile(out + ".part", "w", zipfile.ZIP_DEFLATED) as z:
    for name in ["R5-VK2.sh", "r5vk2", "r5vk2/r5vk2", "r5vk2/port.json", "r5vk2/README.md",
                 "r5vk2/screenshot.png"]:
        z.write(os.path.join(stage, name), name)  # file modes go along
os.replace(out + ".part", out)
EOF
echo "package: dist/r5vk2-aarch64.zip ($(stat -c %s dist/r5vk2-aarch64.zip) bytes, R5-VK2 $version, ${SECONDS} s)"
