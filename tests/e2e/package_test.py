#!/usr/bin/env python3
"""The handheld packages as firmwares use them: unzipped into fresh ports
folders (the script beside its port folder, or apart from it as muOS and
others install ports), the launcher started with a stand-in port manager
control folder that records its hooks, and qemu put in front of the binary
with the Debian 11 root's own glibc 2.31 and SDL 2.0.14 (qemu -L), so the
oldest C library the packages claim is really run: the aarch64 zip under
qemu-aarch64, the armhf zip under qemu-arm against the root's armhf libraries.
A read-only port folder is played under a real X server, its sound captured
by SDL's disk audio driver. First the scripts around the package: the root's
maker stops at its first failure, the installer waits for a held dpkg lock.

usage: package_test.py AARCH64_ZIP ARMHF_ZIP ROOT"""

import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ElementTree
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import play_test as e2e  # noqa: E402  (the X server)
from checks import check, failures  # noqa: E402

ZIPS = {"aarch64": os.path.abspath(sys.argv[1]), "armhf": os.path.abspath(sys.argv[2])}
ROOT = os.path.realpath(sys.argv[3])
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FILES = {"R5-VK2.sh", "r5vk2/", "r5vk2/r5vk2", "r5vk2/port.json", "r5vk2/gameinfo.xml",
         "r5vk2/README.md", "r5vk2/screenshot.png", "r5vk2/licenses/", "r5vk2/licenses/LICENSE"}
# Per architecture: the emulator, the ELF class and machine, the root's multiarch folder.
ARCHES = {"aarch64": ("qemu-aarch64-static", 2, 183, "aarch64-linux-gnu"),
          "armhf": ("qemu-arm-static", 1, 40, "arm-linux-gnueabihf")}
SETTINGS_KEYS = ["fullscreen", "fps", "buffer", "cues"] + ["joy_" + k for k in (
    "a", "b", "x", "y", "l1", "r1", "l2", "r2", "start", "select", "up", "down", "left", "right",
    "lx", "ly", "rx", "ry")]
# The first start makes the bank under emulation: minutes on one core.
START_SECONDS = 900
PAD_MAPPING = "03000000de2800000112000011010000,Test Pad,a:b0,b:b1,start:b9,back:b8,"


def version():
    with open(os.path.join(SOURCE_DIR, "app", "version.h")) as f:
        return re.search(r'#define R5VK2_VERSION "([^"]+)"', f.read()).group(1)


def write(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


def read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return None


def check_contents(z, arch):
    names = set(z.namelist())
    check(names == FILES, arch + ": the zip holds the launcher and the port folder, nothing made "
          "at run time: %s" % sorted(names ^ FILES))
    for name in ("R5-VK2.sh", "r5vk2/r5vk2"):
        check(z.getinfo(name).external_attr >> 16 & 0o111, arch + ": " + name + " is executable")
    port = json.loads(z.read("r5vk2/port.json"))
    attr = port.get("attr", {})
    check(port.get("name") == "r5vk2.zip", arch + ": port.json name")
    check(sorted(port.get("items", [])) == ["R5-VK2.sh", "r5vk2"],
          arch + ": port.json items are the top level")
    check(attr.get("arch") == [arch], arch + ": port.json arch %s" % attr.get("arch"))
    porter = attr.get("porter") or []
    check(attr.get("title") == "R5-VK2" and porter and porter != ["R5-VK2"]
          and all(re.search(r"authors|maintainers", p, re.I) for p in porter),
          arch + ": port.json title, and porter names the maintainers: %s" % porter)
    check(attr.get("runtime") == [], arch + ": port.json runtime is an empty list")
    check(("R5-VK2 %s:" % version()) in attr.get("desc", ""), arch + ": port.json carries the version")
    glibc = tuple(int(p) for p in attr.get("min_glibc", "9.9").split("."))
    check(glibc <= (2, 30), arch + ": port.json min_glibc %s is at most 2.30" % attr.get("min_glibc"))
    emulator, elf_class, machine, _ = ARCHES[arch]
    elf = z.read("r5vk2/r5vk2")
    check(elf[:5] == b"\x7fELF" + bytes([elf_class]) and struct.unpack("<H", elf[18:20])[0] == machine,
          arch + ": the binary is an ELF of class %d, machine %d" % (elf_class, machine))
    if arch == "armhf":
        flags = struct.unpack("<I", elf[36:40])[0]
        check(flags & 0x400, "armhf: the binary uses the hard-float calling convention")
    # No symbol version above the floor, read from the binary's own version table.
    needed = sorted({tuple(int(p) for p in v.split(b"."))
                     for v in re.findall(rb"GLIBC_([0-9]+(?:\.[0-9]+)+)\x00", elf)})
    check(needed and needed[-1] <= (2, 30),
          arch + ": the binary needs no GLIBC_ above 2.30 (highest %s)"
          % (".".join(map(str, needed[-1])) if needed else "none"))
    png = z.read("r5vk2/screenshot.png")[:24]
    check(png[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", png[16:24]) == (640, 480),
          arch + ": screenshot.png is a 640x480 PNG")
    try:
        game = ElementTree.fromstring(z.read("r5vk2/gameinfo.xml")).find("game")
    except ElementTree.ParseError as error:
        game = None
        check(False, arch + ": gameinfo.xml parses: %s" % error)
    if game is not None:
        # Paths in it are relative to the ports folder the zip is unzipped into.
        path, image = game.findtext("path", ""), game.findtext("image", "")
        check(path == "./R5-VK2.sh", arch + ": gameinfo.xml path names the launcher: " + path)
        check(image.startswith("./") and image[2:] in names,
              arch + ": gameinfo.xml image is in the zip: " + image)
        check(game.findtext("name") == "R5-VK2" and len(game.findtext("desc", "")) > 40,
              arch + ": gameinfo.xml name and description")
    with open(os.path.join(SOURCE_DIR, "LICENSE"), "rb") as f:
        licence = f.read()
    check(b"MIT License" in licence and b"Copyright (c) the R5-VK2 authors" in licence
          and z.read("r5vk2/licenses/LICENSE") == licence,
          arch + ": licenses/LICENSE is the repository's MIT licence")
    readme = z.read("r5vk2/README.md").decode()
    for text in ("START + SELECT", "r5vk2/samples/", "START + R1", "gamecontrollerdb.txt",
                 "glibc 2.30 or newer", "read-only", version()):
        check(text in readme, arch + ": the player README tells " + text)
    missing = [k for k in SETTINGS_KEYS if "`%s`" % k not in readme]
    check(not missing, arch + ": the player README lists every r5vk2.cfg setting: missing %s" % missing)
    check("2.31" not in readme, arch + ": the player README names no glibc 2.31")


def unzip(z, folder):
    for info in z.infolist():
        z.extract(info, folder)
        os.chmod(os.path.join(folder, info.filename), info.external_attr >> 16 & 0o777)


def descendants(pid):
    """pid and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def mapped_files(pid):
    text = ""
    for p in descendants(pid):
        try:
            with open("/proc/%d/maps" % p) as f:
                text += f.read()
        except OSError:
            pass
    return text


def run_launcher(launcher, home, arch, what, env_extra=None, prefix=(), stop=signal.SIGTERM,
                 while_running=None):
    """Starts the launcher from elsewhere, waits for the audio line, runs
    while_running(env), sends `stop` to the launcher alone; returns (exit
    status or None, stderr text, the files the emulator had mapped)."""
    record = os.path.join(home, "record_pad.sh")
    env = {k: v for k, v in os.environ.items() if not k.startswith("SDL_") and k != "directory"}
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "share"), SDL_VIDEODRIVER="dummy",
               SDL_AUDIODRIVER="dummy",
               R5VK2_WRAPPER="%s %s -L %s" % (record, shutil.which(ARCHES[arch][0]), ROOT))
    env.update(env_extra or {})
    # A group of its own, so whatever a faulty launcher leaves running is ended.
    launcher_process = subprocess.Popen(list(prefix) + [launcher], cwd=home, env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, start_new_session=True)
    lines = []
    reader = threading.Thread(target=lambda: lines.extend(
        l.decode(errors="replace") for l in launcher_process.stderr), daemon=True)
    reader.start()
    end = time.monotonic() + START_SECONDS
    while time.monotonic() < end and launcher_process.poll() is None:
        if any(l.startswith("r5vk2: audio ") for l in list(lines)):
            break
        time.sleep(0.2)
    started = any(l.startswith("r5vk2: audio ") for l in list(lines))
    check(started, what + ": the audio line on stderr" + ("" if started else ":\n" + "".join(lines)[-2000:]))
    mapped = mapped_files(launcher_process.pid)
    if started and while_running:
        while_running(env)
    launcher_process.send_signal(stop)
    try:
        status = launcher_process.wait(60)
    except subprocess.TimeoutExpired:
        status = None
    reader.join(10)  # tee's last lines
    try:
        os.killpg(launcher_process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    launcher_process.wait()
    err = "".join(lines)
    check(status == 0, what + ": %s to the launcher ends the program, exit status 0%s"
          % (signal.Signals(stop).name, "" if status == 0 else " (got %s)\n%s" % (status, err[-2000:])))
    return status, err, mapped


def control_folder(home, directory):
    """A stand-in for the port manager's control folder: control.txt sets
    `directory` and the pad mapping, and every hook leaves a line in
    hooks.txt (pm_finish notes whether the program had written its state by
    then, that is, had ended)."""
    control = os.path.join(home, "share", "PortMaster")
    hooks = os.path.join(home, "hooks.txt")
    write(os.path.join(control, "control.txt"), """\
directory="%s"
CFW_NAME=standin
get_controls() { sdl_controllerconfig="%s"; }
pm_platform_helper() { echo "helper $1" >> "%s"; }
pm_finish() {
  if [ -f "$PWD/state.cfg" ]; then echo "finish after the state" >> "%s"; else echo "finish" >> "%s"; fi
}
""" % (directory, PAD_MAPPING, hooks, hooks, hooks))
    write(os.path.join(control, "mod_standin.txt"), 'echo "mod $CFW_NAME" >> "%s"\n' % hooks)
    if os.path.exists(hooks):
        os.remove(hooks)
    return control, hooks


def check_the_root_stops_at_its_first_failure(home):
    """debootstrap failing: nothing after it runs (no chroot, no root)."""
    fake = os.path.join(home, "fake-bin")
    calls = os.path.join(home, "root-calls.txt")
    write(os.path.join(fake, "debootstrap"), '#!/bin/sh\necho "debootstrap $*" >> "%s"\nexit 1\n' % calls,
          0o755)
    write(os.path.join(fake, "chroot"), '#!/bin/sh\necho "chroot $*" >> "%s"\nexit 0\n' % calls, 0o755)
    cache = os.path.join(home, "root-cache")
    env = dict(os.environ, PATH=fake + ":" + os.environ["PATH"], R5VK2_ROOT_CACHE=cache)
    result = subprocess.run(["bash", os.path.join(SOURCE_DIR, "tools", "port", "bullseye_root.sh")],
                            env=env, capture_output=True, text=True, timeout=600)
    made = read(calls) or ""
    check(result.returncode != 0 and "debootstrap" in made and "chroot" not in made,
          "the root's maker stops when debootstrap fails (status %d, calls %r)"
          % (result.returncode, made))


def check_the_installer_waits_for_the_lock(home):
    """An apt-get whose lock another process holds for two seconds: it fails
    unless told to wait (as apt-get itself does, with its message)."""
    fake = os.path.join(home, "fake-apt")
    write(os.path.join(fake, "apt-get"), r"""#!/bin/bash
wait=0
while [ $# -gt 0 ]; do
  [ "$1" = -o ] && [[ $2 == DPkg::Lock::Timeout=* ]] && wait=${2#*=}
  shift
done
if [ "$wait" -lt 2 ]; then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 1 (apt-get)" >&2
  exit 100
fi
""", 0o755)
    env = dict(os.environ, PATH=fake + ":" + os.environ["PATH"])
    result = subprocess.run(["bash", os.path.join(SOURCE_DIR, "tools", "install_packages.sh"),
                             "r5vk2-test-no-such-package"], env=env, capture_output=True, text=True,
                            timeout=60)
    check(result.returncode == 0 and "Could not get lock" not in result.stderr,
          "the installer waits for a held dpkg lock: %d %s" % (result.returncode, result.stderr.strip()))


def check_the_launcher_without_the_program(home, z):
    """Quick cases with a stand-in program: the launcher's exit status is the
    program's, after pm_finish; no port folder is a clear error."""
    ports = os.path.join(home, "quick", "ports")
    unzip(z, ports)
    control, hooks = control_folder(home, os.path.join(home, "nowhere").lstrip("/"))
    exit_seven = os.path.join(home, "exit_seven.sh")
    write(exit_seven, "#!/bin/sh\nexit 7\n", 0o755)
    env = {k: v for k, v in os.environ.items() if k != "directory"}
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "share"), R5VK2_WRAPPER=exit_seven)
    launcher = os.path.join(ports, "R5-VK2.sh")
    result = subprocess.run([launcher], cwd=home, env=env, capture_output=True, text=True, timeout=60)
    check(result.returncode == 7, "the launcher exits with the program's status 7 (got %d)"
          % result.returncode)
    check((read(hooks) or "").splitlines() == [
        "mod standin", "helper " + os.path.join(ports, "r5vk2", "r5vk2"), "finish"],
        "the hooks, in order, with the program's path: %r" % read(hooks))
    shutil.rmtree(os.path.join(ports, "r5vk2"))
    result = subprocess.run([launcher], cwd=home, env=env, capture_output=True, text=True, timeout=60)
    check(result.returncode == 1 and "no port folder r5vk2" in result.stderr,
          "no port folder: exit status 1 and a message: %d %s" % (result.returncode, result.stderr))
    shutil.rmtree(control)
    shutil.rmtree(os.path.join(home, "quick"))


def check_mapped(mapped, arch, what):
    triplet = ARCHES[arch][3]
    for library in ("libc-2.31.so", "libSDL2-2.0.so.0.14"):
        check(re.search(re.escape(ROOT) + r"/\S*" + triplet + r"/\S*" + re.escape(library), mapped),
              what + ": the program runs on the Debian 11 root's %s %s" % (triplet, library))


def check_bank(game, what):
    folder = os.path.join(game, "bank")
    bank = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    check(len(bank) == 14 and bank[0] == "01_orbit.wav" and bank[-1] == "14_star-dust.wav",
          what + ": the fourteen bank files in the port folder: %s" % bank)
    check(all(os.path.getsize(os.path.join(folder, b)) > 44 for b in bank), what + ": bank files hold sound")


def check_layouts(home, z):
    """The aarch64 zip: beside the script with a control folder whose
    `directory` holds no port folder, then split as muOS installs it, then
    on a plain Linux."""
    ports = os.path.join(home, "roms", "ports")
    unzip(z, ports)
    game = os.path.join(ports, "r5vk2")
    pad_file = os.path.join(home, "pad.txt")

    what = "beside the script"
    control, hooks = control_folder(home, os.path.join(home, "nowhere").lstrip("/"))
    _, err, mapped = run_launcher(os.path.join(ports, "R5-VK2.sh"), home, "aarch64", what)
    check_mapped(mapped, "aarch64", what)
    check_bank(game, what)
    check(os.path.isfile(os.path.join(game, "state.cfg")), what + ": state.cfg in the port folder")
    check(read(pad_file) == PAD_MAPPING, what + ": the control folder's mapping reaches the program")
    log = read(os.path.join(game, "log.txt")) or ""
    check("r5vk2: audio " in log and log == err, what + ": log.txt holds what went to stderr")
    check((read(hooks) or "").splitlines() == [
        "mod standin", "helper " + os.path.join(game, "r5vk2"), "finish after the state"],
        what + ": mod_standin.txt sourced, pm_platform_helper before, pm_finish after the program: %r"
        % read(hooks))

    # muOS: the script in ROMS/Ports, the folder in ports, both under `directory`.
    what = "split as on muOS, SIGINT"
    card = os.path.join(home, "mnt", "mmc")
    split_game = os.path.join(card, "ports", "r5vk2")
    split_launcher = os.path.join(card, "ROMS", "Ports", "R5-VK2.sh")
    os.makedirs(os.path.dirname(split_game))
    os.makedirs(os.path.dirname(split_launcher))
    os.rename(game, split_game)
    os.rename(os.path.join(ports, "R5-VK2.sh"), split_launcher)
    os.remove(os.path.join(split_game, "state.cfg"))
    control, hooks = control_folder(home, card.lstrip("/"))
    _, err, _ = run_launcher(split_launcher, home, "aarch64", what, stop=signal.SIGINT)
    check(os.path.isfile(os.path.join(split_game, "state.cfg")), what + ": state.cfg in the port folder")
    check(not os.path.exists(os.path.join(card, "ROMS", "Ports", "r5vk2")),
          what + ": nothing made beside the script")
    log = read(os.path.join(split_game, "log.txt")) or ""
    check("r5vk2: audio " in log and log == err, what + ": log.txt in the port folder")
    check((read(hooks) or "").splitlines() == [
        "mod standin", "helper " + os.path.join(split_game, "r5vk2"), "finish after the state"],
        what + ": the hooks with the split folder's program: %r" % read(hooks))

    # A plain Linux: no control folder anywhere, the script beside its folder again.
    what = "no control folder"
    os.rename(split_game, game)
    os.rename(split_launcher, os.path.join(ports, "R5-VK2.sh"))
    shutil.rmtree(control)
    plain = not any(os.path.isfile(os.path.join(d, "control.txt")) for d in (
        "/opt/system/Tools/PortMaster", "/opt/tools/PortMaster", "/roms/ports/PortMaster"))
    run_launcher(os.path.join(ports, "R5-VK2.sh"), home, "aarch64", what)
    if plain:
        check(read(pad_file) == "unset", what + ": no mapping is set")


def heard(path):
    try:
        with open(path, "rb") as f:
            return f.read().strip(b"\0") != b""
    except OSError:
        return False


def check_read_only(home, z):
    """A fresh port folder that cannot be written, as on a card mounted
    read-only: a read-only bind mount in a mount namespace of its own (CI
    runs as root, which file modes do not stop). The instrument plays: with
    the interface sounds off, what SDL's disk driver captures after A is
    pressed is the drone and the grains."""
    what = "read-only port folder"
    ports = os.path.join(home, "ro", "ports")
    unzip(z, ports)
    game = os.path.join(ports, "r5vk2")
    write(os.path.join(game, "r5vk2.cfg"), "fullscreen = 0\ncues = 0\n")
    audio = os.path.join(home, "ro-audio.raw")
    mount = ('mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" "$1" && '
             '! touch "$1/probe" 2>/dev/null && exec "$2"')
    prefix = ["unshare", "-m"] if os.geteuid() == 0 else ["unshare", "-rm"]
    prefix += ["sh", "-c", mount, "sh", game]
    xvfb, display = e2e.start_xvfb()

    def press_a(env):
        found = e2e.wait_for(lambda: subprocess.run(
            ["xdotool", "search", "--name", "R5-VK2"], env=env,
            capture_output=True).stdout.strip() != b"", 60, "the window")
        check(found, what + ": the window")
        if found:
            window = subprocess.run(["xdotool", "search", "--name", "R5-VK2"], env=env,
                                    capture_output=True, text=True).stdout.split()[0]
            subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env)
        time.sleep(2)  # the splash takes no start press in its first moments
        for _ in range(3):
            subprocess.run(["xdotool", "key", "z"], env=env)
            time.sleep(1)
        # A sound made in memory may take a while under emulation: heard once anything is.
        end = time.monotonic() + 60
        while time.monotonic() < end and not heard(audio):
            time.sleep(0.5)

    try:
        run_launcher(os.path.join(ports, "R5-VK2.sh"), home, "aarch64", what,
                     env_extra=dict(DISPLAY=display, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="disk",
                                    SDL_DISKAUDIOFILE=audio),
                     prefix=prefix, while_running=press_a)
    finally:
        xvfb.terminate()
        xvfb.wait()
    captured = open(audio, "rb").read() if os.path.exists(audio) else b""
    check(len(captured) > 0 and captured.count(0) < len(captured),
          what + ": the capture is not silent (%d bytes, %d of them zero)"
          % (len(captured), captured.count(0)))


def check_armhf(home, z):
    """The armhf zip under qemu-arm: a first start beside the script."""
    what = "armhf"
    ports = os.path.join(home, "armhf", "ports")
    unzip(z, ports)
    game = os.path.join(ports, "r5vk2")
    _, _, mapped = run_launcher(os.path.join(ports, "R5-VK2.sh"), home, "armhf", what)
    check_mapped(mapped, "armhf", what)
    check_bank(game, what)
    check(os.path.isfile(os.path.join(game, "state.cfg")), what + ": state.cfg in the port folder")


def main():
    started = time.monotonic()
    home = tempfile.mkdtemp(prefix="r5vk2-package-")
    # Put in front of the emulator: notes the pad mapping the program is given.
    write(os.path.join(home, "record_pad.sh"), '#!/bin/sh\nprintf %%s "${SDL_GAMECONTROLLERCONFIG-unset}" > %s\n'
          'exec "$@"\n' % os.path.join(home, "pad.txt"), 0o755)
    try:
        check_the_root_stops_at_its_first_failure(home)
        check_the_installer_waits_for_the_lock(home)
        zips = {arch: zipfile.ZipFile(path) for arch, path in ZIPS.items()}
        for arch, z in zips.items():
            check_contents(z, arch)
        check_the_launcher_without_the_program(home, zips["aarch64"])
        check_layouts(home, zips["aarch64"])
        if e2e.tools_present():
            check_read_only(home, zips["aarch64"])
        else:
            check(False, "the read-only case needs Xvfb and xdotool")
        check_armhf(home, zips["armhf"])
    finally:
        shutil.rmtree(home, ignore_errors=True)
    print("package test: %.0f s" % (time.monotonic() - started))
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("package test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
