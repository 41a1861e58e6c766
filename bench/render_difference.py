#!/usr/bin/env python3
"""Level of the difference between two builds' renders of every scene.

    bench/render_difference.py OLD_RENDERER NEW_RENDERER DATA_DIR [SECONDS]

Each scene is rendered by both programs as 24-bit WAV files (so the output's
own rounding, at -138 dBFS, does not hide the difference); prints per scene the
RMS and the peak of new - old in dBFS (full scale 1.0) and the RMS of the old
render for scale.
"""
import math
import os
import subprocess
import sys
import tempfile
import wave

SCENES = ["CLOUD", "DUST", "TAPE", "BLOOM", "PULSE", "DRIFT"]


def samples(path):
    with wave.open(path, "rb") as w:
        assert w.getsampwidth() == 3
        raw = w.readframes(w.getnframes())
    out = []
    for i in range(0, len(raw), 3):
        v = raw[i] | raw[i + 1] << 8 | raw[i + 2] << 16
        if v & 0x800000:
            v -= 1 << 24
        out.append(v / 8388608.0)
    return out


def db(x):
    return 20 * math.log10(x) if x > 0 else float("-inf")


def main():
    old, new, data = sys.argv[1:4]
    seconds = sys.argv[4] if len(sys.argv) > 4 else "20"
    print("%-6s %14s %14s %14s" % ("scene", "diff RMS dBFS", "diff peak dBFS", "signal RMS dBFS"))
    with tempfile.TemporaryDirectory() as tmp:
        for scene in SCENES:
            got = []
            for tag, program in (("old", old), ("new", new)):
                out = os.path.join(tmp, "%s_%s.wav" % (scene, tag))
                subprocess.run([program, "--dir", data, "--scene", scene, "--seconds", seconds,
                                "--bits", "24", out], check=True, stdout=subprocess.DEVNULL)
                got.append(samples(out))
            a, b = got
            assert len(a) == len(b)
            diff = [y - x for x, y in zip(a, b)]
            rms = math.sqrt(sum(d * d for d in diff) / len(diff))
            peak = max(abs(d) for d in diff)
            level = math.sqrt(sum(x * x for x in a) / len(a))
            print("%-6s %14.1f %14.1f %14.1f" % (scene, db(rms), db(peak), db(level)))


if __name__ == "__main__":
    main()
