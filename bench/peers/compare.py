#!/usr/bin/env python3
"""Side-by-side render speed: this instrument, SuperCollider's server, Csound.

    bench/peers/compare.py RENDERER DATA_DIR [--core N] [--seconds S] [--rounds R]

RENDERER is a Release build of r5vk2-render, DATA_DIR a data folder that holds
the bank (DATA_DIR/bank/01_orbit.wav is the peers' sound, as it is the
renderer's first bank sound). Every program renders S seconds (60) of TAPE at
SIZE 1000 ms and DENSITY 64 to a 16-bit stereo WAV file, as a whole process
pinned to one core with taskset (N, default 2); the three run in turn for R
rounds (3), so a slow spell of the machine falls on all of them. Prints each
run's wall time, then per program the best and the median time, the speed as
a multiple of real time, and this instrument's speed as a multiple of each
peer's. Needs scsynth (supercollider-server) and csound.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def timed(command, core):
    start = time.perf_counter()
    subprocess.run(["taskset", "-c", str(core)] + command, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("renderer")
    parser.add_argument("data_dir")
    parser.add_argument("--core", type=int, default=2)
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    for tool in ("taskset", "scsynth", "csound"):
        if not shutil.which(tool):
            sys.exit("compare.py: %s is missing (supercollider-server, csound, util-linux)" % tool)
    sound = os.path.join(args.data_dir, "bank", "01_orbit.wav")
    if not os.path.isfile(sound):
        sys.exit("compare.py: no bank in %s (%s is missing)" % (args.data_dir, sound))

    with tempfile.TemporaryDirectory() as work:
        subprocess.run([sys.executable, os.path.join(HERE, "make_peers.py"), work, sound,
                        str(args.seconds)], check=True)
        seconds = "%g" % args.seconds
        programs = {
            "r5vk2-render": [os.path.abspath(args.renderer), "--dir", args.data_dir, "--scene",
                             "TAPE", "--set", "SIZE=1000", "--set", "DENSITY=64", "--seconds",
                             seconds, os.path.join(work, "r5vk2.wav")],
            "scsynth": ["scsynth", "-N", os.path.join(work, "score.osc"), "_",
                        os.path.join(work, "scsynth.wav"), "44100", "WAV", "int16", "-o", "2"],
            "csound": ["csound", os.path.join(work, "peer.csd")],
        }
        times = {name: [] for name in programs}
        for r in range(args.rounds):
            for name, command in programs.items():
                t = timed(command, args.core)
                times[name].append(t)
                print("round %d  %-13s %7.3f s" % (r + 1, name, t))

    print()
    print("%-13s %9s %9s %12s" % ("program", "best s", "median s", "x real time"))
    medians = {}
    for name, ts in times.items():
        medians[name] = statistics.median(ts)
        print("%-13s %9.3f %9.3f %12.1f" % (name, min(ts), medians[name],
                                            args.seconds / medians[name]))
    print()
    for peer in ("scsynth", "csound"):
        print("r5vk2-render / %-8s %5.2f x (medians), %5.2f x (best runs)" % (
            peer, medians[peer] / medians["r5vk2-render"],
            min(times[peer]) / min(times["r5vk2-render"])))


if __name__ == "__main__":
    main()
