#!/usr/bin/env bash
# The Debian 11 root the handheld binary is built in and tested against:
# glibc 2.31 and SDL 2.0.14, the floor of the firmwares it is meant for, with
# that release's aarch64 cross compiler. It is made once and kept outside the
# clone, keyed by what goes into it (R5VK2_ROOT_CACHE moves it; the default
# is the user's cache folder). debootstrap and chroot need root: through sudo
# when not root.
#
# Sourced, it gives as_root, in_root and bullseye_root; run, it prints the
# root's path, making it first when needed.

ROOT_SUITE=bullseye
ROOT_MIRROR=http://deb.debian.org/debian
ROOT_PACKAGES=(g++-aarch64-linux-gnu libsdl2-dev:arm64 cmake make)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# A command inside the root, with a clean environment: nothing of the host's
# PATH, locale or compiler settings leaks in.
in_root() {
  as_root chroot "$1" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C \
    DEBIAN_FRONTEND=noninteractive "${@:2}"
}

# Prints the root's path; makes it first when it is not there. Progress goes
# to standard error.
bullseye_root() {
  local here key cache root part
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  key=$(printf '%s\n' "$ROOT_SUITE" "$ROOT_MIRROR" "${ROOT_PACKAGES[@]}" | sha256sum | cut -c1-16)
  cache="${R5VK2_ROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/r5vk2}"
  root="$cache/$ROOT_SUITE-$key"
  mkdir -p "$cache"
  (
    set -e
    # One maker at a time; a second run waits, then finds the root made.
    flock 9
    [ -e "$root/.made" ] && exit 0
    bash "$here/tools/install_packages.sh" debootstrap >&2
    part="$root.part"
    as_root rm -rf "$part"
    echo "making the $ROOT_SUITE root in $root (once)" >&2
    as_root debootstrap --variant=minbase "$ROOT_SUITE" "$part" "$ROOT_MIRROR" >&2
    as_root cp /etc/resolv.conf "$part/etc/resolv.conf"
    in_root "$part" dpkg --add-architecture arm64
    in_root "$part" apt-get update -qq >&2
    in_root "$part" apt-get install -y -qq --no-install-recommends "${ROOT_PACKAGES[@]}" >&2
    in_root "$part" apt-get clean
    as_root touch "$part/.made"
    as_root mv "$part" "$root"
  ) 9>"$cache/$ROOT_SUITE.lock" || return 1
  echo "$root"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  bullseye_root
fi
