#!/usr/bin/env python3
"""Measures how long a MIDI note takes from the byte written into a FIFO named with --midi
to the first non-zero sample of its grains, through SDL's disk audio driver at a buffer of
256 frames. The disk driver writes each buffer as a device would play it, in real time, so
where the stream stood at the write is told by the capture's growth: the file grows in steps
(the driver's buffered writes), each step the stream's position at that moment, and from the
last step before the write on the stream moves in real time.

    tools/midi_latency.py build/r5vk2 [NOTES]
"""
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

PROGRAM = os.path.abspath(sys.argv[1])
NOTES = int(sys.argv[2]) if len(sys.argv) > 2 else 20
BANK = os.path.join(os.path.dirname(PROGRAM), "test-data", "bank")


def main():
    data = tempfile.mkdtemp(prefix="r5vk2_latency_")
    if os.path.isdir(BANK):
        shutil.copytree(BANK, os.path.join(data, "bank"))
    with open(os.path.join(data, "r5vk2.cfg"), "w") as f:
        f.write("fullscreen = 0\nbuffer = 256\ncues = 0\n")
    # The drone off and no tails, so the stream is silence until a note.
    with open(os.path.join(data, "state.cfg"), "w") as f:
        f.write("latch=0\np.REVERB=0\np.ECHO=0\np.SHIMMER=0\np.SIZE=100\n")
    fifo = os.path.join(data, "keys")
    os.mkfifo(fifo)
    audio = os.path.join(data, "out.raw")
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=audio)
    program = subprocess.Popen([PROGRAM, "--dir", data, "--midi", fifo], env=env,
                               stderr=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    try:
        writer = None
        for _ in range(600):
            try:
                writer = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError:
                time.sleep(0.05)
        if writer is None:
            print("the program never opened the FIFO")
            return 1
        time.sleep(2.0)
        marks = []
        for _ in range(NOTES):
            # Wait for the file to grow, then strike at once: the stream stood at that size.
            size = os.path.getsize(audio)
            while True:
                grown = os.path.getsize(audio)
                if grown != size:
                    break
                time.sleep(0.0002)
            step_at = time.monotonic()
            time.sleep(0.003)
            struck = time.monotonic()
            os.write(writer, bytes([0x90, 60, 100]))
            marks.append(grown // 4 + int((struck - step_at) * 44100))
            time.sleep(0.3)
            os.write(writer, bytes([0x80, 60, 0]))
            time.sleep(0.7)
        os.close(writer)
        time.sleep(0.5)
    finally:
        program.terminate()
        program.wait()
    with open(audio, "rb") as f:
        raw = f.read()
    frames = struct.unpack("<%dh" % (len(raw) // 2), raw[: len(raw) // 2 * 2])
    delays = []
    for at in marks:
        first = next((i for i in range(at, len(frames) // 2)
                      if frames[2 * i] != 0 or frames[2 * i + 1] != 0), None)
        if first is not None:
            delays.append((first - at) * 1000.0 / 44100.0)
    shutil.rmtree(data, ignore_errors=True)
    if not delays:
        print("no note was heard")
        return 1
    print("%d notes at buffer 256: median %.1f ms, min %.1f ms, max %.1f ms"
          % (len(delays), statistics.median(delays), min(delays), max(delays)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
