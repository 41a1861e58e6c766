#!/usr/bin/env python3
"""First starts where the data folder is not ready, played as a player would:
the built program under a real X server (Xvfb), A pressed through xdotool,
its output captured by SDL's disk audio driver. A `--dir` folder that does not
exist yet is made; one that cannot be written (a read-only mount, as some
firmwares have) still plays, its bank sounds made in memory, and says after
the splash that nothing will be saved. Neither may be silent."""

import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import play_test as e2e  # noqa: E402  (the X server, the program's environment, checks)

PROGRAM = os.path.abspath(sys.argv[1])
check = e2e.check
RED_ORANGE = 0xE05A2B
# The start chime rings through the reverb for a while; what plays after it is
# the grains alone, silence when there is no sound to cut them from.
TAIL_SECONDS = 4.0
READ_ONLY_SCRIPT = 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" "$1" && shift && exec "$@"'


def as_nobody():
    os.setgroups([65534])
    os.setgid(65534)
    os.setuid(65534)


def read_only_start(folder):
    """How to start a program that sees `folder` read-only: a command to put in
    front of it and a function to run in the child before it. Root ignores file
    modes, so root gets a read-only bind mount in a private mount namespace, or,
    where it may not mount, runs the program as nobody; anyone else gets a folder
    without write permission."""
    if os.geteuid() != 0:
        os.chmod(folder, 0o555)
        return [], None
    probe = subprocess.run(["unshare", "-m", "sh", "-c", READ_ONLY_SCRIPT, "sh", folder,
                            "sh", "-c", '! touch "$0/x" 2>/dev/null', folder], capture_output=True)
    if probe.returncode == 0 and not os.path.exists(os.path.join(folder, "x")):
        return ["unshare", "-m", "sh", "-c", READ_ONLY_SCRIPT, "sh", folder], None
    if os.path.exists(os.path.join(folder, "x")):
        os.remove(os.path.join(folder, "x"))
    os.chmod(folder, 0o755)
    return [], as_nobody


def play(display, data, audio_path, what, prefix=(), preexec=None):
    """Starts the program on `data`, leaves the splash with A, plays a moment, quits.
    The screenshot after the splash, or None when it did not get that far."""
    env = e2e.program_env(display, audio_path)
    err_path = audio_path + ".stderr"
    shot = None
    pressed_at = 0
    with open(err_path, "w") as err_file:
        program = subprocess.Popen(list(prefix) + [PROGRAM, "--dir", data], env=env,
                                   stderr=err_file, stdout=subprocess.DEVNULL, preexec_fn=preexec)

        def err_text():
            with open(err_path) as f:
                return f.read()

        try:
            e2e.wait_for(lambda: "r5vk2: audio" in err_text() or program.poll() is not None, 90,
                         what + ": the audio line")
            check(program.poll() is None, what + ": running (" + err_text().strip() + ")")
            e2e.wait_for(lambda: subprocess.run(["xdotool", "search", "--name", "R5-VK2"], env=env,
                                                capture_output=True).stdout.strip() != b"", 20,
                         what + ": the window")
            windows = subprocess.run(["xdotool", "search", "--name", "R5-VK2"], env=env,
                                     capture_output=True, text=True).stdout.split()
            if windows:
                subprocess.run(["xdotool", "windowfocus", "--sync", windows[0]], env=env)
            time.sleep(1.2)  # the splash takes no start press before its first second
            pressed_at = os.path.getsize(audio_path)
            subprocess.run(["xdotool", "key", "z"], env=env, check=True)  # A
            time.sleep(0.4)
            shot = e2e.screenshot(display)
            time.sleep(TAIL_SECONDS + 1.5)
            subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
            code = program.wait(timeout=20)
            check(code == 0, what + ": exit status 0 (was %s)" % code)
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
    print(err_text())
    return shot, pressed_at


def audible(audio_path, pressed_at, what):
    with open(audio_path, "rb") as f:
        f.seek(pressed_at + int(TAIL_SECONDS * 44100) * 4)  # 16-bit stereo frames
        audio = f.read()
    count = len(audio) // 2
    samples = struct.unpack("<%dh" % count, audio[: 2 * count])
    peak = max((abs(s) for s in samples), default=0)
    rms = math.sqrt(sum(s * s for s in samples) / max(len(samples), 1))
    check(count > 44100 and peak > 3000 and rms > 300,
          what + ": the grains heard after the start (%d samples, peak %d, rms %.0f)"
          % (count, peak, rms))


def main():
    if not e2e.tools_present():
        return 1
    top = tempfile.mkdtemp(prefix="r5vk2_folders_")
    os.chmod(top, 0o777)  # the capture is written here, perhaps by nobody
    xvfb, display = e2e.start_xvfb()
    try:
        # The README's own example on a machine without the folder.
        missing = os.path.join(top, "home", "r5vk2")
        audio = os.path.join(top, "missing.raw")
        shot, pressed_at = play(display, missing, audio, "missing folder")
        check(os.path.isdir(missing), "missing folder: made")
        check(os.path.isfile(os.path.join(missing, "bank", "14_star-dust.wav")),
              "missing folder: the bank made in it")
        check(os.path.isfile(os.path.join(missing, "state.cfg")), "missing folder: state.cfg saved")
        check(shot is not None and e2e.pixel(shot, 112, 90) != RED_ORANGE,
              "missing folder: no read-only message")
        audible(audio, pressed_at, "missing folder")

        read_only = os.path.join(top, "card")
        os.mkdir(read_only)
        with open(os.path.join(read_only, "r5vk2.cfg"), "w") as f:
            f.write("fullscreen = 0\n")
        prefix, preexec = read_only_start(read_only)
        audio = os.path.join(top, "read-only.raw")
        shot, pressed_at = play(display, read_only, audio, "read-only folder", prefix, preexec)
        # "READ-ONLY FOLDER: NOTHING SAVED": a box from x 110 to 529, rows 82 to 101.
        check(shot is not None and e2e.pixel(shot, 112, 90) == RED_ORANGE
              and e2e.pixel(shot, 527, 90) == RED_ORANGE,
              "read-only folder: the red-orange message after the splash")
        check(sorted(os.listdir(read_only)) == ["r5vk2.cfg"], "read-only folder: nothing written")
        audible(audio, pressed_at, "read-only folder")
    finally:
        xvfb.send_signal(signal.SIGTERM)
        xvfb.wait()
        subprocess.run(["chmod", "-R", "u+w", top])
        if not e2e.failures:
            shutil.rmtree(top, ignore_errors=True)
    return 1 if e2e.failures else 0


if __name__ == "__main__":
    sys.exit(main())
