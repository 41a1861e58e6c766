#!/usr/bin/env python3
"""Loudness of every scene with every bank sound, as r5vk2-render plays them.

    tools/levels.py [--render build-release/r5vk2-render] [--dir DATA] [--seconds 6] [--jobs 4]

Each of the 6 x 14 renders is `r5vk2-render --scene N --sound S --seconds 6`;
its level is the RMS of both channels together after the first second, in
dBFS. A scene's level is the mean of its fourteen levels in dB. Prints the
table, the scenes' spread (loudest scene minus quietest) and the spread of the
bank sounds in CLOUD. DATA should hold the bank (the instrument writes it at
its first start); without one the renderer makes each sound in memory, which
gives the same samples, only slower.
"""

import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile
import wave
from array import array
from concurrent.futures import ThreadPoolExecutor

SCENES = ["CLOUD", "DUST", "TAPE", "BLOOM", "PULSE", "DRIFT"]
SOUNDS = ["ORBIT", "SATURN", "CYBER", "SUB-32", "GLASS BELL", "CHOIR AH", "CHOIR OO",
          "DEEP DRONE", "GLASS RAIN", "BOWED METAL", "OCEAN AIR", "CRYSTAL", "BREATH FLUTE",
          "STAR DUST"]
SKIP_SECONDS = 1.0


def level_db(path):
    """RMS in dBFS of both channels after the first second (-inf for silence)."""
    with wave.open(path, "rb") as w:
        assert w.getsampwidth() == 2 and w.getnchannels() == 2
        rate = w.getframerate()
        w.setpos(int(SKIP_SECONDS * rate))
        data = w.readframes(w.getnframes())
    samples = array("h")
    samples.frombytes(data)
    if sys.byteorder == "big":
        samples.byteswap()
    if not samples:
        return float("-inf")
    power = sum(s * s for s in samples) / len(samples) / (32768.0 * 32768.0)
    return 10.0 * math.log10(power) if power > 0 else float("-inf")


def render_level(render, data, seconds, scene, sound, folder):
    out = os.path.join(folder, f"s{scene}_{sound}.wav")
    command = [render, "--scene", str(scene + 1), "--sound", str(sound + 1),
               "--seconds", str(seconds), out]
    if data:
        command[1:1] = ["--dir", data]
    subprocess.run(command, check=True, stderr=subprocess.DEVNULL)
    level = level_db(out)
    os.remove(out)
    return level


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    parser.add_argument("--render", default="build-release/r5vk2-render")
    parser.add_argument("--dir", default=None, help="data folder holding the bank")
    parser.add_argument("--seconds", default="6")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--suggest", action="store_true", help="print corrections to the constants")
    parser.add_argument("--target", type=float, default=-18.0, help="scene level aimed at, dBFS")
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="r5vk2-levels.")
    # Without a data folder an empty one: the renderer never reads the user's.
    data = args.dir or folder
    try:
        with ThreadPoolExecutor(max_workers=args.jobs) as pool:
            jobs = {(scene, sound): pool.submit(render_level, args.render, data, args.seconds,
                                                scene, sound, folder)
                    for scene in range(len(SCENES)) for sound in range(len(SOUNDS))}
            levels = {key: job.result() for key, job in jobs.items()}
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    print(f"{'sound':<15}" + "".join(f"{name:>8}" for name in SCENES))
    for sound, name in enumerate(SOUNDS):
        row = "".join(f"{levels[(scene, sound)]:8.1f}" for scene in range(len(SCENES)))
        print(f"{sound + 1:02d} {name:<12}{row}")
    means = [sum(levels[(scene, sound)] for sound in range(len(SOUNDS))) / len(SOUNDS)
             for scene in range(len(SCENES))]
    print(f"{'mean':<15}" + "".join(f"{m:8.1f}" for m in means))
    cloud = [levels[(0, sound)] for sound in range(len(SOUNDS))]
    print(f"scene spread: {max(means) - min(means):.1f} dB "
          f"({SCENES[means.index(min(means))]} {min(means):.1f}, "
          f"{SCENES[means.index(max(means))]} {max(means):.1f})")
    print(f"bank spread in CLOUD: {max(cloud) - min(cloud):.1f} dB "
          f"({SOUNDS[cloud.index(min(cloud))]} {min(cloud):.1f}, "
          f"{SOUNDS[cloud.index(max(cloud))]} {max(cloud):.1f})")
    if args.suggest:
        print("corrections to BANK_SOUND_GAINS (dB):")
        for sound, name in enumerate(SOUNDS):
            distance = sum(levels[(scene, sound)] - means[scene]
                           for scene in range(len(SCENES))) / len(SCENES)
            print(f"  {name:<12} {-distance:+5.1f}")
        print(f"corrections to SCENE_TRIMS (dB), towards {args.target:.1f} dBFS:")
        for scene, name in enumerate(SCENES):
            print(f"  {name:<12} {args.target - means[scene]:+5.1f}")


if __name__ == "__main__":
    main()
