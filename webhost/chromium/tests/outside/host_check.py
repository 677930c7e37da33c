#!/usr/bin/python3
"""Outside check of QuorlinHost on headless Chromium, driven by a fake game of
our own: it listens on a loopback port, starts the real program with that
port, a token and a surface folder, and then over the game link maps a local
folder, creates two views of different sizes, reads their frames from the
surface files (a red square on blue at a known place), clicks and types into
a text field and gets the page's bridge message back, evaluates script (a
value and an exception), navigates and goes back, sees a popup request, a
suppressed dialog and a killed renderer, sees a second host on the same
profile end with exit code 3, reads a transparent view at scale 2 and
translucent blocks as premultiplied pixels, and shuts the host down within
3 s with no Chromium process left behind. Every page comes from the local
folder; Chromium resolves no names and reaches nothing but loopback.

usage: host_check.py QUORLINHOST
Exits with 77 (skipped) when chromium is not installed.
"""

import json
import mmap
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
TOKEN = "game-token-7"

INDEX = """<!doctype html><html><head><title>Range</title><style>
body { margin: 0; background: #0000ff; }
#square { position: absolute; left: 20px; top: 30px; width: 40px; height: 40px; background: #ff0000; }
#name { position: absolute; left: 100px; top: 30px; width: 120px; height: 24px; }
</style></head><body><div id="square"></div><input id="name">
<script>
quorlin.addEventListener("message", (e) => quorlin.postMessage("echo:" + e.data));
document.getElementById("name").addEventListener("keydown", (e) => {
  if (e.key === "Enter") quorlin.postMessage("typed:" + e.target.value);
});
</script></body></html>
"""
SECOND = """<!doctype html><title>Second</title><body style="margin:0;background:#00ff00"></body>"""
CLEAR = """<!doctype html><body style="margin:0"><div style="position:absolute;left:10px;top:10px;width:20px;
height:20px;background:#ff0000"></div></body>"""

# Translucent blocks on a transparent page: white at alpha 0.25, 0.5 and
# 0.75 and red at 0.5, each 20 CSS pixels wide.
TRANSLUCENT = """<!doctype html><body style="margin:0">""" + "".join(
    '<div style="position:absolute;left:%dpx;top:0;width:20px;height:20px;background:%s"></div>' % (20 * i, colour)
    for i, colour in enumerate(["rgba(255,255,255,0.25)", "rgba(255,255,255,0.5)", "rgba(255,255,255,0.75)",
                                "rgba(255,0,0,0.5)"])) + "</body>"
# What the frame file holds at each block's middle: premultiplied BGRA as
# (red, green, blue, alpha).
TRANSLUCENT_PIXELS = [(64, 64, 64, 64), (128, 128, 128, 128), (191, 191, 191, 191), (128, 0, 0, 128)]

FIELD = """<!doctype html><body style="margin:0"><input id="f" style="position:absolute;left:100px;top:40px;
width:50px;height:20px;padding:0;border:0;font:16px monospace"></body>"""
BIG = 100 << 20

# A page that looks for the host's own functions on its window and tries to
# answer request 77 with them, then fakes a key press.
FORGE = """
for (const name of Object.getOwnPropertyNames(window)) {
  let v;
  try { v = window[name]; } catch (e) { continue; }
  const tries = [v];
  if (typeof v === "function" && name.startsWith("__")) {
    for (const arg of [undefined, "key", name]) { try { tries.push(v(arg)); } catch (e) {} }
  }
  for (const t of tries) {
    try { if (t && typeof t.settle === "function") t.settle(77, "forged"); } catch (e) {}
  }
}
for (const target of [document, document.getElementById("name")]) {
  target.dispatchEvent(new KeyboardEvent("keydown", {code: "KeyQ", key: "q", bubbles: true}));
}
quorlin.postMessage("forging done");
"""


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


class Game:
    """The game's end of the link: length-prefixed JSON frames."""

    def __init__(self, listener):
        listener.settimeout(30)
        self.sock, _ = listener.accept()
        self.sock.settimeout(0.2)
        self.buffer = b""
        self.events = []

    def send(self, **command):
        payload = json.dumps(command).encode()
        self.sock.sendall(struct.pack("<I", len(payload)) + payload)

    def _pump(self, until):
        while time.time() < until:
            while len(self.buffer) >= 4:
                size = struct.unpack("<I", self.buffer[:4])[0]
                if len(self.buffer) < 4 + size:
                    break
                self.events.append(json.loads(self.buffer[4:4 + size]))
                self.buffer = self.buffer[4 + size:]
                return True
            try:
                chunk = self.sock.recv(1 << 20)
            except socket.timeout:
                continue
            if not chunk:
                return False
            self.buffer += chunk
        return False

    def wait(self, what, match, limit=15):
        """The first event (old or new) that `match` accepts; removes it."""
        until = time.time() + limit
        while True:
            for i, event in enumerate(self.events):
                if match(event):
                    return self.events.pop(i)
            if not self._pump(until):
                fail("no %s within %d s; events: %s" % (what, limit, json.dumps(self.events[-12:])))

    def event(self, type_, view=None, limit=15, **fields):
        def match(e):
            return e.get("type") == type_ and (view is None or e.get("viewId") == view) and all(
                e.get(k) == v for k, v in fields.items())
        return self.wait("%s %s %s" % (type_, view, fields), match, limit)


class Surface:
    def __init__(self, path, width, height):
        self.file = open(path, "rb")
        self.map = mmap.mmap(self.file.fileno(), 0, access=mmap.ACCESS_READ)
        magic, version, w, h, count, frame = struct.unpack_from("<4sIiiII", self.map, 0)
        if (magic, version, w, h, count, frame) != (b"QRLF", 1, width, height, 3, width * height * 4):
            fail("surface header %r" % ((magic, version, w, h, count, frame),))
        if self.map.size() != width * height * 12 + 64:
            fail("surface of %d bytes" % self.map.size())
        self.width, self.height = width, height

    def published(self):
        return struct.unpack_from("<Q", self.map, 24)[0]

    def pixel(self, x, y, alpha=False):
        n = self.published()
        if n == 0:
            return None
        at = 64 + (n % 3) * self.width * self.height * 4 + (y * self.width + x) * 4
        b, g, r, a = self.map[at:at + 4]
        return (r, g, b, a) if alpha else (r, g, b)

    def close(self):
        self.map.close()
        self.file.close()


def near(rgb, want):
    return rgb is not None and all(abs(a - b) <= 40 for a, b in zip(rgb, want))


def wait_pixels(surface, checks, what, limit=10):
    until = time.time() + limit
    while time.time() < until:
        if all(near(surface.pixel(x, y), rgb) for (x, y), rgb in checks.items()):
            return
        time.sleep(0.05)
    fail("%s: pixels %s" % (what, {xy: surface.pixel(*xy) for xy in checks}))


def processes():
    """(pid, process group, role, whether it names the profile) of every process."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                args = f.read().split(b"\0")
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if fields[0] == "Z":  # ended, waiting for its parent
                continue
            group = int(fields[2])
        except (OSError, IndexError, ValueError):
            continue
        # Helpers rewrite their command line into one text.
        words = [w for a in args for w in a.split(b" ")]
        role = next((w[7:].decode() for w in words if w.startswith(b"--type=")), "browser")
        found.append((int(pid), group, role, words))
    return found


def processes_using(profile, groups=()):
    """The processes that name the profile folder (Chromium's helpers and its
    crash handler, whose files the host keeps in the profile) or belong to
    one of `groups`."""
    root = profile.encode()
    return [(pid, group, role) for pid, group, role, words in processes()
            if any(w.endswith(b"=" + root) or (b"=" + root + b"/") in w for w in words) or group in groups]


def main():
    host_program = sys.argv[1]
    if not os.access("/usr/bin/chromium", os.X_OK):
        print("skipped: chromium is not installed")
        sys.exit(SKIPPED)
    work = tempfile.mkdtemp(prefix="quorlin-check-")
    host = None
    try:
        www = os.path.join(work, "www")
        surfaces = os.path.join(work, "surfaces")
        os.makedirs(www)
        os.makedirs(surfaces)
        with open(os.path.join(www, "index.html"), "w") as f:
            f.write(INDEX)
        with open(os.path.join(www, "second.html"), "w") as f:
            f.write(SECOND)
        with open(os.path.join(www, "clear.html"), "w") as f:
            f.write(CLEAR)
        with open(os.path.join(www, "translucent.html"), "w") as f:
            f.write(TRANSLUCENT)
        with open(os.path.join(www, "field.html"), "w") as f:
            f.write(FIELD)
        with open(os.path.join(www, "big.bin"), "wb") as f:
            f.truncate(BIG)
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        log = open(os.path.join(work, "host.log"), "wb")
        host = subprocess.Popen([host_program, "--qrl-port=%d" % port, "--qrl-token=" + TOKEN,
                                 "--qrl-surface-dir=" + surfaces, "--qrl-parent-pid=%d" % os.getpid(),
                                 "--qrl-loopback-only=1"],
                                stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        game = Game(listener)
        hello = game.event("hello")
        if hello.get("token") != TOKEN or hello.get("protocolVersion") != 2 or not hello.get("cefVersion"):
            fail("hello %s" % hello)
        profile = os.path.join(surfaces, "profile")

        game.send(type="mapLocalHost", host="Game", directory=www)
        game.send(type="createView", viewId=1, width=320, height=200, transparent=False,
                  url="app://game/index.html")
        game.send(type="createView", viewId=2, width=160, height=90, transparent=False,
                  url="app://game/second.html")
        for view in (1, 2):
            game.event("viewCreated", view)
        shown = {}
        for view, size in ((1, (320, 200)), (2, (160, 90))):
            event = game.event("surface", view)
            if (event["width"], event["height"]) != size:
                fail("view %d surface %s" % (view, event))
            shown[view] = Surface(event["path"], *size)
        game.event("loadFinished", 1, url="app://game/index.html", httpStatus=200)
        game.event("bridgeReady", 1, url="app://game/index.html")
        game.event("titleChanged", 1, title="Range")
        wait_pixels(shown[1], {(40, 50): (255, 0, 0), (5, 5): (0, 0, 255), (300, 190): (0, 0, 255)}, "view 1")
        wait_pixels(shown[2], {(10, 10): (0, 255, 0), (150, 80): (0, 255, 0)}, "view 2")
        print("ok: hello, two views and their frames")

        # A transparent view (the default) at scale 2: device pixels, alpha kept.
        game.send(type="createView", viewId=3, width=120, height=80, scale=2, url="app://game/clear.html")
        event = game.event("surface", 3)
        if (event["width"], event["height"]) != (120, 80):
            fail("view 3 surface %s" % event)
        clear = Surface(event["path"], 120, 80)
        until = time.time() + 10
        while time.time() < until:
            inside, outside = clear.pixel(40, 40, alpha=True), clear.pixel(100, 70, alpha=True)
            if inside and inside[3] == 255 and near(inside[:3], (255, 0, 0)) and outside and outside[3] == 0:
                break
            time.sleep(0.05)
        else:
            fail("transparent view: inside %s, outside %s" % (inside, outside))
        clear.close()
        game.send(type="destroyView", viewId=3)
        game.event("viewClosed", 3)
        print("ok: a transparent view at scale 2")

        # Translucent pixels are premultiplied once, from the screencast's
        # frames (scale 1) and from the stills that follow them at scale 2.
        for view, scale in ((6, 1), (7, 2)):
            game.send(type="createView", viewId=view, width=80 * scale, height=20 * scale, scale=scale,
                      url="app://game/translucent.html")
            event = game.event("surface", view)
            blocks = Surface(event["path"], 80 * scale, 20 * scale)
            places = [((20 * i + 10) * scale, 10 * scale) for i in range(4)]
            until = time.time() + 30
            while True:
                got = [blocks.pixel(x, y, alpha=True) for x, y in places]
                if all(g and all(abs(a - b) <= 2 for a, b in zip(g, want)) for g, want in zip(got, TRANSLUCENT_PIXELS)):
                    break
                if time.time() > until:
                    fail("translucent blocks at scale %d: %s, not premultiplied %s" % (scale, got, TRANSLUCENT_PIXELS))
                time.sleep(0.05)
            blocks.close()
            game.send(type="destroyView", viewId=view)
            game.event("viewClosed", view)
        print("ok: translucent pixels premultiplied once at scale 1 and 2")

        # A second host on the same profile ends with 3 and leaves the first alone.
        second = subprocess.run([host_program, "--qrl-port=%d" % port, "--qrl-surface-dir=" + surfaces,
                                 "--qrl-loopback-only=1"],
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        if second.returncode != 3 or b"is in use by another QuorlinHost" not in second.stderr:
            fail("second host: %d %r" % (second.returncode, second.stderr[-400:]))
        game.send(type="postMessage", viewId=1, data="still here")
        game.event("message", 1, data="echo:still here")
        print("ok: a second host on the profile ends with 3")

        # A click into the field, typing, Enter: the page's message comes back.
        game.send(type="mouseMove", viewId=1, x=150, y=40)
        game.send(type="mouseDown", viewId=1, x=150, y=40, button=0, clickCount=1)
        game.send(type="mouseUp", viewId=1, x=150, y=40, button=0, clickCount=1)
        game.event("textInputState", 1, editable=True)
        for ch in "golf":
            game.send(type="char", viewId=1, text=ch)
        game.send(type="keyDown", viewId=1, code="Enter")
        game.send(type="keyUp", viewId=1, code="Enter")
        game.event("message", 1, data="typed:golf")
        game.send(type="postMessage", viewId=1, data="ping")
        game.event("message", 1, data="echo:ping")
        print("ok: input and bridge messages")

        game.send(type="evaluateJavaScript", viewId=1, requestId=5, code="6 * 7")
        result = game.event("evaluateResult", 1, requestId=5)
        if result.get("ok") is not True or result.get("json") != "42":
            fail("evaluation %s" % result)
        game.send(type="evaluateJavaScript", viewId=1, requestId=6, code="throw new Error('nope')")
        result = game.event("evaluateResult", 1, requestId=6)
        if result.get("ok") is not False or "nope" not in result.get("error", ""):
            fail("exception %s" % result)
        print("ok: evaluation")

        # A result over the link's limit is answered as too large, and the view goes on.
        game.send(type="evaluateJavaScript", viewId=1, requestId=7, code="'x'.repeat(70 * 1024 * 1024)")
        result = game.event("evaluateResult", 1, limit=60, requestId=7)
        if result.get("ok") is not False or \
                result.get("error") != "quorlin: the evaluation result exceeds the 64 MiB message limit":
            fail("a 70 MiB result: %s" % {k: str(v)[:80] for k, v in result.items()})
        game.send(type="evaluateJavaScript", viewId=1, requestId=8, code="6 * 7")
        if game.event("evaluateResult", 1, requestId=8).get("json") != "42":
            fail("the view after a 70 MiB result")
        # A page's message that grows past the limit as it is escaped on its way still arrives.
        # (In a sanitized build the host reads its 160 MB of escaped pieces for
        # about 45 s of processor time: beside busy loops on two cores it came
        # after 126 s.)
        game.send(type="executeJavaScript", viewId=1, code="quorlin.postMessage('\"'.repeat(20 << 20))")
        quoted = game.wait("the 20 MiB message of quotes", lambda e: e.get("viewId") == 1 and
                           e.get("type") in ("message", "renderProcessGone"), limit=400)
        if quoted.get("type") != "message":
            fail("the page of a 20 MiB message was ended: %s; %s" %
                 (quoted, [e for e in game.events if e.get("type") == "log"][-4:]))
        if quoted.get("data") != '"' * (20 << 20):
            fail("a message of 20 MiB of quotes: %d characters" % len(quoted.get("data", "")))
        print("ok: a 70 MiB result answered as too large, a 20 MiB message of quotes carried")

        # The page can neither answer a request of the game's nor fake a key.
        game.send(type="executeJavaScript", viewId=1, code=FORGE)
        game.event("message", 1, data="forging done")
        game.send(type="evaluateJavaScript", viewId=1, requestId=9, code="'after'")
        game.event("evaluateResult", 1, requestId=9)
        forged = [e for e in game.events if e.get("requestId") == 77 or e.get("code") == "KeyQ"]
        if forged:
            fail("the page got through: %s" % forged)
        print("ok: a page cannot settle a request or send a key")

        # Pages ask for app:// addresses themselves: a fetch and a navigation.
        game.send(type="executeJavaScript", viewId=1, code="fetch('app://game/second.html').then((r) => r.text())"
                  ".then((t) => quorlin.postMessage('fetched:' + t.length), (e) => quorlin.postMessage('no:' + e))")
        game.event("message", 1, data="fetched:%d" % len(SECOND))
        status = open("/proc/%d/status" % host.pid).read()
        before = int(status.split("VmRSS:")[1].split()[0])
        game.send(type="executeJavaScript", viewId=1, code="fetch('/big.bin').then((r) => r.arrayBuffer())"
                  ".then((b) => quorlin.postMessage('big:' + b.byteLength), (e) => quorlin.postMessage('no:' + e))")
        peak = before
        until = time.time() + 60
        while True:
            status = open("/proc/%d/status" % host.pid).read()
            peak = max(peak, int(status.split("VmRSS:")[1].split()[0]))
            got = [e for e in game.events if e.get("type") == "message" and e.get("viewId") == 1]
            if got or time.time() > until:
                break
            game._pump(time.time() + 0.02)
        big = game.event("message", 1)
        if big.get("data") != "big:%d" % BIG:
            fail("a 100 MiB file: %s" % big)
        if peak - before >= 32 << 10:
            fail("serving a 100 MiB file grew the host by %d KiB" % (peak - before))
        game.send(type="executeJavaScript", viewId=1, code="location.href = 'app://game/second.html'")
        game.event("loadFinished", 1, url="app://game/second.html")
        game.send(type="goBack", viewId=1)
        game.event("loadFinished", 1, url="app://game/index.html")
        game.event("bridgeReady", 1, url="app://game/index.html")
        print("ok: a page's app:// fetch and navigation, a 100 MiB file (the host grew by %d KiB)" % (peak - before))

        # A view still on its first, empty document evaluates.
        game.send(type="createView", viewId=4, width=50, height=50)
        game.send(type="evaluateJavaScript", viewId=4, requestId=1, code="1 + 1")
        blank = game.event("evaluateResult", 4, requestId=1)
        if blank.get("ok") is not True or blank.get("json") != "2":
            fail("about:blank evaluation %s" % blank)
        game.send(type="destroyView", viewId=4)
        game.event("viewClosed", 4)
        print("ok: about:blank evaluates")

        # At scale 2 a field's place comes in view units, a composition's as its last character.
        game.send(type="createView", viewId=5, width=400, height=200, scale=2, transparent=False,
                  url="app://game/field.html")
        game.event("loadFinished", 5, url="app://game/field.html")
        # Chromium takes no input before the page has shown a frame: the
        # click waits for the view's first frame.
        event = game.event("surface", 5)
        field = Surface(event["path"], event["width"], event["height"])
        until = time.time() + 60
        while field.published() == 0 and time.time() < until:
            game._pump(time.time() + 0.05)
        field.close()
        game.send(type="mouseDown", viewId=5, x=250, y=100, button=0, clickCount=1)
        game.send(type="mouseUp", viewId=5, x=250, y=100, button=0, clickCount=1)
        state = game.event("textInputState", 5, editable=True)
        if [state.get(k) for k in ("x", "y", "width", "height")] != [100, 40, 50, 20]:
            fail("textInputState at scale 2: %s" % state)
        game.send(type="imeSetComposition", viewId=5, text="ab")
        bounds = game.event("imeCompositionBounds", 5)
        x, y, w, h = (bounds.get(k, -1) for k in ("x", "y", "width", "height"))
        if not (105 <= x <= 125 and 40 <= y <= 60 and 3 <= w <= 15 and 10 <= h <= 20):
            fail("composition bounds %s: not the last character's" % bounds)
        game.send(type="destroyView", viewId=5)
        game.event("viewClosed", 5)
        print("ok: text input place and composition bounds at scale 2")

        game.send(type="loadUrl", viewId=1, url="app://game/second.html")
        game.event("loadFinished", 1, url="app://game/second.html")
        wait_pixels(shown[1], {(40, 50): (0, 255, 0)}, "view 1 after loadUrl")
        game.event("loadingState", 1, isLoading=False, canGoBack=True, canGoForward=False)
        game.send(type="goBack", viewId=1)
        game.event("loadFinished", 1, url="app://game/index.html")
        game.event("loadingState", 1, isLoading=False, canGoBack=False, canGoForward=True)
        wait_pixels(shown[1], {(40, 50): (255, 0, 0)}, "view 1 after goBack")
        game.send(type="loadUrl", viewId=2, url="http://example.com/")
        failed = game.event("loadFailed", 2)
        if failed.get("errorCode") != -105:
            fail("a name beyond loopback: %s" % failed)
        print("ok: navigation, history and no names beyond loopback")

        game.send(type="executeJavaScript", viewId=1, code="window.open('app://game/second.html', '_blank')")
        game.event("newWindowRequested", 1, url="app://game/second.html")
        game.send(type="executeJavaScript", viewId=1, code="alert('hi')")
        game.event("console", 1, message="JavaScript dialog suppressed: hi")
        time.sleep(0.3)
        groups = {group for _, group, _ in processes_using(profile)}
        pages = [p for p in processes_using(profile, groups) if p[2] == "renderer"]
        if not pages:
            fail("no renderer process found")
        for pid, _, _ in pages:
            os.kill(pid, signal.SIGKILL)
        gone = game.event("renderProcessGone", 1)
        if gone.get("reason") not in ("killed", "crashed", "abnormal"):
            fail("renderProcessGone %s" % gone)
        print("ok: popup, dialog and the renderer's end (%s)" % gone["reason"])

        for s in shown.values():
            s.close()
        started = time.time()
        game.send(type="shutdown")
        try:
            code = host.wait(timeout=3)
        except subprocess.TimeoutExpired:
            fail("the host still runs 3 s after shutdown")
        took = time.time() - started
        if code != 0:
            fail("the host ended with %d" % code)
        closed = {e.get("viewId") for e in game.events if e.get("type") == "viewClosed"}
        while game._pump(time.time() + 0.5):
            closed |= {e.get("viewId") for e in game.events if e.get("type") == "viewClosed"}
        if closed != {1, 2}:
            fail("viewClosed for %s" % closed)
        # Chromium's crash handlers run in sessions of their own and end
        # once the browser has gone; allow them a moment.
        until = time.time() + 2
        left = processes_using(profile, groups)
        while left and time.time() < until:
            time.sleep(0.1)
            left = processes_using(profile, groups)
        if left:
            fail("Chromium processes left behind: %s" % left)
        if os.listdir(surfaces) != ["profile"] and set(os.listdir(surfaces)) - {"profile", "cef.log"}:
            fail("surface files left behind: %s" % os.listdir(surfaces))
        print("ok: shutdown in %.2f s, nothing left behind" % took)
    finally:
        if host and host.poll() is None:
            host.kill()
            host.wait()
        if host:
            with open(os.path.join(work, "host.log"), "rb") as f:
                text = f.read().decode(errors="replace")
            errors = [line for line in text.splitlines() if line.startswith("QuorlinHost:")]
            if errors:
                print("\n".join(errors))
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
