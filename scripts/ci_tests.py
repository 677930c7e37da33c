#!/usr/bin/python3
"""Lists a build folder's tests for scripts/test.sh by how they must run.

    ci_tests.py BUILD_DIR GROUP... [--not FILE]

A GROUP is one of
  alone-host   the tests that run alone (RUN_SERIAL) and use only the
               browser host's programs, so that they can start as soon as
               those are built;
  alone        the other tests that run alone;
  beside       every other test (they run side by side).

Prints a ctest -R (or -E) expression matching exactly the tests of the
groups named, or nothing when there are none. With --not FILE, the tests
named in FILE (one a line) are left out, and the ones printed are added to
it: a test program built later adds its tests to a group.
"""
import json
import os
import re
import subprocess
import sys


def uses_only(command, folder, roots):
    """Whether every file of the source or build tree that COMMAND names
    lies in FOLDER (of either tree)."""
    tops = set()
    for arg in command:
        path = os.path.realpath(arg) if arg.startswith("/") else None
        for root in roots:
            if path and path.startswith(root + os.sep):
                tops.add(os.path.relpath(path, root).split(os.sep)[0])
                break
    return tops == {folder}


def main():
    args = sys.argv[1:]
    seen_file = None
    if "--not" in args:
        i = args.index("--not")
        seen_file = args[i + 1]
        del args[i:i + 2]
    build, groups = args[0], set(args[1:])
    seen = set()
    if seen_file and os.path.exists(seen_file):
        with open(seen_file) as f:
            seen = {line.rstrip("\n") for line in f}
    roots = [os.path.realpath(build), os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))]
    out = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True,
                         capture_output=True, text=True).stdout
    names = []
    for test in json.loads(out)["tests"]:
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        alone = bool(props.get("RUN_SERIAL"))
        host_only = uses_only(test.get("command") or [], "webhost", roots)
        kind = ("alone-host" if host_only else "alone") if alone else "beside"
        if kind in groups and test["name"] not in seen:
            names.append(test["name"])
    if seen_file:
        with open(seen_file, "a") as f:
            f.writelines(n + "\n" for n in names)
    if names:
        # CMake's expressions: a backslash makes any special character plain.
        print("^(" + "|".join(re.sub(r"([][.*+?^$|(){}\\])", r"\\\1", n) for n in names) + ")$")


if __name__ == "__main__":
    main()
