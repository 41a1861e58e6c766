#!/usr/bin/env bash
# Builds the handheld packages dist/r5vk2-aarch64.zip and dist/r5vk2-armhf.zip:
# each a stripped Release binary built in a Debian 11 root, the launcher
# R5-VK2.sh, and in r5vk2/ the binary, port.json, gameinfo.xml, the player's
# README, a screenshot and licenses/. Fails when a binary is not an ELF of its
# architecture or needs a glibc above 2.30, the floor the port manager
# assumes for its devices (the root's own is 2.31, so the check is what keeps
# the floor). Installs what is missing; the root is made once and kept in the
# user's cache (tools/port/bullseye_root.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/port/bullseye_root.sh

GLIBC_FLOOR=2.30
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

# The screenshot comes from the native build's drawing tool.
[ -d build ] || cmake -S . -B build -DR5VK2_TESTS=OFF -DR5VK2_BENCH=OFF >/dev/null
cmake --build build -j "$jobs" --target screenshot
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
build/screenshot "$stage/screenshot.png" --view 0 --grains --pad --name ORBIT --frames 30

# Builds, checks and zips one architecture: ARCH (the port manager's name),
# the cross triplet, the toolchain file, and the ELF class and machine.
package() {
  local arch=$1 triplet=$2 toolchain=$3 class=$4 machine=$5
  local build="$work/build-$arch" binary="$root$work/r5vk2-$arch" out="dist/r5vk2-$arch.zip"
  in_root "$root" cmake -S "$work/src" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$work/src/cmake/$toolchain" \
    -DR5VK2_TESTS=OFF -DR5VK2_BENCH=OFF >/dev/null
  in_root "$root" cmake --build "$build" -j "$jobs" --target r5vk2
  in_root "$root" "$triplet-strip" -o "$work/r5vk2-$arch" "$build/r5vk2"

  # ELF of the class (02: 64-bit, 01: 32-bit), little-endian, of the machine.
  local header
  header=$(od -An -tx1 -N20 "$binary" | tr -d ' \n')
  if [ "${header:0:12}" != "7f454c46${class}01" ] || [ "${header:36:4}" != "$machine" ]; then
    echo "package: $binary is not an $arch ELF" >&2
    exit 1
  fi
  local glibc
  glibc=$(in_root "$root" "$triplet-objdump" -T "$work/r5vk2-$arch" \
    | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
  echo "package: r5vk2 for $arch needs GLIBC_$glibc (floor $GLIBC_FLOOR)"
  if [ -z "$glibc" ] || [ "$(printf '%s\n' "$glibc" "$GLIBC_FLOOR" | sort -V | tail -n 1)" != "$GLIBC_FLOOR" ]; then
    echo "package: r5vk2 for $arch needs GLIBC_$glibc, above the firmwares' $GLIBC_FLOOR" >&2
    exit 1
  fi

  local dir="$stage/$arch"
  mkdir -p "$dir/r5vk2/licenses"
  cp "$binary" "$dir/r5vk2/r5vk2"
  cp tools/port/R5-VK2.sh "$dir/R5-VK2.sh"
  cp "$stage/screenshot.png" "$dir/r5vk2/screenshot.png"
  cp LICENSE "$dir/r5vk2/licenses/LICENSE"
  sed "s/@VERSION@/$version/g; s/@MIN_GLIBC@/$glibc/g; s/@ARCH@/$arch/g" tools/port/port.json.in \
    >"$dir/r5vk2/port.json"
  sed "s/@VERSION@/$version/g" tools/port/gameinfo.xml.in >"$dir/r5vk2/gameinfo.xml"
  sed "s/@VERSION@/$version/g" tools/port/README.md >"$dir/r5vk2/README.md"
  chmod 755 "$dir/R5-VK2.sh" "$dir/r5vk2/r5vk2" "$dir/r5vk2" "$dir/r5vk2/licenses"
  chmod 644 "$dir/r5vk2/port.json" "$dir/r5vk2/gameinfo.xml" "$dir/r5vk2/README.md" \
    "$dir/r5vk2/screenshot.png" "$dir/r5vk2/licenses/LICENSE"
  mkdir -p dist
  python3 - "$dir" "$out" <<'EOF'
import json, os, sys, zipfile
import xml.etree.ElementTree as ElementTree
stage, out = sys.argv[1], sys.argv[2]
json.load(open(os.path.join(stage, "r5vk2", "port.json")))  # a template slip fails here
ElementTree.parse(os.path.join(stage, "r5vk2", "gameinfo.xml"))
with zipfile.ZipFile(out + ".part", "w", zipfile.ZIP_DEFLATED) as z:
    for name in ["R5-VK2.sh", "r5vk2", "r5vk2/r5vk2", "r5vk2/port.json", "r5vk2/gameinfo.xml",
                 "r5vk2/README.md", "r5vk2/screenshot.png", "r5vk2/licenses",
                 "r5vk2/licenses/LICENSE"]:
        z.write(os.path.join(stage, name), name)  # file modes go along
os.replace(out + ".part", out)
EOF
  echo "package: $out ($(stat -c %s "$out") bytes, R5-VK2 $version)"
}

# Machine 183: AArch64; 40: ARM (the root's armhf compiler makes hard-float
# ARMv7 code, the Debian armhf baseline).
package aarch64 aarch64-linux-gnu aarch64-bullseye.cmake 02 b700
package armhf arm-linux-gnueabihf armhf-bullseye.cmake 01 2800
echo "package: both packages in ${SECONDS} s"
