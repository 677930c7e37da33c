#!/usr/bin/python3
"""Which view sizes QuorlinHost paints on headless Chromium, and what they
cost: each size of a table (pixels, scale, opaque or transparent, among them
sizes past 8192 CSS pixels, that is below a scale of 1) gets a view of its
own on a page of one colour, and the script prints whether its surface came
(and with that colour) within a time limit, how long it took, and the
largest resident memory of Chromium's browser and GPU processes meanwhile;
a refused size prints the host's error. The same fake game as the outside
checks drives the real program over loopback.

Chromium's processes are bounded: past --guard MiB for the browser and GPU
processes together the host is ended and the size counts as failed.

usage: quorlin_sizes.py QUORLINHOST [--limit SECONDS] [--guard MIB] [WxH@SCALE[t] ...]
       (t: a transparent view; the default table otherwise)
"""

import os
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "webhost", "chromium",
                                "tests", "outside"))
import host_check as base  # noqa: E402
from host_hostile_check import Host  # noqa: E402

PAGE = """<!doctype html><title>size</title><body style="margin:0;background:#2060e0">size</body>"""
SIZES = ["8192x8192@1", "8192x8192@1t", "4097x4097@0.5", "4500x4500@0.5", "6000x6000@0.5", "8191x8191@0.5",
         "8191x8191@0.5t", "100x8191@0.5", "8191x100@0.5", "2049x2049@0.25", "4000x4000@0.25", "4095x4095@0.25",
         "4095x4095@0.25t", "8192x8192@8", "1024x1024@8t"]


def resident(pid):
    try:
        with open("/proc/%d/statm" % pid) as f:
            return int(f.read().split()[1]) * os.sysconf("SC_PAGESIZE")
    except OSError:
        return 0


def measure(program, size, limit, guard):
    dims, scale = size.rstrip("t").split("@")
    width, height = (int(v) for v in dims.split("x"))
    transparent = size.endswith("t")
    work = tempfile.mkdtemp(prefix="quorlin-sizes-")
    host = None
    try:
        host = Host(program, work)
        with open(os.path.join(host.www, "size.html"), "w") as f:
            f.write(PAGE)
        game = host.game
        started = time.time()
        game.send(type="createView", viewId=1, width=width, height=height, scale=float(scale),
                  transparent=transparent, url="app://game/size.html")
        peaks = {"browser": 0, "gpu-process": 0}
        surface = painted = None
        while time.time() - started < limit and host.alive():
            for pid, _, role in base.processes_using(host.profile, (host.process.pid,)):
                if role in peaks:
                    peaks[role] = max(peaks[role], resident(pid))
            if sum(peaks.values()) > guard << 20:
                host.process.kill()
                return "over the guard of %d MiB" % guard, peaks
            refused = [e for e in game.events if e.get("type") == "log" and e.get("level") == "error"]
            if refused:
                return "refused: " + refused[0]["message"], peaks
            gone = [e for e in game.events if e.get("type") == "renderProcessGone"]
            if gone:
                return "renderer gone (%s)" % gone[0]["reason"], peaks
            if surface is None:
                found = [e for e in game.events if e.get("type") == "surface" and e.get("viewId") == 1]
                if found:
                    surface = base.Surface(found[-1]["path"], found[-1]["width"], found[-1]["height"])
            if surface is not None:
                colour = surface.pixel(surface.width // 2, surface.height // 2)
                if base.near(colour, (0x20, 0x60, 0xe0)):
                    painted = time.time() - started
                    break
            game._pump(time.time() + 0.1)
        if surface is not None:
            shape = "%dx%d" % (surface.width, surface.height)
            surface.close()
        if painted is None:
            return ("no surface" if surface is None else "surface %s, not painted" % shape) + \
                " within %d s" % limit, peaks
        return "painted %s in %.1f s" % (shape, painted), peaks
    finally:
        if host and host.alive():
            host.process.kill()
            host.process.wait()
        shutil.rmtree(work, ignore_errors=True)


def main():
    args = sys.argv[1:]
    if not args or not os.access("/usr/bin/chromium", os.X_OK):
        print(__doc__ if not args else "skipped: chromium is not installed")
        return 2 if not args else 77
    program, limit, guard, sizes = args[0], 20, 6144, []
    rest = iter(args[1:])
    for arg in rest:
        if arg == "--limit":
            limit = int(next(rest))
        elif arg == "--guard":
            guard = int(next(rest))
        else:
            sizes.append(arg)
    failed = 0
    for size in sizes or SIZES:
        outcome, peaks = measure(program, size, limit, guard)
        failed += not (outcome.startswith("painted") or outcome.startswith("refused"))
        print("%-16s %-60s browser %5d MiB, GPU %5d MiB" % (size, outcome[:60], peaks["browser"] >> 20,
                                                              peaks["gpu-process"] >> 20), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
