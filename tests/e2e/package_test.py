#!/usr/bin/env python3
"""The handheld package as a firmware uses it: unzipped into a fresh ports
folder, its launcher started with SDL's dummy drivers and qemu put in front of
the aarch64 binary with the Debian 11 root's own glibc 2.31 and SDL 2.0.14
(qemu -L), so the oldest C library the package claims is really run.

usage: package_test.py ZIP ROOT"""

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
import zipfile

ZIP, ROOT = os.path.abspath(sys.argv[1]), os.path.realpath(sys.argv[2])
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FILES = {"R5-VK2.sh", "r5vk2/", "r5vk2/r5vk2", "r5vk2/port.json", "r5vk2/README.md",
         "r5vk2/screenshot.png"}
# The first start makes the bank under emulation: minutes on one core.
START_SECONDS = 900
PAD_MAPPING = "03000000de2800000112000011010000,Test Pad,a:b0,b:b1,start:b9,back:b8,"
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def version():
    with open(os.path.join(SOURCE_DIR, "app", "version.h")) as f:
        return re.search(r'#define R5VK2_VERSION "([^"]+)"', f.read()).group(1)


def check_contents(z):
    names = set(z.namelist())
    check(names == FILES, "the zip holds the launcher and the port folder, nothing made at run time: %s"
          % sorted(names ^ FILES))
    for name in ("R5-VK2.sh", "r5vk2/r5vk2"):
        check(z.getinfo(name).external_attr >> 16 & 0o111, name + " is executable")
    port = json.loads(z.read("r5vk2/port.json"))
    attr = port.get("attr", {})
    check(port.get("name") == "r5vk2.zip", "port.json name")
    check(sorted(port.get("items", [])) == ["R5-VK2.sh", "r5vk2"], "port.json items are the top level")
    check(attr.get("arch") == ["aarch64"], "port.json arch")
    check(attr.get("title") == "R5-VK2" and attr.get("porter"), "port.json title and porter")
    check(("R5-VK2 %s:" % version()) in attr.get("desc", ""), "port.json carries the version")
    glibc = tuple(int(p) for p in attr.get("min_glibc", "9.9").split("."))
    check(glibc <= (2, 31), "port.json min_glibc %s is at most 2.31" % attr.get("min_glibc"))
    elf = z.read("r5vk2/r5vk2")[:20]
    check(elf[:5] == b"\x7fELF\x02" and struct.unpack("<H", elf[18:20])[0] == 183,
          "the binary is a 64-bit aarch64 ELF")
    png = z.read("r5vk2/screenshot.png")[:24]
    check(png[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", png[16:24]) == (640, 480),
          "screenshot.png is a 640x480 PNG")
    readme = z.read("r5vk2/README.md").decode()
    for text in ("START + SELECT", "r5vk2/samples/", "START + R1", version()):
        check(text in readme, "the player README tells " + text)


def check_exit(status, err):
    check(status == 0, "SIGTERM ends it with exit status 0" +
          ("" if status == 0 else " (got %s)\n%s" % (status, err[-2000:])))


def unzip(z, folder):
    for info in z.infolist():
        z.extract(info, folder)
        os.chmod(os.path.join(folder, info.filename), info.external_attr >> 16 & 0o777)


def run_launcher(ports, home, what):
    """Starts the launcher, waits for the audio line, sends SIGTERM; returns
    (exit status or None, stderr text, the files the emulator had mapped)."""
    record = os.path.join(home, "record_pad.sh")
    env = {k: v for k, v in os.environ.items() if not k.startswith("SDL_")}
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "share"), SDL_VIDEODRIVER="dummy",
               SDL_AUDIODRIVER="dummy",
               R5VK2_WRAPPER="%s %s -L %s" % (record, shutil.which("qemu-aarch64-static"), ROOT))
    # Started from elsewhere: the launcher must find its folder itself.
    # A group of its own, so whatever a faulty launcher leaves running is ended.
    launcher = subprocess.Popen([os.path.join(ports, "R5-VK2.sh")], cwd=home, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, start_new_session=True)
    lines = []
    reader = threading.Thread(target=lambda: lines.extend(l.decode(errors="replace")
                                                          for l in launcher.stderr), daemon=True)
    reader.start()
    end = time.monotonic() + START_SECONDS
    while time.monotonic() < end and launcher.poll() is None:
        if any(l.startswith("r5vk2: audio ") for l in list(lines)):
            break
        time.sleep(0.2)
    started = any(l.startswith("r5vk2: audio ") for l in list(lines))
    check(started, what + ": the audio line on stderr")
    # The launcher's process is the emulator by now (exec all the way).
    try:
        with open("/proc/%d/maps" % launcher.pid) as f:
            mapped = f.read()
    except OSError:
        mapped = ""
    launcher.send_signal(signal.SIGTERM)
    try:
        status = launcher.wait(60)
    except subprocess.TimeoutExpired:
        status = None
    reader.join(10)  # tee's last lines
    try:
        os.killpg(launcher.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    launcher.wait()
    return status, "".join(lines), mapped


def main():
    with zipfile.ZipFile(ZIP) as z:
        check_contents(z)
        home = tempfile.mkdtemp(prefix="r5vk2-package-")
        try:
            ports = os.path.join(home, "roms", "ports")
            unzip(z, ports)
            game = os.path.join(ports, "r5vk2")
            pad_file = os.path.join(home, "pad.txt")
            with open(os.path.join(home, "record_pad.sh"), "w") as f:
                f.write('#!/bin/sh\nprintf %%s "${SDL_GAMECONTROLLERCONFIG-unset}" > %s\nexec "$@"\n'
                        % pad_file)
            os.chmod(os.path.join(home, "record_pad.sh"), 0o755)

            # A port manager's control folder, as the firmwares have one.
            control = os.path.join(home, "share", "PortMaster")
            os.makedirs(control)
            with open(os.path.join(control, "control.txt"), "w") as f:
                f.write('get_controls() { sdl_controllerconfig="%s"; }\n' % PAD_MAPPING)
            status, err, mapped = run_launcher(ports, home, "first start with a control folder")
            check_exit(status, err)
            for library in ("libc-2.31.so", "libSDL2-2.0.so.0.14"):
                check(re.search(re.escape(ROOT) + r"/\S*/" + re.escape(library), mapped),
                      "the program runs on the Debian 11 root's " + library)
            bank = sorted(os.listdir(os.path.join(game, "bank"))) if os.path.isdir(
                os.path.join(game, "bank")) else []
            check(len(bank) == 14 and bank[0] == "01_orbit.wav" and bank[-1] == "14_star-dust.wav",
                  "the fourteen bank files in the port folder: %s" % bank)
            check(all(os.path.getsize(os.path.join(game, "bank", b)) > 44 for b in bank),
                  "bank files hold sound")
            check(os.path.isfile(os.path.join(game, "state.cfg")), "state.cfg in the port folder")
            with open(pad_file) as f:
                check(f.read() == PAD_MAPPING, "the control folder's mapping reaches the program")
            with open(os.path.join(game, "log.txt"), errors="replace") as f:
                log = f.read()
            check("r5vk2: audio " in log and log == err, "log.txt holds what went to stderr")

            # A plain Linux: no control folder anywhere.
            shutil.rmtree(control)
            plain = not any(os.path.isfile(os.path.join(d, "control.txt")) for d in (
                "/opt/system/Tools/PortMaster", "/opt/tools/PortMaster", "/roms/ports/PortMaster"))
            status, err, _ = run_launcher(ports, home, "second start without a control folder")
            check_exit(status, err)
            if plain:
                with open(pad_file) as f:
                    check(f.read() == "unset", "no mapping is set without a control folder")
        finally:
            shutil.rmtree(home, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("package test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
