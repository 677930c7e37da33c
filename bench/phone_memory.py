#!/usr/bin/python3
"""What the dashboard's browser build holds on a phone: the real hub
(`brivane --headless`) with a mock launch monitor and a 1280x720
test-picture camera recording each shot, and the browser build in headless
Chromium at 390 x 844 CSS pixels (device scale 3, touch input), as
ui/web/tests/phone_replay.py sets it up. Once shots have clips, the page
shows the Cameras tab, then the Shots page with a shot's replay open (from
the table's replay icon), each for --seconds.

Prints the page's renderer process's resident memory (VmRSS),
proportional set size (Pss, /proc/PID/smaps_rollup) and private pages at
each step and the most VmRSS and Pss over the run. The target is below 250 MB with the Cameras tab and a
replay open (the figure before the pictures were decoded at their shown
size was 403 MB). Exits 1 past --bound MB (250 by default), 77 (skipped)
without Chromium or tesseract.

With --baseline it prints instead what the same Chromium, with the same
flags and phone emulation, holds for an empty page, for a page with only a
WebGL2 canvas of the phone's size cleared at each frame, and for the
dashboard's first page (no camera), with the size of the module's
WebAssembly memory: the share of the figures that is Chromium's own.

VmRSS counts every page the process maps, Chromium's own libraries and
fonts shared with its other processes among them; Pss shares those out
among the processes that map them (so it falls as more Chromium processes
run on the machine, other browsers' among them), and "private" (the
process's pages no other maps) is what the page itself holds.

usage: bench/phone_memory.py BRIVANE [--seconds N] [--mode WxH@FPS] [--bound MB] [--shots DIR] [--baseline]
"""

import argparse
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "ui", "web", "tests"))

from phone_replay import light_run, one_a_line, phone, shot_of, table, wait_clips  # noqa: E402
from hub_browser import Browser, DevTools, phone_page  # noqa: E402
from hub_web import check  # noqa: E402


def children(pid):
    """Every process below pid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        if parent == pid:
            found.append(int(entry))
            found.extend(children(int(entry)))
    return found


def kib(path, key):
    try:
        with open(path) as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def renderer(browser_pid):
    """The page's renderer: Chromium's renderer process holding the most."""
    best, most = None, -1
    for pid in children(browser_pid):
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                # Chromium writes its arguments over its own, as one text.
                args = f.read().replace(b"\0", b" ").split()
        except OSError:
            continue
        if b"--type=renderer" in args and not {b"--extension-process", b"--top-chrome-webui"} & set(args):
            rss = kib("/proc/%d/status" % pid, "VmRSS")
            if rss > most:
                best, most = pid, rss
    return best


def older_replay(browser, page):
    """The table's replay icon on the first row below the ball column's
    heading, as (x, y, the row's shot number)."""
    replay, ball = table(page)
    rows = [w for w in one_a_line(w for w in page.last if w[2] > ball[2] + ball[4] and
                                  ball[1] - 10 <= w[1] < ball[1] + ball[3] + 30) if "." in w[0]]
    check(rows, "no table rows")
    number = shot_of(browser.hub.port, float(rows[0][0]))
    x = replay[1] + replay[3] / 2
    y = light_run(page.path, x, rows[0][2] - 4, rows[0][2] + 40)
    check(y is not None, "no replay icon")
    return x, y, number


def sample(browser_pid, seconds, step, peaks):
    """VmRSS and Pss of the renderer over the time, in MB; the last."""
    until = time.time() + seconds
    rss = pss = own = 0
    while True:
        pid = renderer(browser_pid)
        if pid is not None:
            rss = kib("/proc/%d/status" % pid, "VmRSS") / 1024
            rollup = "/proc/%d/smaps_rollup" % pid
            pss = kib(rollup, "Pss") / 1024
            own = (kib(rollup, "Private_Clean") + kib(rollup, "Private_Dirty")) / 1024
            peaks["rss"] = max(peaks["rss"], rss)
            peaks["pss"] = max(peaks["pss"], pss)
        if time.time() >= until:
            break
        time.sleep(1)
    print("%-28s VmRSS %6.1f MB  Pss %6.1f MB  private %6.1f MB" % (step, rss, pss, own))
    return rss


# A WebGL2 canvas over the whole page at the device's pixels, cleared at each frame.
CANVAS_PAGE = """<!DOCTYPE html><html><head><meta name="viewport" content="width=device-width, initial-scale=1">
<style>html, body { margin: 0; height: 100%; overflow: hidden; }
canvas { display: block; width: 100%; height: 100%; }</style></head>
<body><canvas></canvas><script>
const canvas = document.querySelector("canvas");
canvas.width = innerWidth * devicePixelRatio;
canvas.height = innerHeight * devicePixelRatio;
const gl = canvas.getContext("webgl2");
let n = 0;
function frame() {
  gl.clearColor(0.05, 0.07, 0.1 + (n++ % 60) / 600, 1);
  gl.clear(gl.COLOR_BUFFER_BIT);
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
</script></body></html>"""

# The module's WebAssembly memory, in MB.
WASM_MEMORY = "(() => { const m = window.brivaneUi; return m && m.HEAP8 ? m.HEAP8.length / 1048576 : -1; })()"


def baseline(args):
    """The empty page, the bare canvas and the dashboard, each for --seconds."""
    chromium = shutil.which("chromium")
    if chromium is None:
        print("skipped: chromium is not installed")
        return 77
    peaks = {"rss": 0, "pss": 0}
    for step, html in (("empty page", "<!DOCTYPE html><html><body></body></html>"),
                       ("webgl2 canvas, cleared", CANVAS_PAGE)):
        profile = tempfile.mkdtemp(prefix="brivane-phone-memory-")
        tools = DevTools(chromium, profile)
        try:
            tools.open_page()
            phone_page(tools)
            path = os.path.join(profile, "page.html")
            with open(path, "w") as f:
                f.write(html)
            tools.send("Page.navigate", {"url": "file://" + path})
            tools.event("Page.loadEventFired", 30)
            sample(tools.pid, args.seconds, step, peaks)
        finally:
            tools.close()
            shutil.rmtree(profile, ignore_errors=True)
    outdir = tempfile.mkdtemp(prefix="brivane-phone-memory-")
    browser = Browser(args.brivane, outdir, "baseline")
    try:
        phone_page(browser.tools)
        browser.start()
        sample(browser.tools.pid, args.seconds, "dashboard, shots page", peaks)
        print("%-28s %6.1f MB" % ("module's wasm memory", browser.tools.evaluate(WASM_MEMORY)))
    finally:
        browser.close()
        shutil.rmtree(outdir, ignore_errors=True)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("brivane")
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--mode", default="1280x720@60")
    parser.add_argument("--bound", type=float, default=250)
    parser.add_argument("--shots", help="folder for the screenshots (default: a temporary one)")
    parser.add_argument("--baseline", action="store_true",
                        help="an empty page, a bare WebGL2 canvas and the dashboard's first page instead")
    args = parser.parse_args()
    if args.baseline:
        return baseline(args)
    if shutil.which("tesseract") is None:
        print("skipped: tesseract is not installed")
        return 77
    outdir = args.shots or tempfile.mkdtemp(prefix="brivane-phone-memory-")
    os.makedirs(outdir, exist_ok=True)
    browser, page = phone(args.brivane, outdir, "memory", mode=args.mode)
    peaks = {"rss": 0, "pss": 0}
    try:
        pid = browser.tools.pid
        wait_clips(browser, 2)
        sample(pid, 0, "shots page", peaks)
        # The Cameras tab, second of the bar.
        page.click(145, 77)
        cameras = sample(pid, args.seconds, "cameras tab", peaks)
        # The Shots tab, its table, and an older shot's replay.
        page.click(48, 77)
        x, y, number = older_replay(browser, page)
        page.click(x, y)
        check(page.seek("replay", "#%d" % number, after="Shot", limit=60) is not None, "no replay opened")
        with_replay = sample(pid, args.seconds, "replay open", peaks)
        page.click(145, 77)
        both = sample(pid, args.seconds, "cameras tab after the replay", peaks)
    finally:
        browser.close()
        if not args.shots:
            shutil.rmtree(outdir, ignore_errors=True)
    print("most: VmRSS %.1f MB, Pss %.1f MB (bound %.0f MB)" % (peaks["rss"], peaks["pss"], args.bound))
    return 1 if max(cameras, with_replay, both) > args.bound else 0


if __name__ == "__main__":
    sys.exit(main())
