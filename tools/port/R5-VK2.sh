#!/bin/bash
# Starts R5-VK2 from a handheld's ports menu. With a port manager's control
# folder it does what the manager's own ports do: sources control.txt and the
# firmware's mod_$CFW_NAME.txt, passes on the pad mapping, finds the port
# folder as /$directory/ports/r5vk2 (firmwares that keep the scripts apart
# from the port folders) and calls pm_platform_helper before the program and
# pm_finish after it. Otherwise, and when that folder is not there, the port
# folder is r5vk2/ beside this script. The bank, state.cfg, samples/ and
# recordings/ live in the port folder, and the program's output goes to
# r5vk2/log.txt (when it can be written) and to standard error.
#
# R5VK2_WRAPPER, when set, is a command (words split on spaces) put in front
# of the program, for instance an emulator: R5VK2_WRAPPER="qemu-aarch64 -L /srv/arm64".

here="$(cd "$(dirname "$0")" && pwd)"

controlfolder=""
for folder in /opt/system/Tools/PortMaster /opt/tools/PortMaster \
  "${XDG_DATA_HOME:-$HOME/.local/share}/PortMaster" /roms/ports/PortMaster; do
  if [ -f "$folder/control.txt" ]; then
    controlfolder="$folder"
    break
  fi
done
if [ -n "$controlfolder" ]; then
  # shellcheck disable=SC1091
  source "$controlfolder/control.txt"
  if [ -f "$controlfolder/mod_${CFW_NAME}.txt" ]; then
    # shellcheck disable=SC1090
    source "$controlfolder/mod_${CFW_NAME}.txt"
  fi
  get_controls
  if [ -n "$sdl_controllerconfig" ]; then
    export SDL_GAMECONTROLLERCONFIG="$sdl_controllerconfig"
  fi
fi

if [ -n "$directory" ] && [ -d "/$directory/ports/r5vk2" ]; then
  gamedir="/$directory/ports/r5vk2"
elif [ -d "$here/r5vk2" ]; then
  gamedir="$here/r5vk2"
else
  echo "R5-VK2: no port folder r5vk2 in ${directory:+/$directory/ports or }$here" >&2
  exit 1
fi
gamedir="$(cd "$gamedir" && pwd)" || exit 1
cd "$gamedir" || exit 1

# tee ignores the signals meant for the program, so a SIGTERM sent to the
# whole group still lets it copy the program's last lines, and the program
# never writes into a closed pipe. A folder that cannot be written (a
# read-only card) gets no log; the program starts all the same.
if { : >>"$gamedir/log.txt"; } 2>/dev/null; then
  exec > >(trap '' TERM INT HUP; exec tee "$gamedir/log.txt" >&2) 2>&1
fi

read -r -a wrapper <<<"${R5VK2_WRAPPER:-}"
if [ "$(type -t pm_platform_helper)" = function ]; then
  pm_platform_helper "$gamedir/r5vk2"
fi

# The program runs as a child so that pm_finish can follow it; the signals a
# firmware or a terminal sends to this script are passed on, so it ends as if
# it had been started directly. A background child of a script starts with
# SIGINT and SIGQUIT ignored: they are given back their default first.
( trap - INT QUIT; exec "${wrapper[@]}" "$gamedir/r5vk2" --dir "$gamedir" ) &
program=$!
forwarded=0
for signal in TERM INT HUP QUIT; do
  # shellcheck disable=SC2064
  trap "forwarded=1; kill -$signal $program 2>/dev/null" "$signal"
done
# wait returns early when a passed-on signal arrives; then the program is
# waited for again, until its own exit status is known.
while :; do
  forwarded=0
  wait "$program"
  status=$?
  [ "$forwarded" = 1 ] || break
done
trap - TERM INT HUP QUIT

if [ "$(type -t pm_finish)" = function ]; then
  pm_finish
fi
exit "$status"
