#!/usr/bin/env python3
"""Records as a player would, with the real program under Xvfb: START+R1 (Return
held, w) starts and stops a take while knobs and tabs are stepped; the take is
checked against what the device played (SDL's disk audio driver), and takes
ended by Escape, SIGTERM and kill -9 are checked as WAV files, through Python's
reader and through the program's own (the take_check tool beside the program)."""

import os
import shutil
import signal
import struct
import subprocess
import sys
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import play_test as e2e  # noqa: E402  (the X server, screenshots, checks)

PROGRAM = os.path.abspath(sys.argv[1])
TAKE_CHECK = os.path.join(os.path.dirname(PROGRAM), "take_check")
check = e2e.check


def takes(data):
    folder = os.path.join(data, "recordings")
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def read_take(path):
    """(channels, bytes per sample, rate, frames as the header says, samples as floats)."""
    with wave.open(path, "rb") as w:
        channels, width, rate, frames = w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()
        raw = w.readframes(frames)
    samples = []
    if width == 3:
        for i in range(0, len(raw) - 2, 3):
            v = raw[i] | (raw[i + 1] << 8) | (raw[i + 2] << 16)
            samples.append((v - (1 << 24) if v & 0x800000 else v) / 8388608.0)
    return channels, width, rate, frames, samples


def project_reads(path):
    """What the program's own WAV reader makes of a file: (frames, channels, rate) or None."""
    if not os.path.exists(TAKE_CHECK):
        check(False, "the take_check tool is built (%s)" % TAKE_CHECK)
        return None
    run = subprocess.run([TAKE_CHECK, path], capture_output=True, text=True)
    if run.returncode != 0:
        print("take_check: " + run.stderr.strip())
        return None
    frames, channels, rate = (int(v) for v in run.stdout.split())
    return frames, channels, rate


class Session:
    """One run of the program in `data`, its sound captured to `audio`."""

    def __init__(self, display, data, audio):
        self.env = e2e.program_env(display, audio)
        self.audio = audio
        self.err_path = os.path.join(data, "stderr-%d.txt" % time.monotonic_ns())
        self.err_file = open(self.err_path, "w")
        self.program = subprocess.Popen([PROGRAM, "--dir", data], env=self.env, stderr=self.err_file,
                                        stdout=subprocess.DEVNULL)
        e2e.wait_for(lambda: "r5vk2: audio" in self.stderr() or self.program.poll() is not None, 200,
                     "the bank and the audio device")
        found = e2e.wait_for(lambda: self.xdotool("search", "--name", "R5-VK2").strip() != "", 20,
                             "the window")
        if found:
            window = self.xdotool("search", "--name", "R5-VK2").split()[0]
            self.xdotool("windowfocus", "--sync", window)
        time.sleep(1.0)

    def stderr(self):
        with open(self.err_path) as f:
            return f.read()

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True).stdout

    def key(self, *names, pause=0.15):
        for name in names:
            self.xdotool("key", "--delay", "40", name)
            time.sleep(pause)

    def record_combination(self):
        """Return held, w pressed and released, Return released: START+R1."""
        self.xdotool("keydown", "Return")
        time.sleep(0.1)
        self.xdotool("key", "--delay", "40", "w")
        time.sleep(0.1)
        self.xdotool("keyup", "Return")
        time.sleep(0.1)

    def captured_bytes(self):
        return os.path.getsize(self.audio)

    def end(self):
        if self.program.poll() is None:
            self.program.kill()
            self.program.wait()
        self.err_file.close()


def rec_dot_shown(shot):
    """The indicator's 5x5 dot at (16, 29), red through the screen pass's shading."""
    dot = [shot[y][x] for y in range(29, 34) for x in range(16, 21)]
    return any((p >> 16) > 120 and (p >> 16) > 3 * ((p >> 8) & 0xFF) for p in dot)


def peak(samples):
    return max((abs(s) for s in samples), default=0.0)


def main():
    if not e2e.tools_present():
        return 1
    data = e2e.windowed_data_folder("r5vk2_record_")
    # The drone off from the start: no grain ever sounds unless A asks for a burst.
    with open(os.path.join(data, "state.cfg"), "w") as f:
        f.write("latch=0\n")
    audio = os.path.join(data, "out.raw")
    xvfb, display = e2e.start_xvfb()
    session = None
    try:
        # 1. A take stopped with START+R1 while knobs and tabs are stepped.
        session = Session(display, data, audio)
        session.key("Return")           # leave the splash (the chime)
        time.sleep(3.0)                 # the chime's echo and reverb die away
        session.record_combination()
        began = time.monotonic()
        captured_from = session.captured_bytes()
        time.sleep(0.3)
        check(rec_dot_shown(e2e.screenshot(display)), "the red REC dot is shown while recording")
        session.key("Up", "Up", "Up", "Down", "Right", "Up")   # knob steps, each a click
        session.key("w", "q", "w")                              # tab changes, each a click
        session.key("Up", "Down", "Up", "Down", pause=0.25)
        time.sleep(0.5)
        session.record_combination()
        ended = time.monotonic()
        captured_to = session.captured_bytes()
        time.sleep(0.4)
        check(not rec_dot_shown(e2e.screenshot(display)), "the REC dot is gone after the stop")
        names = takes(data)
        check(len(names) == 1, "one take in recordings/ (%s)" % names)
        if names:
            path = os.path.join(data, "recordings", names[0])
            check(names[0].startswith("r5vk2-") and len(names[0]) == len("r5vk2-20261219-093000.wav"),
                  "the take is named r5vk2-YYYYMMDD-HHMMSS.wav (%s)" % names[0])
            channels, width, rate, frames, samples = read_take(path)
            check((channels, width, rate) == (2, 3, 44100),
                  "the take is 24-bit stereo at 44 100 Hz (%d, %d, %d)" % (channels, 8 * width, rate))
            seconds = frames / 44100.0
            wanted = ended - began
            check(abs(seconds - wanted) < 0.6, "the take lasts %.2f s for %.2f s recorded" % (seconds, wanted))
            check(os.path.getsize(path) == 44 + 6 * frames, "the stopped take's header covers the whole file")
            with open(audio, "rb") as f:
                f.seek(captured_from)
                raw = f.read(captured_to - captured_from)
            count = len(raw) // 2
            device = [v / 32768.0 for v in struct.unpack("<%dh" % count, raw[: 2 * count])]
            check(peak(device) > 0.04, "the knob-step clicks are in the device's sound (peak %.4f)" % peak(device))
            check(peak(samples) < 0.004, "and not in the take (peak %.5f)" % peak(samples))
            check(project_reads(path) == (frames, 2, 44100), "the program's own reader takes the take")

        # 2. A take ended by Escape is finished properly.
        session.record_combination()
        began = time.monotonic()
        session.key("z", pause=0.3)     # a grain burst: the take is not silence now
        time.sleep(2.0)
        session.key("Escape")
        code = session.program.wait(timeout=20)
        ended = time.monotonic()
        check(code == 0, "Escape while recording: exit status 0 (was %s)" % code)
        session.end()
        names = takes(data)
        check(len(names) == 2, "a second take (%s)" % names)
        if len(names) == 2:
            path = os.path.join(data, "recordings", names[1])
            channels, width, rate, frames, samples = read_take(path)
            check(os.path.getsize(path) == 44 + 6 * frames and frames > 0,
                  "the take ended by Escape is finished: its header covers the file")
            check(abs(frames / 44100.0 - (ended - began)) < 0.8,
                  "it holds the %.2f s recorded (%.2f s)" % (ended - began, frames / 44100.0))
            check(peak(samples) > 0.01, "the burst is in it (peak %.4f)" % peak(samples))

        # 3. kill -9 during a take leaves a file every reader opens, short by at most three seconds.
        session = Session(display, data, audio)
        session.key("Return")
        session.record_combination()
        began = time.monotonic()
        session.key("z", pause=0.3)
        time.sleep(5.0)
        killed_after = time.monotonic() - began
        session.program.send_signal(signal.SIGKILL)
        session.program.wait()
        session.end()
        names = takes(data)
        check(len(names) == 3, "a third take (%s)" % names)
        if len(names) == 3:
            path = os.path.join(data, "recordings", names[2])
            try:
                channels, width, rate, frames, _ = read_take(path)
                opened = (channels, width, rate) == (2, 3, 44100)
            except (wave.Error, EOFError) as error:
                print("wave: %s" % error)
                opened, frames = False, 0
            check(opened, "Python's wave module opens the killed take")
            check(frames / 44100.0 >= killed_after - 3.0,
                  "the killed take holds %.2f s of the %.2f s recorded" % (frames / 44100.0, killed_after))
            check(project_reads(path) == (frames, 2, 44100),
                  "the program's own reader takes the killed take, all %d frames" % frames)

        # 4. SIGTERM while recording finishes the take.
        session = Session(display, data, audio)
        session.key("Return")
        session.record_combination()
        time.sleep(1.5)
        session.program.send_signal(signal.SIGTERM)
        code = session.program.wait(timeout=20)
        session.end()
        check(code == 0, "SIGTERM while recording: exit status 0 (was %s)" % code)
        names = takes(data)
        check(len(names) == 4, "a fourth take (%s)" % names)
        if len(names) == 4:
            path = os.path.join(data, "recordings", names[3])
            _, _, _, frames, _ = read_take(path)
            check(frames > 44100 and os.path.getsize(path) == 44 + 6 * frames,
                  "the take ended by SIGTERM is finished (%d frames)" % frames)
    finally:
        if session:
            session.end()
        xvfb.send_signal(signal.SIGTERM)
        xvfb.wait()

    if not e2e.failures:
        shutil.rmtree(data, ignore_errors=True)
    else:
        print("kept " + data)
    return 1 if e2e.failures else 0


if __name__ == "__main__":
    sys.exit(main())
