#!/usr/bin/env python3
"""The README's first steps on a copy of the sources: `tools/run.sh` builds and
starts the instrument, the renderer is where the README's "Render to a file"
says, and `cmake --install build-release` works right after it."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import check, failures  # noqa: E402

SOURCE, CMAKE = sys.argv[1], sys.argv[2]


def few_cores():
    """The script builds on every core it may use; four are plenty here."""
    cores = sorted(os.sched_getaffinity(0))
    os.sched_setaffinity(0, cores[:4])


def main():
    top = tempfile.mkdtemp(prefix="r5vk2_run_script_")
    tree = os.path.join(top, "r5vk2")
    try:
        shutil.copytree(SOURCE, tree, symlinks=True, ignore=shutil.ignore_patterns(
            "build*", "dist", ".git", "__pycache__", "*.pyc"))
        done = subprocess.run(["bash", "tools/run.sh", "--version"], cwd=tree, capture_output=True,
                              text=True, preexec_fn=few_cores)
        lines = done.stdout.strip().splitlines()
        started = done.returncode == 0 and bool(lines) and lines[-1].startswith("r5vk2 ")
        check(started, "tools/run.sh builds and starts the program"
              + ("" if started else ": " + done.stdout[-2000:] + done.stderr[-2000:]))

        with open(os.path.join(tree, "README.md")) as f:
            readme = f.read()
        section = readme.split("## Render to a file", 1)[-1].split("\n## ", 1)[0]
        named = re.findall(r"`(build[^`/ ]*/r5vk2-render)`", section)
        check(bool(named), "the README names the renderer's folder")
        for path in named:
            check(os.access(os.path.join(tree, path), os.X_OK), path + " is built by tools/run.sh")

        prefix = os.path.join(top, "prefix")
        done = subprocess.run([CMAKE, "--install", "build-release", "--prefix", prefix], cwd=tree,
                              capture_output=True, text=True)
        check(done.returncode == 0, "cmake --install build-release after it: " + done.stderr.strip())
        for part in ["bin/r5vk2", "bin/r5vk2-render", "share/applications/r5vk2.desktop",
                     "share/icons/hicolor/256x256/apps/r5vk2.png"]:
            check(os.path.isfile(os.path.join(prefix, part)), part + " installed")
    finally:
        shutil.rmtree(top, ignore_errors=True)
    if failures:
        print("%d failed" % len(failures))
        sys.exit(1)


main()
