#!/usr/bin/env bash
# The Debian 11 root the handheld binaries are built in and tested against:
# glibc 2.31 and SDL 2.0.14, with that release's aarch64 and armhf cross
# compilers and multiarch libraries. The binaries are checked against an
# older floor (glibc 2.30) than the root's own C library. It is made once and
# kept outside the clone, keyed by what goes into it (R5VK2_ROOT_CACHE moves
# it; the default is the user's cache folder). debootstrap and chroot need
# root: through sudo when not root.
#
# Sourced, it gives as_root, in_root and bullseye_root; run, it prints the
# root's path, making it first when needed.

ROOT_SUITE=bullseye
ROOT_MIRROR=http://deb.debian.org/debian
ROOT_PACKAGES=(g++-aarch64-linux-gnu libsdl2-dev:arm64 cmake make)
# Added to a root after it was made, in place, so a root kept from before
# they were needed is extended rather than made again (they are not part of
# the key). A change here installs what is missing at the next run.
ROOT_ADDED_PACKAGES=(g++-arm-linux-gnueabihf libsdl2-dev:armhf)
# apt-get in the root waits for a lock held by another run instead of failing.
ROOT_APT=(apt-get -o DPkg::Lock::Timeout=600 -y -qq --no-install-recommends)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# A command inside the root, with a clean environment: nothing of the host's
# PATH, locale or compiler settings leaks in.
in_root() {
  as_root chroot "$1" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C \
    DEBIAN_FRONTEND=noninteractive "${@:2}"
}

# Runs one step of making the root; the first that fails ends the making
# (an exit in the subshell), whatever the caller's errexit.
root_step() {
  "$@" || {
    echo "bullseye root: failed: $*" >&2
    exit 1
  }
}

# The foreign architectures named by NAME:ARCH packages, each once.
root_arches() {
  local pkg
  for pkg in "$@"; do
    [[ $pkg == *:* ]] && echo "${pkg##*:}"
  done | sort -u
}

# Installs packages into the root at $1, with the foreign architectures the
# NAME:ARCH ones name.
root_install() {
  local root=$1 arch
  shift
  root_step as_root cp /etc/resolv.conf "$root/etc/resolv.conf"
  for arch in $(root_arches "$@"); do
    root_step in_root "$root" dpkg --add-architecture "$arch"
  done
  root_step in_root "$root" apt-get -o DPkg::Lock::Timeout=600 update -qq >&2
  root_step in_root "$root" "${ROOT_APT[@]}" install "$@" >&2
  root_step in_root "$root" apt-get clean
}

# Installs the added packages into the root at $1 when its record of them
# differs from ROOT_ADDED_PACKAGES.
root_add_packages() {
  local root=$1 want
  want=$(printf '%s\n' "${ROOT_ADDED_PACKAGES[@]}")
  [ -f "$root/.added" ] && [ "$(cat "$root/.added")" = "$want" ] && return 0
  echo "adding to the $ROOT_SUITE root: ${ROOT_ADDED_PACKAGES[*]}" >&2
  root_install "$root" "${ROOT_ADDED_PACKAGES[@]}"
  # shellcheck disable=SC2016  # expanded by the inner shell
  root_step as_root sh -c 'printf "%s\n" "$1" >"$2"' sh "$want" "$root/.added.part"
  root_step as_root mv "$root/.added.part" "$root/.added"
}

# Prints the root's path; makes it first when it is not there. Progress goes
# to standard error.
bullseye_root() {
  local here key cache root status
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  key=$(printf '%s\n' "$ROOT_SUITE" "$ROOT_MIRROR" "${ROOT_PACKAGES[@]}" | sha256sum | cut -c1-16)
  cache="${R5VK2_ROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/r5vk2}"
  root="$cache/$ROOT_SUITE-$key"
  mkdir -p "$cache" || return 1
  (
    # One maker at a time; a second run waits, then finds the root made.
    root_step flock 9
    if [ ! -e "$root/.made" ]; then
      local part="$root.part"
      root_step bash "$here/tools/install_packages.sh" debootstrap >&2
      root_step as_root rm -rf "$part"
      echo "making the $ROOT_SUITE root in $root (once)" >&2
      root_step as_root debootstrap --variant=minbase "$ROOT_SUITE" "$part" "$ROOT_MIRROR" >&2
      root_install "$part" "${ROOT_PACKAGES[@]}"
      root_step as_root touch "$part/.made"
      root_step as_root mv "$part" "$root"
    fi
    root_add_packages "$root"
  ) 9>"$cache/$ROOT_SUITE.lock"
  status=$?
  [ "$status" -eq 0 ] || return "$status"
  echo "$root"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  bullseye_root
fi
