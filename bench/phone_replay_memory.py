#!/usr/bin/python3
"""What the dashboard's browser build holds on a phone across replays: the
real hub (`brivane --headless`) with a mock launch monitor and a 1280x720
test-picture camera recording each shot, and the browser build in headless
Chromium at 390 x 844 CSS pixels (device scale 3, touch input), as
bench/phone_memory.py sets it up. Once shots have clips, the Shots page's
table opens an older shot's replay from its replay icon and the player's
Close ends it, --times times (18 by default), each replay left open for
--seconds.

Prints the page's renderer process's resident memory (VmRSS), proportional
set size (Pss) and private pages with the replay open and after each close,
the size of the module's WebAssembly memory with them (it grows and never
shrinks), and the least and most VmRSS of each kind. It measures and
decides nothing (bench/phone_memory.py holds a bound); exits 77 (skipped)
without Chromium or tesseract.

usage: bench/phone_replay_memory.py BRIVANE [--times N] [--seconds N] [--mode WxH@FPS] [--shots DIR]
"""

import argparse
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "ui", "web", "tests"))

from phone_memory import WASM_MEMORY, kib, older_replay, renderer  # noqa: E402
from phone_replay import phone, wait_clips, words  # noqa: E402
from hub_web import check, fail  # noqa: E402


def reading(browser, seconds):
    """The renderer's VmRSS, Pss and private pages after `seconds`, and the
    module's WebAssembly memory, in MB."""
    time.sleep(seconds)
    pid = renderer(browser.tools.pid)
    check(pid is not None, "no renderer process")
    rollup = "/proc/%d/smaps_rollup" % pid
    return {"rss": kib("/proc/%d/status" % pid, "VmRSS") / 1024,
            "pss": kib(rollup, "Pss") / 1024,
            "private": (kib(rollup, "Private_Clean") + kib(rollup, "Private_Dirty")) / 1024,
            "wasm": browser.tools.evaluate(WASM_MEMORY)}


def show(step, r):
    print("%-22s VmRSS %6.1f MB  Pss %6.1f MB  private %6.1f MB  wasm %6.1f MB" %
          (step, r["rss"], r["pss"], r["private"], r["wasm"]), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("brivane")
    parser.add_argument("--times", type=int, default=18)
    parser.add_argument("--seconds", type=float, default=5, help="how long each replay stays open")
    parser.add_argument("--mode", default="1280x720@60")
    parser.add_argument("--shots", help="folder for the screenshots (default: a temporary one)")
    args = parser.parse_args()
    if shutil.which("chromium") is None or shutil.which("tesseract") is None:
        print("skipped: chromium or tesseract is not installed")
        return 77
    outdir = args.shots or tempfile.mkdtemp(prefix="brivane-phone-replay-memory-")
    os.makedirs(outdir, exist_ok=True)
    browser, page = phone(args.brivane, outdir, "replay-memory", mode=args.mode)
    opened, closed = [], []
    try:
        wait_clips(browser, 2)
        show("shots page", reading(browser, 0))
        # An older shot's row of the table, and its replay icon.
        x, y, number = older_replay(browser, page)
        show("table", reading(browser, 2))
        for n in range(1, args.times + 1):
            for _ in range(3):
                page.click(x, y)
                if page.seek("replay %d" % n, "#%d" % number, after="Shot", limit=60) is not None:
                    break
            else:
                fail("replay %d did not open: %r" % (n, words(page)))
            opened.append(reading(browser, args.seconds))
            show("replay %d open" % n, opened[-1])
            page.click_word(page.find("replay %d" % n, "Close"))
            until = time.time() + 60
            while time.time() < until and page.seek("closed %d" % n, "Close", limit=1) is not None:
                time.sleep(0.3)
            check("Close" not in words(page), "replay %d stays open after Close" % n)
            closed.append(reading(browser, 1))
            show("replay %d closed" % n, closed[-1])
    finally:
        browser.close()
        if not args.shots:
            shutil.rmtree(outdir, ignore_errors=True)
    for kind, rs in (("replay open", opened), ("after a close", closed)):
        if rs:
            rss = [r["rss"] for r in rs]
            print("%-14s VmRSS %.1f-%.1f MB over %d (wasm memory at the end %.1f MB)" %
                  (kind, min(rss), max(rss), len(rs), rs[-1]["wasm"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
