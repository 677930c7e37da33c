#!/usr/bin/python3
"""What the Shots tab's camera card costs: the real hub in its native window
on a private Xvfb (software OpenGL), with a mock launch monitor hitting a
shot every few seconds and one test-picture camera at 1280x720, 30 frames a
second, recording each shot. The Shots tab shows the latest shot with its
camera card, whose clip loops under the shot's numbers.

Prints the hub's resident memory (VmRSS) at the start of the card, its
median and its most over the run and at the end, and the processor time of
the whole hub and of its GUI thread (the process's main thread) as a share
of one core. Fails (exit status 1) when the hub's resident memory passes
--bound MB (400 by default) or no clip card was drawn.

usage: bench/camera_card.py BRIVANE [--seconds N] [--rounds N] [--no-camera]
                                    [--mode WxH@FPS] [--bound MB] [--shots DIR]
Build BRIVANE as Release (/tmp/bld rel --target brivane, or
scripts/run-mock.sh's build/run/app/brivane). Skipped (exit status 77)
without Xvfb.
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
sys.path.insert(0, os.path.join(HERE, "..", "app", "tests", "outside"))

from hub_window import WEB, Hub, Screen, Shots, clip_count  # noqa: E402
from hub_memory import resident  # noqa: E402
from hub_web import free_port  # noqa: E402

SKIPPED = 77
MB = 1_000_000
# Test-picture pixels of a card showing its clip (the card's picture is some
# 140 x 115 pixels on a 1024x768 window).
MIN_PICTURE = 3000

# The example settings' mock monitor (examples/mock.toml).
MOCK = """\
[mock_monitor.0]
name = "Mock launch monitor"
shot_interval_s = 4
arm_delay_s = 1
ball_ready_delay_s = 1
post_shot_delay_s = 1

"""

CAMERA = """\
[camera.0]
name = "Face on"
camera = "test-pattern"
mode = "{mode}"

[replay]
clip_dir = "{clips}"
"""


def cpu_ticks(path):
    """utime + stime of a /proc stat file, in clock ticks."""
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def card_picture(path):
    """Pixels of the test picture's background on the screenshot: its dark
    gradient has green 8 above red and blue twice red and 8 (give or take
    what JPEG makes of it), which no colour of the dashboard has."""
    raw = subprocess.run(["/usr/bin/convert", path, "-depth", "8", "rgb:-"], capture_output=True).stdout
    count = 0
    for i in range(0, len(raw) - 2, 3):
        r, g, b = raw[i], raw[i + 1], raw[i + 2]
        if 16 <= r <= 70 and abs(g - r - 8) <= 3 and abs(b - 2 * r - 8) <= 6:
            count += 1
    return count


def thread_ticks(pid):
    """Processor ticks by thread name (threads of one name added up)."""
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                name = f.read().strip()
            ticks = cpu_ticks("/proc/%d/task/%s/stat" % (pid, tid))
        except OSError:
            continue
        key = "GUI" if int(tid) == pid else name
        out[key] = out.get(key, 0) + ticks
    return out


def one_round(program, args, outdir):
    screen = Screen()
    clips = tempfile.mkdtemp(prefix="brivane-card-clips-")
    port = free_port()
    text = WEB.format(bind="127.0.0.1:%d" % port) + MOCK
    if not args.no_camera:
        text += CAMERA.format(mode=args.mode, clips=clips)
    hub = Hub(program, screen, text)
    try:
        hub.wait_for("launching native GUI")
        wid, width, height = hub.window()
        if args.size:
            # The window as a golfer sizes it (at most the screen, 1280x900).
            width, height = (int(v) for v in args.size.split("x"))
            hub.x("xdotool", "windowsize", str(wid), str(width), str(height))
        pid = hub.proc.pid
        # The card is up once the first recorded shot is the latest.
        until = time.time() + 90
        while not args.no_camera and time.time() < until and clip_count(port) < 1:
            time.sleep(0.3)
        if not args.no_camera and clip_count(port) < 1:
            sys.exit("no clip of the camera was stored:\n" + hub.output()[-3000:])
        if args.cameras_tab:
            # The top bar's second tab: the cameras pane, replaying the
            # latest shot's clip in its player.
            hub.x("xdotool", "mousemove", "--window", str(wid), "78", "26", "click", "1")
        time.sleep(1)
        tick = os.sysconf("SC_CLK_TCK")
        start_rss = resident(pid)
        began = time.time()
        cpu0 = cpu_ticks("/proc/%d/stat" % pid)
        gui0 = cpu_ticks("/proc/%d/task/%d/stat" % (pid, pid))
        threads0 = thread_ticks(pid)
        samples = []
        looks = []
        shots = Shots(hub, wid, outdir)
        next_look = began + 2
        while time.time() < began + args.seconds:
            samples.append(resident(pid))
            if hub.proc.poll() is not None:
                sys.exit("the hub ended:\n" + hub.output()[-3000:])
            if not args.no_camera and time.time() >= next_look:
                # A look at the card every few seconds (taking it costs
                # processor time too, so not more often).
                looks.append(card_picture(shots.take("camera-card")))
                next_look = time.time() + 5
            time.sleep(0.5)
        elapsed = time.time() - began
        cpu = (cpu_ticks("/proc/%d/stat" % pid) - cpu0) / tick / elapsed
        gui = (cpu_ticks("/proc/%d/task/%d/stat" % (pid, pid)) - gui0) / tick / elapsed
        threads = thread_ticks(pid)
        busiest = sorted(((t - threads0.get(n, 0)) / tick / elapsed, n) for n, t in threads.items())[::-1][:6]
        end_rss = resident(pid)
        return {"start": start_rss, "median": statistics.median(samples), "peak": max(samples), "end": end_rss,
                "cpu": cpu, "gui": gui, "busiest": busiest, "shots": clip_count(port), "looks": looks}
    finally:
        hub.close()
        screen.close()
        shutil.rmtree(clips, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("brivane")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--mode", default="1280x720@30")
    parser.add_argument("--size", default=None, help="the window's size, WxH (1024x768 as it opens)")
    parser.add_argument("--no-camera", action="store_true", help="the same hub without the camera, for comparison")
    parser.add_argument("--cameras-tab", action="store_true",
                        help="the Cameras tab (the latest shot's replay) in place of the Shots tab's card")
    parser.add_argument("--bound", type=float, default=400, help="resident memory bound in MB")
    parser.add_argument("--shots", default=None, help="where the screenshot goes (a temporary folder by default)")
    args = parser.parse_args()
    if shutil.which("Xvfb") is None:
        print("skipped: Xvfb is not installed")
        sys.exit(SKIPPED)
    outdir = args.shots or tempfile.mkdtemp(prefix="brivane-card-shots-")
    os.makedirs(outdir, exist_ok=True)
    failed = False
    for r in range(args.rounds):
        got = one_round(args.brivane, args, outdir)
        shown = sum(1 for n in got["looks"] if n >= MIN_PICTURE)
        print("round %d: resident %.0f MB when the card came up, median %.0f MB, at most %.0f MB, %.0f MB at the "
              "end (%.0f s, %d recorded shots); processor %.0f%% of a core, GUI thread %.0f%%; the card's picture "
              "in %d of %d looks" % (r + 1, got["start"] / MB, got["median"] / MB, got["peak"] / MB, got["end"] / MB,
                                     args.seconds, got["shots"], 100 * got["cpu"], 100 * got["gui"], shown,
                                     len(got["looks"])), flush=True)
        print("  busiest threads: " + ", ".join("%s %.0f%%" % (n, 100 * c) for c, n in got["busiest"]), flush=True)
        if got["peak"] > args.bound * MB:
            print("  over the bound of %.0f MB" % args.bound)
            failed = True
        if not args.no_camera and shown == 0:
            print("  the clip card never showed its picture (see %s)" % outdir)
            failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
