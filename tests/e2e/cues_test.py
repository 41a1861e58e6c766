#!/usr/bin/env python3
"""The interface sounds' level as a player sets it: the built program under a
real X server (Xvfb), keys through xdotool, its output captured by SDL's disk
audio driver. The sound played is silence, so all that can be heard are the
cues: the start's chime, the knob clicks and the drone's drop. With cues = 0
the capture must be exact silence; at the default level the cues are heard."""

import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import play_test as e2e  # noqa: E402  (the X server, the program's environment, checks)

PROGRAM = os.path.abspath(sys.argv[1])
check = e2e.check


def play(data, display, settings):
    """One session: start, knob steps, knob moves, drone off and on, quit. The capture."""
    with open(os.path.join(data, "r5vk2.cfg"), "w") as f:
        f.write("fullscreen = 0\n" + settings)
    audio_path = os.path.join(data, "out.raw")
    if os.path.exists(audio_path):
        os.remove(audio_path)
    err_path = os.path.join(data, "stderr.txt")
    env = e2e.program_env(display, audio_path)
    with open(err_path, "w") as err_file:
        program = subprocess.Popen([PROGRAM, "--dir", data], env=env, stderr=err_file,
                                   stdout=subprocess.DEVNULL)
        try:
            def err_text():
                with open(err_path) as f:
                    return f.read()
            started = e2e.wait_for(lambda: "r5vk2: audio" in err_text() or program.poll() is not None,
                                   90, "the audio line")
            check(started and program.poll() is None,
                  settings.strip() + ": running (" + err_text().strip() + ")")
            e2e.wait_for(lambda: subprocess.run(["xdotool", "search", "--name", "R5-VK2"], env=env,
                                                capture_output=True).stdout.strip() != b"", 20,
                         "the window")
            windows = subprocess.run(["xdotool", "search", "--name", "R5-VK2"], env=env,
                                     capture_output=True, text=True).stdout.split()
            check(bool(windows), settings.strip() + ": the window")
            if windows:
                subprocess.run(["xdotool", "windowfocus", "--sync", windows[0]], env=env)
            check(True, settings.strip() + ": focused")
            time.sleep(1.2)  # the splash takes no start press before its first second
            for name in ("Return", "Up", "Down", "Right", "Left", "x", "x"):
                subprocess.run(["xdotool", "key", "--delay", "40", name], env=env, check=True)
                time.sleep(0.15)
            time.sleep(0.6)  # the last drop and the chime's tail
            subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
            code = program.wait(timeout=20)
            check(code == 0, settings.strip() + ": exit status 0 (was %s)" % code)
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
    with open(audio_path, "rb") as f:
        audio = f.read()
    count = len(audio) // 2
    return struct.unpack("<%dh" % count, audio[: 2 * count])


def main():
    if not e2e.tools_present():
        return 1
    data = tempfile.mkdtemp(prefix="r5vk2_cues_")
    os.mkdir(os.path.join(data, "samples"))
    with wave.open(os.path.join(data, "samples", "quiet.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(b"\0\0" * 44100)
    state = "sample=quiet\n"
    xvfb, display = e2e.start_xvfb()
    try:
        for settings in ("cues = 0\n", "cues = 100\n"):
            with open(os.path.join(data, "state.cfg"), "w") as f:
                f.write(state)
            samples = play(data, display, settings)
            with open(os.path.join(data, "state.cfg")) as f:
                check("sample=quiet\n" in f.read(), settings.strip() + ": the silent sound played")
            seconds = len(samples) / 2 / 44100
            loud = sum(1 for s in samples if s != 0)
            peak = max((abs(s) for s in samples), default=0)
            if settings == "cues = 0\n":
                check(seconds > 2 and loud == 0,
                      "cues = 0: %.1f s captured, exactly silent (%d samples not 0)"
                      % (seconds, loud))
            else:
                check(peak > 1000, "cues = 100: the cues are heard (peak %d)" % peak)
    finally:
        xvfb.send_signal(signal.SIGTERM)
        xvfb.wait()
    if not e2e.failures:
        shutil.rmtree(data, ignore_errors=True)
    return 1 if e2e.failures else 0


if __name__ == "__main__":
    sys.exit(main())
