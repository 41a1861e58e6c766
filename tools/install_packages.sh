#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages named as arguments that are missing,
# through sudo when not root. Used by run.sh and test.sh. A plain NAME means
# the package for this machine's architecture (or an architecture-independent
# one); NAME:ARCH means that architecture's, which is enabled when it is not.
set -euo pipefail

native=$(dpkg --print-architecture)

# Installed means dpkg's status abbreviation has "i" as its second letter.
installed() {
  local pkg=$1
  local status
  if [[ $pkg == *:* ]]; then
    status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$pkg" 2>/dev/null || true)
    [[ ${status:1:1} == i ]]
    return
  fi
  # With a second architecture enabled a plain name can be ambiguous: ask for
  # the native one; an "all" package is only known by its plain name.
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$pkg:$native" 2>/dev/null || true)
  [[ ${status:1:1} == i ]] && return
  dpkg-query -W -f='${Architecture} ${db:Status-Abbrev}\n' "$pkg" 2>/dev/null | grep -q '^all .i'
}

need=()
arches=()
for pkg in "$@"; do
  installed "$pkg" && continue
  need+=("$pkg")
  [[ $pkg == *:* ]] && arches+=("${pkg##*:}")
done
[ ${#need[@]} -eq 0 ] && exit 0

sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
enabled=" $native $(dpkg --print-foreign-architectures | tr '\n' ' ') "
for arch in "${arches[@]}"; do
  if [[ $enabled != *" $arch "* ]]; then
    $sudo_cmd dpkg --add-architecture "$arch"
    enabled+="$arch "
  fi
done
# Another installer holding the package manager's lock (a second run, an
# unattended upgrade) is waited for, up to ten minutes, instead of failing.
wait_lock=(-o DPkg::Lock::Timeout=600)
$sudo_cmd apt-get "${wait_lock[@]}" update -qq
# No recommends: qemu-user-static's would register binfmt handlers machine-wide.
$sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get "${wait_lock[@]}" install -y -qq \
  --no-install-recommends "${need[@]}"
