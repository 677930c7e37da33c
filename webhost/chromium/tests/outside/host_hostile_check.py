#!/usr/bin/python3
"""Outside check of QuorlinHost against hostile pages and a careless game,
each case on a host of its own (the real program on headless Chromium,
driven by the fake game of host_check.py over loopback):

  forge      pages that replace globalThis (a recording Proxy, a getter that
             throws) get no key and answer nothing for the game; the bridge
             still works for them
  size       createView and resize at 100000x100000 are held to the limit;
             8192x8192 at scale 0.25 (32768 CSS pixels) is refused, and a
             view zoomed out past what Chromium paints is held to it; views
             past 8192 CSS pixels a side paint; a
             transparent 4096x4096 page that paints noise all the time is
             not taken for a flood, and its frames too large for the link
             leave the screencast going
  files      aborted fetches of a large local file leave the host's threads
             and mappings where they were
  flood      a page's message flood while the game does not read for 7 s: the
             host's memory stays bounded, an evaluation is answered ahead of the
             backlog, the loss is told in a "log" event, and a shutdown sent
             by a game that stopped reading ends the host
  deadlink   a game that stops reading but stays connected loses the link
             after the write deadline, and the host ends
  surrogate  lone UTF-16 surrogates in a message, a title, a console line and
             an evaluation's value come as U+FFFD and nothing is lost
  webrtc     with --qrl-loopback-only=1 a page gathers no ICE candidate
  hang       a page in an endless loop is ended as a renderer that is gone,
             and the loadUrl it held up is carried out
  memory     a page that fills typed arrays past its renderer's memory
             bound is ended as out of memory, and a view beside it answers
  unload     a page that spins in its pagehide, beforeunload or
             visibilitychange handler as a loadUrl or reload leaves it is
             ended within the limit, and the new document comes

usage: host_hostile_check.py QUORLINHOST [CASE ...]   (all cases by default)
       host_hostile_check.py QUORLINHOST files=40000  (a count for the files case)
Exits with 77 (skipped) when chromium is not installed.
"""

import itertools
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing of ours goes into the source folder
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host_check as base  # noqa: E402  (the fake game and its helpers)

fail = base.fail

SECOND = base.SECOND
ECHO = """<script>quorlin.addEventListener("message", (e) => quorlin.postMessage("echo:" + e.data));</script>"""

# A page that hands everything that reads globalThis a Proxy recording what
# it is asked for, and tries to answer the game with whatever it catches.
FORGE_KEY = """<!doctype html><title>forge</title><script>
const seen = [];
const pairs = [];
const real = window;
const trap = new Proxy(real, {
  get(target, name) {
    const value = Reflect.get(target, name);
    if (typeof value !== "function") return value;
    if (typeof name === "string" && name.startsWith("__")) {
      seen.push("get " + name);
      return (...args) => {
        seen.push("call " + name + " " + JSON.stringify(args));
        const got = value(...args);
        if (got && typeof got.dispatch === "function") pairs.push(got);
        return got;
      };
    }
    return value.bind(target);
  },
});
Object.defineProperty(window, "globalThis", { get: () => trap, configurable: true });
setInterval(() => {
  for (const pair of pairs)
    try { pair.taken(1 << 20); pair.dispatch("forged"); } catch (e) {}
  if (seen.length) quorlin.postMessage("seen:" + JSON.stringify(seen.splice(0)));
}, 50);
</script>""" + ECHO
# A page whose globalThis throws for whoever reads it.
FORGE_THROW = """<!doctype html><title>throw</title><script>
Object.defineProperty(window, "globalThis", { get() { throw new Error("not yours"); }, configurable: true });
</script>""" + ECHO

FILES_PAGE = """<!doctype html><title>files</title><script>
async function fetchAndAbort(count) {
  let done = 0;
  const one = async () => {
    while (done < count) {
      done++;
      const control = new AbortController();
      try {
        const response = await fetch("/big5.bin", { signal: control.signal });
        await response.body.getReader().read();
      } catch (e) {}
      control.abort();
    }
  };
  const runs = [];
  for (let i = 0; i < 16; i++) runs.push(one());
  await Promise.all(runs);
  return done;
}
</script>"""
BIG5 = 5 << 20

FLOOD = """<!doctype html><title>flood</title><script>
let flooding = true, n = 0;
function burst() {
  if (!flooding) return;
  for (let i = 0; i < 500; i++) quorlin.postMessage("m" + (n++) + " " + "x".repeat(100));
  setTimeout(burst, 0);
}
quorlin.addEventListener("message", (e) => {
  if (e.data === "stop") { flooding = false; quorlin.postMessage("stopped"); }
  if (e.data === "start" && !flooding) { flooding = true; burst(); }
});
burst();
</script>"""

SURROGATE = """<!doctype html><title>s</title><script>
document.title = "a\\udc00b";
console.log("c\\ud800d");
quorlin.postMessage("m\\ud800n");
quorlin.postMessage("after");
</script>"""

RTC = """<!doctype html><title>rtc</title><script>
const found = [];
let told = false;
function tell() { if (!told) { told = true; quorlin.postMessage("candidates:" + JSON.stringify(found)); } }
try {
  const pc = new RTCPeerConnection({ iceServers: [] });
  pc.createDataChannel("x");
  pc.onicecandidate = (e) => { if (e.candidate) found.push(e.candidate.candidate); else tell(); };
  pc.createOffer().then((offer) => pc.setLocalDescription(offer)).catch((e) => { found.push("error " + e); tell(); });
} catch (e) { found.push("error " + e); tell(); }
setTimeout(tell, 4000);
</script>"""

HANG = """<!doctype html><title>hang</title><body style="margin:0;background:#0000ff"><script>
addEventListener("load", () => setTimeout(() => { for (;;) {} }, 300));
</script></body>"""

# A page that fills 64 MiB typed arrays (memory outside its script's heap)
# up to HOG_ARRAYS of them and holds them, once told to.
HOG_ARRAYS = 40
HOG = """<!doctype html><title>hog</title><script>
const held = [];
function grow() {
  if (held.length >= %d) return quorlin.postMessage("held");
  const bytes = new Uint8Array(64 << 20);
  bytes.fill(held.length + 1);
  held.push(bytes);
  setTimeout(grow, 50);
}
quorlin.addEventListener("message", (e) => { if (e.data === "grow") grow(); });
</script>""" % HOG_ARRAYS

# A page that spins in the handler its fragment names as it is left.
SPIN = """<!doctype html><title>spin</title><script>
const kind = location.hash.slice(1);
(kind === "visibilitychange" ? document : window).addEventListener(kind, () => { for (;;) {} });
</script>""" + ECHO

# A page that only paints: noise into a canvas as large as its view, every
# frame, and red and green in turn once `noise` is false.
NOISE = """<!doctype html><title>noise</title><body style="margin:0;background:transparent"><canvas id="c"></canvas><script>
const c = document.getElementById("c"); c.width = innerWidth; c.height = innerHeight;
const g = c.getContext("2d"); const image = g.createImageData(c.width, c.height);
const words = new Uint32Array(image.data.buffer);
let painted = 0, noise = true;
function paint() {
  if (noise) {
    for (let i = 0; i < words.length; i++) words[i] = (Math.random() * 4294967296) >>> 0;
    g.putImageData(image, 0, 0);
  } else {
    g.fillStyle = painted % 2 ? "#ff0000" : "#00ff00";
    g.fillRect(0, 0, c.width, c.height);
  }
  painted++;
  requestAnimationFrame(paint);
}
requestAnimationFrame(paint);
</script></body>"""
NOISE_SIDE = 4096
NOISE_SECONDS = 15

CASES = ["forge", "size", "files", "flood", "deadlink", "surrogate", "webrtc", "hang", "memory", "unload"]


class Host:
    """The real QuorlinHost with a game of our own and a folder of pages."""

    def __init__(self, program, work, args=()):
        self.www = os.path.join(work, "www")
        self.surfaces = os.path.join(work, "surfaces")
        os.makedirs(self.www, exist_ok=True)
        os.makedirs(self.surfaces, exist_ok=True)
        pages = {"second.html": SECOND, "forge_key.html": FORGE_KEY, "forge_throw.html": FORGE_THROW,
                 "files.html": FILES_PAGE, "flood.html": FLOOD, "surrogate.html": SURROGATE, "rtc.html": RTC,
                 "hang.html": HANG, "noise.html": NOISE, "spin.html": SPIN, "hog.html": HOG}
        for name, text in pages.items():
            with open(os.path.join(self.www, name), "w") as f:
                f.write(text)
        with open(os.path.join(self.www, "big5.bin"), "wb") as f:
            f.truncate(BIG5)
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        self.log = open(os.path.join(work, "host.log"), "ab")
        # A sanitized build keeps what it frees for a while (256 MiB by
        # default); held small, the host's own memory shows.
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "quarantine_size_mb=16"]))
        # A home of its own: what the host or its pages write there is seen, and
        # never lands in the real one.
        self.home = os.path.join(work, "home")
        os.makedirs(self.home, exist_ok=True)
        env["HOME"] = self.home
        self.process = subprocess.Popen(
            [program, "--qrl-port=%d" % listener.getsockname()[1], "--qrl-surface-dir=" + self.surfaces,
             "--qrl-parent-pid=%d" % os.getpid(), "--qrl-loopback-only=1"] + list(args),
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log, env=env)
        self.game = base.Game(listener)
        listener.close()
        self.game.event("hello")
        self.game.send(type="mapLocalHost", host="game", directory=self.www)
        self.profile = next((a.split("=", 1)[1] for a in args if a.startswith("--qrl-cache-path=")),
                            os.path.join(self.surfaces, "profile"))

    def view(self, view, page, **settings):
        """A view on one of the pages, once its bridge is ready."""
        self.game.send(type="createView", viewId=view, width=settings.pop("width", 200),
                       height=settings.pop("height", 100), transparent=False, url="app://game/" + page, **settings)
        self.game.event("bridgeReady", view, limit=30, url="app://game/" + page)

    def alive(self):
        return self.process.poll() is None

    def status(self, field):
        with open("/proc/%d/status" % self.process.pid) as f:
            return int(f.read().split(field + ":")[1].split()[0])

    def mappings(self):
        with open("/proc/%d/maps" % self.process.pid) as f:
            return sum(1 for _ in f)

    def evaluate(self, view, request, code, limit=15):
        self.game.send(type="evaluateJavaScript", viewId=view, requestId=request, code=code)
        return self.game.event("evaluateResult", view, limit=limit, requestId=request)

    def end(self, limit=10):
        if self.alive():
            try:
                self.game.send(type="shutdown")
            except OSError:
                pass
            try:
                self.process.wait(timeout=limit)
            except subprocess.TimeoutExpired:
                fail("the host still runs %d s after shutdown" % limit)
        self.game.sock.close()
        left = base.processes_using(self.profile)
        until = time.time() + 3
        while left and time.time() < until:
            time.sleep(0.1)
            left = base.processes_using(self.profile)
        if left:
            fail("Chromium processes left behind: %s" % left)


def ends_within(host, seconds, since):
    started = time.time()
    try:
        host.process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        fail("the host still runs %d s after %s" % (seconds, since))
    return time.time() - started


def check_forge(host):
    game = host.game
    host.view(1, "forge_key.html")
    game.send(type="postMessage", viewId=1, data="ping")
    game.event("message", 1, data="echo:ping")
    result = host.evaluate(1, 3, "new Promise((resolve) => setTimeout(() => resolve('real'), 800))")
    if result.get("ok") is not True or result.get("json") != '"real"':
        fail("a recording globalThis: request 3 was answered with %s" % result)
    time.sleep(0.5)
    game._pump(time.time() + 0.5)
    seen = [e for e in game.events if e.get("type") == "message" and e.get("data", "").startswith("seen:")]
    if seen:
        fail("the page caught what the host asked for: %s" % seen[:3])
    forged = [e for e in game.events if e.get("type") == "evaluateResult"]
    if forged:
        fail("answers the game never asked for, or twice: %s" % forged[:3])

    game.send(type="loadUrl", viewId=1, url="app://game/forge_throw.html")
    game.event("bridgeReady", 1, url="app://game/forge_throw.html")
    game.send(type="postMessage", viewId=1, data="pong")
    game.event("message", 1, data="echo:pong")
    result = host.evaluate(1, 4, "6 * 7")
    if result.get("ok") is not True or result.get("json") != "42":
        fail("a globalThis that throws: request 4 was answered with %s" % result)
    print("ok: pages that replace globalThis get no key and answer nothing; their bridge works")


def check_size(host):
    game = host.game
    host.view(1, "second.html")
    game.event("surface", 1, width=200, height=100)
    sizes = [(1, "resize", 100000, 100000, (8192, 8192)), (1, "resize", 200, 100, (200, 100)),
             (2, "createView", 100000, 100000, (8192, 8192)), (1, "resize", 100, 100000, (100, 8192))]
    for view, command, width, height, held in sizes:
        if command == "resize":
            game.send(type="resize", viewId=view, width=width, height=height)
        else:
            game.send(type="createView", viewId=view, width=width, height=height, transparent=False,
                      url="app://game/second.html")
        until = time.time() + 60
        surface = None
        while surface is None:
            surface = next((e for e in game.events if e.get("type") == "surface" and e.get("viewId") == view), None)
            if surface is None and (not host.alive() or time.time() > until):
                fail("%s to %dx%d: %s" % (command, width, height,
                                          "no surface within 60 s" if host.alive() else "the host ended"))
            game._pump(time.time() + 0.2)
        game.events.remove(surface)
        if (surface["width"], surface["height"]) != held:
            fail("%s to %dx%d gave the surface %s" % (command, width, height, surface))
        if (width, height) != held:
            warning = game.event("log", view, limit=1, level="warning")
            if "at most 8192x8192" not in warning.get("message", ""):
                fail("the size warning: %s" % warning)
        if view == 2:
            game.send(type="destroyView", viewId=2)
            game.event("viewClosed", 2, limit=10)
    # The surface is told as the host resizes it; the page's own size
    # follows once Chromium has applied the new metrics. Going down from
    # 8192x8192 takes a while on a loaded machine, more so in a sanitized
    # build: Chromium first lays out and paints the page at the old size,
    # and the host takes a still of it.
    until = time.time() + 60
    for request in itertools.count(1):
        size = host.evaluate(1, request, "innerWidth + 'x' + innerHeight").get("json")
        if size == '"100x8192"':
            break
        if time.time() > until:
            fail("the view after the resizes: %s" % size)
        time.sleep(0.2)
    # Past what Chromium paints in CSS pixels (pixels divided by scale):
    # refused, where 8192x8192 at scale 0.25 ended Chromium's GPU process
    # and with it every view; zoomed out, a page is held to it.
    refusals = []
    game.send(type="createView", viewId=3, width=8192, height=8192, scale=0.25, transparent=False,
              url="app://game/second.html")
    refusals.append(game.event("log", limit=30, level="error")["message"])
    game.event("viewClosed", 3, limit=30)
    game.send(type="resize", viewId=1, width=8192, height=8192, scale=0.25)
    refusals.append(game.event("log", 1, limit=30, level="error")["message"])
    for message in refusals:
        if "refused" not in message or "32768x32768 CSS pixels" not in message:
            fail("the refusal of 8192x8192 at scale 0.25: %s" % message)
    game.send(type="setZoom", viewId=1, zoomLevel=-8)
    until = time.time() + 60
    for request in itertools.count(100):
        height = host.evaluate(1, request, "innerHeight", limit=60).get("json")
        if height == "16383":
            break
        if not host.alive() or time.time() > until:
            fail("the view zoomed out to 0.25 at 100x8192: innerHeight %s%s" %
                 (height, "" if host.alive() else ", the host ended"))
        time.sleep(0.2)
    print("ok: createView and resize at 100000x100000 held to 8192x8192, 8192x8192 at scale 0.25 refused (%s), "
          "a page zoomed out held to 16383 CSS pixels, and the host goes on" % refusals[0])

    # Views of more than 8192 CSS pixels a side (below a scale of 1) paint:
    # on the code before, Chromium made their frames at their CSS size, past
    # what the host decodes, and they never painted.
    for view, (width, height, scale, transparent) in enumerate([(2049, 2049, 0.25, False), (2049, 2049, 0.25, True),
                                                                (3000, 3000, 0.25, False)], 10):
        what = "%dx%d at scale %g%s" % (width, height, scale, " (transparent)" if transparent else "")
        started = time.time()
        game.send(type="createView", viewId=view, width=width, height=height, scale=scale, transparent=transparent,
                  url="app://game/second.html")
        told = game.event("surface", view, limit=60)
        surface = base.Surface(told["path"], width, height)
        while not base.near(surface.pixel(width // 2, height // 2), (0, 255, 0)):
            if time.time() - started > 60:
                fail("%s: the page is not painted after 60 s (%s)" % (what, surface.pixel(width // 2, height // 2)))
            game._pump(time.time() + 0.1)
        surface.close()
        ended = [e for e in game.events if e.get("viewId") == view and e.get("type") in ("log", "renderProcessGone")]
        if ended:
            fail("%s: %s" % (what, ended))
        print("ok: %s (%d CSS pixels a side) painted in %.1f s" % (what, round(width / scale), time.time() - started))
        game.send(type="destroyView", viewId=view)
        game.event("viewClosed", view, limit=10)

    # A page that only paints, however large, is not taken for a flood: on
    # the code before, a transparent 4096x4096 view of noise was ended in 4
    # of 6 runs on a loaded machine (each of its frames is 85 MB of text).
    game.send(type="createView", viewId=4, width=NOISE_SIDE, height=NOISE_SIDE, transparent=True,
              url="app://game/noise.html")
    game.event("bridgeReady", 4, limit=60, url="app://game/noise.html")
    started = time.time()
    for request in itertools.count(200):
        if time.time() - started > NOISE_SECONDS:
            break
        host.evaluate(1, request, "1", limit=60)
        ended = [e for e in game.events if e.get("viewId") == 4 and
                 (e.get("type") == "renderProcessGone" or (e.get("type") == "log" and e.get("level") != "info" and
                                                           not dropped_frame(e)))]
        if ended:
            fail("the page that only paints, after %.1f s: %s" % (time.time() - started, ended))
        time.sleep(0.5)
    painted = host.evaluate(4, 1, "painted", limit=60)
    if painted.get("ok") is not True:
        fail("the page that only paints: %s" % painted)
    print("ok: a transparent %dx%d page of noise painted %s times in %d s and was not ended" %
          (NOISE_SIDE, NOISE_SIDE, painted["json"], NOISE_SECONDS))
    # Its frames are too large for the link (85 MB as text): they are lost,
    # but the screencast goes on. On the code before, it sent no frame again
    # once one was lost, whatever the page drew next.
    dropped = [e for e in game.events if e.get("viewId") == 4 and dropped_frame(e)]
    host.evaluate(4, 2, "noise = false", limit=60)
    surface = None
    until = time.time() + 30
    while True:
        surfaces = [e for e in game.events if e.get("type") == "surface" and e.get("viewId") == 4]
        if surfaces:
            surface = base.Surface(surfaces[-1]["path"], NOISE_SIDE, NOISE_SIDE)
            first = surface.published()
            while time.time() < until and surface.published() < first + 5:
                game._pump(time.time() + 0.1)
            break
        if time.time() > until:
            fail("no surface of the noise page within 30 s of its plain colours")
        game._pump(time.time() + 0.2)
    frames = surface.published() - first
    colour = surface.pixel(100, 100)
    surface.close()
    if frames < 5 or not (base.near(colour, (255, 0, 0)) or base.near(colour, (0, 255, 0))):
        fail("after the noise, %d frames of plain colours came (the last %s)" % (frames, colour))
    if not dropped:
        fail("the frames of noise too large for the link were not told")
    print("ok: frames too large for the link were dropped (%s), and then %d frames of plain colours came" %
          (dropped[0]["message"], frames))


def dropped_frame(event):
    return event.get("type") == "log" and event.get("level") == "warning" and \
        event.get("message", "").startswith("Dropped a frame")


def check_files(host, count):
    host.view(1, "files.html")
    warm = host.evaluate(1, 1, "fetchAndAbort(64)", limit=60)
    if warm.get("json") != "64":
        fail("fetches: %s" % warm)
    time.sleep(0.5)
    threads, mappings = host.status("Threads"), host.mappings()
    started = time.time()
    result = host.evaluate(1, 2, "fetchAndAbort(%d)" % count, limit=max(120, count // 40))
    took = time.time() - started
    if result.get("json") != str(count):
        fail("fetches: %s" % result)
    until = time.time() + 10
    while time.time() < until and (host.status("Threads") > threads or host.mappings() > mappings + 64):
        time.sleep(0.2)
    after_threads, after_mappings = host.status("Threads"), host.mappings()
    if after_threads > threads or after_mappings > mappings + 64:
        fail("after %d aborted fetches of a %d MiB file: threads %d -> %d, mappings %d -> %d" %
             (count, BIG5 >> 20, threads, after_threads, mappings, after_mappings))
    print("ok: %d aborted fetches of a 5 MiB file in %.1f s: threads %d -> %d, mappings %d -> %d" %
          (count, took, threads, after_threads, mappings, after_mappings))


def read_for(game, seconds, keep):
    """Reads frames for a while, keeping only the events `keep` accepts;
    answers the number of frames and bytes read."""
    frames = size = 0
    until = time.time() + seconds
    game.sock.settimeout(0.1)
    while time.time() < until:
        at = 0
        while len(game.buffer) - at >= 4:
            length = struct.unpack_from("<I", game.buffer, at)[0]
            if len(game.buffer) - at < 4 + length:
                break
            event = json.loads(game.buffer[at + 4:at + 4 + length])
            at += 4 + length
            frames += 1
            size += 4 + length
            if keep(event):
                game.events.append(event)
        game.buffer = game.buffer[at:]
        try:
            chunk = game.sock.recv(1 << 20)
        except socket.timeout:
            continue
        if not chunk:
            break
        game.buffer += chunk
    return frames, size


def not_flood(event):
    return not (event.get("type") == "message" and event.get("data", "").startswith("m"))


def check_flood(host):
    game = host.game
    host.view(1, "flood.html")
    read_for(game, 2, not_flood)
    before = host.status("VmRSS")
    # The game stops reading for 7 s (within the link's write deadline); the page goes on.
    peak = before
    for _ in range(35):
        time.sleep(0.2)
        peak = max(peak, host.status("VmRSS"))
    game.send(type="evaluateJavaScript", viewId=1, requestId=9, code="'answered'")
    started = time.time()
    frames, size = 0, 0
    while not any(e.get("requestId") == 9 for e in game.events) and time.time() - started < 30:
        f, s = read_for(game, 0.2, lambda e: not_flood(e))
        frames, size = frames + f, size + s
    took = time.time() - started
    answer = [e for e in game.events if e.get("requestId") == 9]
    if not answer or answer[0].get("json") != '"answered"':
        fail("no answer within 30 s of reading again (%d frames, %d bytes read)" % (frames, size))
    # Ahead of the backlog: behind what the sockets' buffers hold at most.
    if size > 24 << 20:
        fail("the answer came %.1f s and %d MiB after the game read again" % (took, size >> 20))
    if peak - before > 40 << 10:
        fail("the host grew from %d to %d KiB while the game did not read" % (before, peak))
    game.send(type="postMessage", viewId=1, data="stop")
    until = time.time() + 30
    while not any(e.get("data") == "stopped" for e in game.events) and time.time() < until:
        read_for(game, 0.5, not_flood)
    read_for(game, 2, not_flood)
    reports = [e for e in game.events if e.get("type") == "log" and e.get("viewId") == 1 and
               e.get("level") == "warning" and e.get("message", "").startswith("Dropped ")]
    if not reports:
        fail("no report of the dropped messages")
    time.sleep(1)
    drained = host.status("VmRSS")
    if drained - before > 48 << 10:
        fail("the host kept %d KiB more once the backlog had drained (%d -> %d)" %
             (drained - before, before, drained))
    print("ok: while the game did not read for 7 s the host grew by %d KiB; the answer came %.2f s (%d KiB) "
          "after it read again; %s; %d KiB more once drained" %
          (peak - before, took, size >> 10, reports[0]["message"], drained - before))

    # A game that stops reading and asks for the end: the host ends.
    game.send(type="postMessage", viewId=1, data="start")
    time.sleep(3)
    game.send(type="shutdown")
    took = ends_within(host, 10, "a shutdown from a game that does not read")
    print("ok: a shutdown from a game that does not read ends the host in %.1f s" % took)


def check_deadlink(host):
    host.view(1, "flood.html")
    # The socket buffers fill first (a sanitized build takes seconds), then
    # the write deadline runs out, then the shutdown takes its time.
    took = ends_within(host, 40, "the game stopped reading")
    print("ok: a game that stopped reading lost the link; the host ended after %.1f s" % took)


def check_surrogate(host):
    game = host.game
    host.view(1, "surrogate.html")
    game.event("message", 1, data="after")
    message = game.event("message", 1, limit=1, data="m\ufffdn")
    game.event("titleChanged", 1, limit=5, title="a\ufffdb")
    game.event("console", 1, limit=5, message="c\ufffdd")
    result = host.evaluate(1, 1, "document.title", limit=10)
    if result.get("ok") is not True or json.loads(result.get("json", "null")) != "a\ufffdb":
        fail("document.title: %s" % result)
    result = host.evaluate(1, 2, "['x\\udbff', {'\\udfff': 1}]", limit=10)
    if result.get("ok") is not True or json.loads(result.get("json", "null")) != ["x\ufffd", {"\ufffd": 1}]:
        fail("a value holding lone surrogates: %s" % result)
    print("ok: lone surrogates come as U+FFFD in %s, a title, a console line and values" % message["type"])


def check_webrtc(host):
    host.view(1, "rtc.html")
    told = host.game.wait("the page's ICE candidates", lambda e: e.get("type") == "message" and
                          e.get("data", "").startswith("candidates:"), limit=15)
    candidates = json.loads(told["data"][len("candidates:"):])
    if candidates:
        fail("a page gathered ICE candidates: %s" % candidates)
    print("ok: with --qrl-loopback-only=1 a page gathers no ICE candidate")


def check_hang(host):
    game = host.game
    host.view(1, "hang.html")
    game.event("loadFinished", 1, url="app://game/hang.html")
    time.sleep(1)
    started = time.time()
    game.send(type="loadUrl", viewId=1, url="app://game/second.html")
    gone = game.event("renderProcessGone", 1, limit=30)
    ended = time.time() - started
    game.event("log", 1, limit=1, level="warning")
    game.event("loadFinished", 1, limit=15, url="app://game/second.html")
    if host.evaluate(1, 1, "document.title").get("json") != '"Second"':
        fail("the view after its page was ended")
    print("ok: a page in an endless loop was ended after %.1f s (%s) and loadUrl carried out" %
          (ended, gone["reason"]))


def renderers_memory(host):
    """The resident memory of each of Chromium's renderers, by pid."""
    found = {}
    for pid, _, role in base.processes_using(host.profile):
        if role == "renderer":
            try:
                with open("/proc/%d/statm" % pid) as f:
                    found[pid] = int(f.read().split()[1]) * os.sysconf("SC_PAGESIZE")
            except OSError:
                pass
    return found


def check_memory(host):
    # On the code before, nothing acted on a renderer's memory: the page
    # held its 2.5 GiB until the check gave up.
    game = host.game
    host.view(1, "hog.html")
    game.send(type="createView", viewId=2, width=200, height=100, transparent=False, url="")
    game.event("viewCreated", 2, limit=30)
    game.send(type="loadHtml", viewId=2, html=ECHO)
    # The bridge of the document loaded (the view's second navigation), not
    # that of its first blank one, which may be told after loadHtml was sent:
    # an evaluation sent into that one is rightly answered that its page went
    # away.
    game.event("bridgeReady", 2, limit=30, navigation=2)
    game.send(type="postMessage", viewId=1, data="grow")
    started = time.time()
    peak, asked = 0, 0
    while not any(e.get("type") == "renderProcessGone" for e in game.events):
        peak = max([peak] + list(renderers_memory(host).values()))
        if time.time() - started > 30:
            held = any(e.get("type") == "message" and e.get("data") == "held" for e in game.events)
            fail("the page's renderer was not ended within 30 s (%s; the largest renderer held %d MiB)" %
                 ("it held all its %d arrays" % HOG_ARRAYS if held else "still growing", peak >> 20))
        # The view beside it is asked something all along, one evaluation at a time.
        if asked == 0 or any(e.get("type") == "evaluateResult" and e.get("requestId") == asked for e in game.events):
            asked += 1
            game.send(type="evaluateJavaScript", viewId=2, requestId=asked, code="6 * 7")
        game._pump(time.time() + 0.05)
    gone = game.event("renderProcessGone", limit=1)
    took = time.time() - started
    if gone.get("viewId") != 1 or gone.get("reason") != "outOfMemory":
        fail("the end of the page's renderer: %s" % gone)
    warning = game.event("log", 1, limit=5, level="warning")
    if "grew past its bound" not in warning.get("message", ""):
        fail("the warning of the page's end: %s" % warning)
    result = host.evaluate(2, 100000, "6 * 7")
    if result.get("json") != "42":
        fail("the view beside it after the end: %s" % result)
    answered = [e for e in game.events if e.get("type") == "evaluateResult" and e.get("viewId") == 2]
    wrong = [e for e in game.events if e.get("viewId") == 2 and
             (e.get("type") == "renderProcessGone" or
              (e.get("type") == "evaluateResult" and e.get("json") != "42"))]
    if wrong:
        fail("the view beside it: %s" % wrong[:5])
    game.send(type="loadUrl", viewId=1, url="app://game/second.html")
    game.event("bridgeReady", 1, limit=30, url="app://game/second.html")
    print("ok: a page filling typed arrays was ended after %.1f s (%s: %s), its renderer at most %d MiB; "
          "the view beside it answered %d evaluations meanwhile and after" %
          (took, gone["reason"], warning["message"], peak >> 20, len(answered)))


def check_unload(host):
    # On the code before, each held its view up for good: no document, no
    # event, and evaluations answered "no script context".
    game = host.game
    for view, (kind, command, page) in enumerate([("pagehide", "loadUrl", "second.html"),
                                                  ("beforeunload", "loadUrl", "second.html"),
                                                  ("visibilitychange", "reload", "spin.html#visibilitychange")], 1):
        host.view(view, "spin.html#" + kind)
        game.event("loadFinished", view, url="app://game/spin.html#" + kind)
        started = time.time()
        if command == "reload":
            game.send(type="reload", viewId=view)
        else:
            game.send(type="loadUrl", viewId=view, url="app://game/" + page)
        gone = game.event("renderProcessGone", view, limit=30)
        ended = time.time() - started
        warning = game.event("log", view, limit=1, level="warning")
        if "answered nothing for 10 s" not in warning.get("message", ""):
            fail("%s: the warning %s" % (kind, warning))
        game.event("bridgeReady", view, limit=30, url="app://game/" + page)
        result = host.evaluate(view, 1, "document.title")
        if result.get("json") != ('"Second"' if page == "second.html" else '"spin"'):
            fail("%s: the view after its page was ended answered %s" % (kind, result))
        failed = [e for e in game.events if e.get("viewId") == view and e.get("type") == "loadFailed"]
        if failed:
            fail("%s: the %s carried out again was told as failed: %s" % (kind, command, failed))
        print("ok: a page spinning in %s was ended %.1f s after the %s (%s), and %s came" %
              (kind, ended, command, gone["reason"], page))
        game.send(type="destroyView", viewId=view)
        game.event("viewClosed", view, limit=10)


def run_each(program, cases, host_type, check, prefix, may_end=()):
    """Runs each case on a host of its own: check(case, host, work). A case
    not in `may_end` must leave its host running."""
    for case in cases:
        work = tempfile.mkdtemp(prefix=prefix)
        host = None
        try:
            host = host_type(program, work)
            check(case, host, work)
            if case not in may_end and not host.alive():
                fail("the host ended during the %s case" % case)
            host.end()
        finally:
            if host and host.alive():
                host.process.kill()
                host.process.wait()
            if host:
                with open(os.path.join(work, "host.log"), "rb") as f:
                    text = f.read().decode(errors="replace")
                errors = [line for line in text.splitlines() if line.startswith(("QuorlinHost:", "terminate"))]
                if errors:
                    print("\n".join(errors))
            shutil.rmtree(work, ignore_errors=True)


def main():
    program = sys.argv[1]
    if not os.access("/usr/bin/chromium", os.X_OK):
        print("skipped: chromium is not installed")
        sys.exit(base.SKIPPED)
    files = 1000
    cases = []
    for arg in sys.argv[2:]:
        if arg.startswith("files="):
            files = int(arg[6:])
            arg = "files"
        if arg not in CASES:
            fail("no case %s (cases: %s)" % (arg, " ".join(CASES)))
        cases.append(arg)

    def check(case, host, work):
        if case == "files":
            check_files(host, files)
        else:
            globals()["check_" + case](host)
    run_each(program, cases or CASES, Host, check, "quorlin-hostile-", may_end=("flood", "deadlink"))


if __name__ == "__main__":
    main()
