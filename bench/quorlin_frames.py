#!/usr/bin/python3
"""QuorlinHost's frames on headless Chromium at 1280x720, as the game sees
them through the surface file:

  latency  from the game sending a page change (a script that repaints the
           page in a new colour) to that colour in the newest published
           frame of the surface, over 40 changes (median, 95th percentile)
  fps      frames published per second while the page animates every
           display frame (requestAnimationFrame), over 3 s

Both for an opaque view (JPEG frames) and a transparent one (PNG frames,
which keep the alpha). The same fake game as the outside check (webhost/chromium/tests/outside/
host_check.py) drives the real program over loopback.

usage: quorlin_frames.py QUORLINHOST [CHANGES]   (a Release build)
"""

import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "webhost", "chromium",
                                "tests", "outside"))
from host_check import Game, Surface, near  # noqa: E402

PAGE = """<!doctype html><html><body style="margin:0;background:#000000">
<script>
let animate = false, on = false;
function frame() { if (!animate) return; on = !on;
  document.body.style.background = on ? "#ffffff" : "#202020"; requestAnimationFrame(frame); }
window.startAnimation = () => { animate = true; requestAnimationFrame(frame); };
window.stopAnimation = () => { animate = false; };
</script></body></html>"""

COLOURS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255), (255, 0, 255)]


def main():
    program = sys.argv[1]
    changes = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    if not os.access("/usr/bin/chromium", os.X_OK):
        print("skipped: chromium is not installed")
        return 77
    work = tempfile.mkdtemp(prefix="quorlin-bench-")
    host = None
    try:
        www = os.path.join(work, "www")
        os.makedirs(www)
        with open(os.path.join(www, "index.html"), "w") as f:
            f.write(PAGE)
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        host = subprocess.Popen([program, "--qrl-port=%d" % listener.getsockname()[1],
                                 "--qrl-surface-dir=" + os.path.join(work, "s")],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        game = Game(listener)
        game.event("hello")
        game.send(type="mapLocalHost", host="bench", directory=www)
        for view, transparent in ((1, False), (2, True)):
            code = measure(game, view, transparent, changes)
            if code:
                return code
        game.send(type="shutdown")
        host.wait(timeout=5)
        return 0
    finally:
        if host and host.poll() is None:
            host.kill()
            host.wait()
        shutil.rmtree(work, ignore_errors=True)


def measure(game, view, transparent, changes):
    kind = "transparent" if transparent else "opaque"
    game.send(type="createView", viewId=view, width=1280, height=720, transparent=transparent,
              url="app://bench/index.html")
    shown = game.event("surface", view)
    surface = Surface(shown["path"], 1280, 720)
    game.event("loadFinished", view)
    time.sleep(0.5)

    delays = []
    for i in range(changes):
        colour = COLOURS[i % len(COLOURS)]
        script = "document.body.style.background = 'rgb(%d,%d,%d)'" % colour
        sent = time.perf_counter()
        game.send(type="executeJavaScript", viewId=view, code=script)
        while not near(surface.pixel(640, 360), colour):
            if time.perf_counter() - sent > 5:
                print("no frame of colour %s within 5 s" % (colour,))
                return 1
            time.sleep(0.0005)
        delays.append((time.perf_counter() - sent) * 1000)
        time.sleep(0.05)
    delays.sort()
    print("%s view, latency page change -> surface frame at 1280x720: median %.1f ms, p95 %.1f ms, "
          "min %.1f ms, max %.1f ms (%d changes)"
          % (kind, statistics.median(delays), delays[int(len(delays) * 0.95) - 1], delays[0], delays[-1],
             changes))

    game.send(type="executeJavaScript", viewId=view, code="startAnimation()")
    time.sleep(0.5)
    first, started = surface.published(), time.perf_counter()
    time.sleep(3)
    count, took = surface.published() - first, time.perf_counter() - started
    game.send(type="executeJavaScript", viewId=view, code="stopAnimation()")
    print("%s view, frames per second at 1280x720 while the page animates: %.1f" % (kind, count / took))
    surface.close()
    game.send(type="destroyView", viewId=view)
    return 0


if __name__ == "__main__":
    sys.exit(main())
