#!/bin/bash
# Starts R5-VK2 from a handheld's ports folder, beside the folder r5vk2/.
# With a port manager's control folder it passes on the pad mapping that
# folder offers; on a plain Linux it runs without one. The bank, state.cfg,
# samples/ and recordings/ live in r5vk2/, and the program's output goes to
# r5vk2/log.txt and to standard error.
#
# R5VK2_WRAPPER, when set, is a command (words split on spaces) put in front
# of the program, for instance an emulator: R5VK2_WRAPPER="qemu-aarch64 -L /srv/arm64".

gamedir="$(cd "$(dirname "$0")/r5vk2" && pwd)" || exit 1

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
  get_controls
  if [ -n "$sdl_controllerconfig" ]; then
    export SDL_GAMECONTROLLERCONFIG="$sdl_controllerconfig"
  fi
fi

cd "$gamedir" || exit 1

# tee ignores the signals meant for the program, so a SIGTERM sent to the
# whole group still lets it copy the program's last lines, and the program
# never writes into a closed pipe.
exec > >(trap '' TERM INT HUP; exec tee "$gamedir/log.txt" >&2) 2>&1

read -r -a wrapper <<<"${R5VK2_WRAPPER:-}"
# exec: the program takes this process, so it gets SIGTERM itself and its
# exit status is the launcher's.
exec "${wrapper[@]}" "$gamedir/r5vk2" --dir "$gamedir"
