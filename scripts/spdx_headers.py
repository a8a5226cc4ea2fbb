#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Puts the licence's SPDX line first among the comments of every source file
of the project's own, or with --check lists the files that lack it.

Which files: C and C++ (.h, .cpp, .inl) under source/, tests/, benchmarks/
and tools/; every CMakeLists.txt and .cmake file; the shell and Python
scripts; .ci/run. Third-party and data files (the fuzz corpus, the assets'
pictures and font) carry their own terms and are left alone. A shebang stays
on the first line, and so does a header's `#pragma once`.
"""
import argparse
import pathlib
import subprocess
import sys

LICENCE = "GPL-3.0-or-later"
TAG = "SPDX-License-Identifier:"
ROOT = pathlib.Path(__file__).resolve().parent.parent
CXX_FOLDERS = ("source/", "tests/", "benchmarks/", "tools/")


def own_sources():
    tracked = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, check=True,
                             capture_output=True).stdout.decode().split("\0")
    for name in sorted(filter(None, tracked)):
        path = pathlib.PurePosixPath(name)
        if "/corpus/" in name:
            continue
        if path.suffix in (".h", ".cpp", ".inl") and name.startswith(CXX_FOLDERS):
            yield name, "//"
        elif path.name == "CMakeLists.txt" or path.suffix in (".cmake", ".sh", ".py") or name == ".ci/run":
            yield name, "#"


def has_line(text):
    return any(TAG in line for line in text.splitlines()[:5])


def with_line(text, comment):
    lines = text.splitlines(keepends=True)
    keep = 1 if lines and (lines[0].startswith("#!") or lines[0].strip() == "#pragma once") else 0
    return "".join(lines[:keep]) + f"{comment} {TAG} {LICENCE}\n" + "".join(lines[keep:])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="change nothing; fail if a file lacks the line")
    args = parser.parse_args()

    missing = []
    for name, comment in own_sources():
        path = ROOT / name
        text = path.read_text(encoding="utf-8")
        if has_line(text):
            continue
        missing.append(name)
        if not args.check:
            path.write_text(with_line(text, comment), encoding="utf-8")

    if args.check and missing:
        print("no SPDX-License-Identifier line in:\n  " + "\n  ".join(missing), file=sys.stderr)
        return 1
    if not args.check:
        print(f"added the SPDX line to {len(missing)} files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
