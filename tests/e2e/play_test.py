#!/usr/bin/env python3
"""Plays the built program as a player would: a real X server (Xvfb), keys
through xdotool, screenshots of the window, and everything it plays captured
by SDL's disk audio driver."""

import math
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
from checks import check, failures  # noqa: E402

PROGRAM = os.path.abspath(sys.argv[1])
STARTED = time.monotonic()
LIMIT_SECONDS = 120


def wait_for(predicate, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.05)
    check(False, "timed out waiting for " + what)
    return False


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "640x480x24", "-nolisten", "tcp"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_fd)
    return xvfb, ":" + number.decode().strip()


def screenshot(display):
    """The root window as rows of 0xRRGGBB values, read from xwd's output."""
    data = subprocess.run(["xwd", "-root", "-silent", "-display", display],
                          check=True, capture_output=True).stdout
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    assert bits_per_pixel == 32, bits_per_pixel
    offset = header_size + 12 * ncolors
    fmt = "<" if byte_order == 0 else ">"
    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + 4 * width]
        rows.append([v & 0xFFFFFF for v in struct.unpack(fmt + str(width) + "I", line)])
    return rows


def pixel(shot, x, y):
    return shot[y][x]


def program_env(display, audio_path):
    """The program on the X server `display`, its sound captured into `audio_path`."""
    # Leak checking stays with the headless tests: under X11, SDL loads and unloads
    # system libraries whose own allocations would be reported here.
    asan = os.environ.get("ASAN_OPTIONS", "")
    return dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="disk",
                SDL_DISKAUDIOFILE=audio_path,
                ASAN_OPTIONS=(asan + ":" if asan else "") + "detect_leaks=0")


def game_draws(n):
    """The controls' first random draws of a run, from their fixed seed."""
    x, out = 0x01234567, []
    for _ in range(n):
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        out.append((x >> 8) / 16777216.0)
    return out


def state_value(state, key):
    for line in state.splitlines():
        if line.startswith(key + "="):
            return float(line.split("=", 1)[1])
    return None


def tools_present():
    for tool in ("Xvfb", "xdotool", "xwd"):
        if not shutil.which(tool):
            print("missing " + tool)
            return False
    return True


def windowed_data_folder(prefix):
    """A fresh data directory whose settings ask for a 640x480 window."""
    data = tempfile.mkdtemp(prefix=prefix)
    with open(os.path.join(data, "r5vk2.cfg"), "w") as f:
        f.write("fullscreen = 0\n")
    return data


def main():
    if not tools_present():
        return 1
    data = windowed_data_folder("r5vk2_play_")
    os.mkdir(os.path.join(data, "samples"))
    with wave.open(os.path.join(data, "samples", "take.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(b"".join(struct.pack("<h", int(12000 * math.sin(i * 0.05)))
                               for i in range(44100)))
    # Listed after take.wav; loading it fails.
    with open(os.path.join(data, "samples", "zz-notes.wav"), "w") as f:
        f.write("these are notes, not a sound\n")
    audio_path = os.path.join(data, "out.raw")

    xvfb, display = start_xvfb()
    env = program_env(display, audio_path)
    err_path = os.path.join(data, "stderr.txt")
    err_file = open(err_path, "w")
    program = subprocess.Popen([PROGRAM, "--dir", data], env=env, stderr=err_file,
                               stdout=subprocess.DEVNULL)

    def key(*names, pause=0.12):
        for name in names:
            subprocess.run(["xdotool", "key", "--delay", "40", name], env=env, check=True)
            time.sleep(pause)

    def stderr_text():
        with open(err_path) as f:
            return f.read()

    try:
        wait_for(lambda: "r5vk2: audio" in stderr_text() or program.poll() is not None, 90,
                 "the bank and the audio device")
        check(program.poll() is None, "the program is running after start-up")
        check(os.path.exists(os.path.join(data, "bank", "14_star-dust.wav")),
              "the bank was made")
        found = wait_for(lambda: subprocess.run(
            ["xdotool", "search", "--name", "R5-VK2"], env=env,
            capture_output=True).stdout.strip() != b"", 20, "the window")
        if found:
            window = subprocess.run(["xdotool", "search", "--name", "R5-VK2"], env=env,
                                    capture_output=True, text=True).stdout.split()[0]
            subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env)
        time.sleep(1.2)

        splash = screenshot(display)
        check(pixel(splash, 30, 27) == 0xE05A2B, "splash: the orange square before the title")
        check(pixel(splash, 201, 340) == 0xE05A2B, "splash: the orange start prompt")
        check(pixel(splash, 300, 100) != 0xE05A2B, "splash: background is not orange")

        silent_bytes = os.path.getsize(audio_path)
        key("Return")
        time.sleep(0.4)
        main_shot = screenshot(display)
        check(pixel(main_shot, 100, 334) == 0x27272A and pixel(main_shot, 600, 359) == 0x1C1C1F,
              "main screen: the tab bar rules")
        check(pixel(main_shot, 30, 27) != 0xE05A2B, "main screen replaced the splash")

        key("Up", "Up", "Up", "Right", "Up", "Down")  # SIZE up, then knob 1
        key("q", "w", "w")             # tab 0 -> 4 -> 0 -> 1 (MOTION), knob 1 kept
        key("v")                       # scene DUST
        key("x", "x")                  # drone off, on
        key("c")                       # dice on MOTION: the run's first four draws
        key("Up", "Up")                # JITTER two steps up
        subprocess.run(["xdotool", "keydown", "l"], env=env, check=True)
        time.sleep(0.5)                # the left stick pushes TONE up
        subprocess.run(["xdotool", "keyup", "l"], env=env, check=True)
        key("e")                       # a tap: freeze stays on
        key("z", "z", "z", pause=0.3)  # lock attempts
        key("r")                       # the sample browser
        time.sleep(0.3)
        browser = screenshot(display)
        key("Down", "z")               # load bank sound 02
        time.sleep(0.3)
        key("r", "w", "Down", "Down", "Down")  # 1 + 10 + 3: the first user WAV
        key("z")
        time.sleep(0.3)
        key("r", "w", "Down", "Down", "Down", "Down", "z")  # the notes: the load fails
        failed = screenshot(display)
        # A failure shows for 2.5 s of frame time, never more than the time gone by.
        time.sleep(1.5)
        failed_still = screenshot(display)
        wait_for(lambda: pixel(screenshot(display), 140, 90) != 0xE05A2B, 10,
                 "the failure message to go")
        failed_later = screenshot(display)
        key("x")                       # browser closed
        time.sleep(0.3)
        key("Return")                  # help
        time.sleep(0.3)
        help_shot = screenshot(display)
        key("Return")                  # help closed
        key("BackSpace")               # view ORBIT + SCOPE
        time.sleep(0.5)
        after = screenshot(display)
        key("shift+F3")                # preset 3 saved
        key("Shift_R+F4")              # preset 4 saved; the right Shift is no view change
        key("Return+x")                # START + B: the presets overlay
        time.sleep(0.3)
        presets_shot = screenshot(display)
        key("x")                       # closed
        check(pixel(browser, 33, 49) == 0xE05A2B, "browser: the orange accent square")
        check(pixel(browser, 29, 79) == 0xE05A2B, "browser: the cursor bar on the first row")
        check(pixel(browser, 17, 100) == 0x0B0C0E, "browser: the panel")
        # "LOAD FAILED: NOT A WAV FILE": a box from x 136 to 503, rows 82 to 101.
        check(pixel(failed, 33, 49) == 0xE05A2B and pixel(failed, 140, 90) == 0xE05A2B
              and pixel(failed, 500, 90) == 0xE05A2B,
              "a failed load: its message above the open browser")
        check(pixel(failed_still, 140, 90) == 0xE05A2B, "the failure still shown after 1.5 s")
        check(pixel(failed_later, 33, 49) == 0xE05A2B and pixel(failed_later, 140, 90) != 0xE05A2B,
              "the message gone, the browser still open")
        check(pixel(help_shot, 33, 49) == 0xE05A2B, "help: the orange accent square")
        check(pixel(after, 17, 100) != 0x0B0C0E or pixel(after, 33, 49) != 0xE05A2B,
              "the help closed again")
        check(pixel(presets_shot, 33, 49) == 0xE05A2B, "presets: the orange accent square")
        # Slot 3's row (text at y 154): its scene, DUST, in blue from x 72.
        check(any(pixel(presets_shot, x, y) == 0x3B7DD8 for x in range(72, 120)
                  for y in range(154, 168)), "presets: slot 3 shows its scene")
        key("Escape")
        code = program.wait(timeout=20)
        check(code == 0, "exit status 0 (was %s)" % code)
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        err_file.close()
        xvfb.send_signal(signal.SIGTERM)
        xvfb.wait()

    with open(audio_path, "rb") as f:
        audio = f.read()
    count = len(audio) // 2
    samples = struct.unpack("<%dh" % count, audio[: 2 * count])
    before = samples[: silent_bytes // 2]
    later = samples[silent_bytes // 2:]
    check(len(before) > 0 and all(s == 0 for s in before),
          "audio exactly silent before the start (%d samples)" % len(before))
    peak = max((abs(s) for s in later), default=0)
    rms = math.sqrt(sum(s * s for s in later) / max(len(later), 1))
    check(peak > 3000 and rms > 100, "audio clearly audible after the start (peak %d, rms %.0f)"
          % (peak, rms))
    # Only the click and drop cues, added after the limiter, may pass its
    # ceiling, and never for longer than the drop's 0.1 s.
    ceiling = 32767 / 1.1 + 1
    over, run, longest = 0, 0, 0
    for s in later:
        if abs(s) > ceiling:
            over += 1
            run += 1
            longest = max(longest, run)
        else:
            run = 0
    check(over <= len(later) // 1000 and longest <= 2 * 4410,
          "audio within the limiter ceiling but for the cue sounds (%d over, longest run %d)"
          % (over, longest))

    with open(os.path.join(data, "state.cfg")) as f:
        state = f.read()
    for line in ("scene=1\n", "tab=1\n", "vis=1\n", "latch=1\n", "sample=take\n", "preset=1\n"):
        check(line in state, "state.cfg holds " + line.strip())
    for slot in (3, 4):
        path = os.path.join(data, "presets", "%d.cfg" % slot)
        text = open(path).read() if os.path.exists(path) else ""
        check("scene=1\n" in text and "sample=take\n" in text and "vis=" not in text,
              "presets/%d.cfg keeps the scene and the sound, not the view" % slot)
    r = game_draws(4)
    for key_name, expected in (("p.SPEED", 2.5 * r[0]), ("p.DRIFT", r[2]), ("p.PHASE", r[3]),
                               ("p.JITTER", min(r[1] + 0.05, 1.0))):
        value = state_value(state, key_name)
        check(value is not None and abs(value - expected) < 2e-4,
              "%s after the dice and knob steps is %.5f (state.cfg: %s)" % (key_name, expected, value))
    tone = state_value(state, "p.TONE")
    check(tone is not None and 0.05 < tone <= 1.0, "the left stick raised TONE (%s)" % tone)
    elapsed = time.monotonic() - STARTED
    check(elapsed <= LIMIT_SECONDS, "the whole session took %.1f s" % elapsed)
    print(stderr_text())
    if not failures:
        shutil.rmtree(data, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
