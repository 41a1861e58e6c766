#!/usr/bin/env python3
"""Installs the build into a temporary prefix as a desktop user would get it,
and starts the installed program where its own folder is not writable: its
bank and state must go to the user's data folder."""

import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import check, failures  # noqa: E402

CMAKE, BUILD = sys.argv[1], sys.argv[2]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def as_nobody():
    os.setgroups([65534])
    os.setgid(65534)
    os.setuid(65534)


def main():
    top = tempfile.mkdtemp(prefix="r5vk2_install_")
    os.chmod(top, 0o755)
    prefix = os.path.join(top, "prefix")
    try:
        done = subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix],
                              capture_output=True, text=True)
        check(done.returncode == 0, "cmake --install succeeds: " + done.stderr.strip())
        program = os.path.join(prefix, "bin", "r5vk2")
        for part in ["bin/r5vk2", "share/applications/r5vk2.desktop",
                     "share/doc/r5vk2/README.md"]:
            check(os.path.isfile(os.path.join(prefix, part)), part + " installed")
        if os.path.exists(os.path.join(BUILD, "r5vk2-render")):
            check(os.access(os.path.join(prefix, "bin", "r5vk2-render"), os.X_OK),
                  "bin/r5vk2-render installed")
        icon = os.path.join(prefix, "share/icons/hicolor/256x256/apps/r5vk2.png")
        check(os.path.isfile(icon) and png_size(icon) == (256, 256), "a 256x256 PNG icon")
        with open(os.path.join(prefix, "share/applications/r5vk2.desktop")) as f:
            entry = f.read()
        check("Exec=r5vk2" in entry and "Icon=r5vk2" in entry, "the entry starts r5vk2 with its icon")

        # The installed program's folder is not writable for the user who runs it.
        home = os.path.join(top, "home")
        os.makedirs(home)
        xdg = os.path.join(home, "data")
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                   HOME=home, XDG_DATA_HOME=xdg)
        preexec = None
        if os.geteuid() == 0:
            shutil.chown(home, 65534, 65534)
            preexec = as_nobody
        else:
            os.chmod(os.path.join(prefix, "bin"), 0o555)
        proc = subprocess.Popen([program], env=env, stderr=subprocess.PIPE, text=True,
                                preexec_fn=preexec)
        err = ""
        end = time.monotonic() + 100
        while time.monotonic() < end:
            line = proc.stderr.readline()
            if not line:
                break
            err += line
            if line.startswith("r5vk2: audio"):
                time.sleep(0.3)
                proc.send_signal(signal.SIGTERM)
                break
        try:
            rest = proc.communicate(timeout=30)[1]
        except subprocess.TimeoutExpired:
            proc.kill()
            rest = proc.communicate()[1]
        err += rest or ""
        check(proc.returncode == 0, "exits 0 on SIGTERM: " + err)
        data = os.path.join(xdg, "r5vk2")
        check(err.count("r5vk2: data in %s\n" % data) == 1, "the data folder named once")
        bank = os.path.join(data, "bank")
        files = sorted(os.listdir(bank)) if os.path.isdir(bank) else []
        check(len([f for f in files if f.endswith(".wav")]) == 14, "the bank made there")
        check(os.path.isfile(os.path.join(data, "state.cfg")), "state.cfg written there")
        check(not os.path.exists(os.path.join(prefix, "bin", "bank")), "nothing beside the program")
    finally:
        subprocess.run(["chmod", "-R", "u+w", top])
        shutil.rmtree(top, ignore_errors=True)
    if failures:
        print("%d failed" % len(failures))
        sys.exit(1)


main()
