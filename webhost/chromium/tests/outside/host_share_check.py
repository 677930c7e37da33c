#!/usr/bin/python3
"""Outside check of QuorlinHost: a view's share of Chromium's processes,
each case on a host of its own (the real program on headless Chromium,
driven by the fake game of host_check.py over loopback):

  frames  three cross-origin frames that fill typed arrays pass the bound of
          what one view's renderers hold together: the page is ended as out
          of memory, and a view beside it answers
  many    a page of more cross-origin frames than a view may have in renderers
          of their own is ended
  spin    a page that spins with no command of the game's waiting is ended
          and told, and takes a load after
  shader  a page of another site whose WebGL draws hold Chromium's GPU
          process busy and answer nothing is ended with no command waiting,
          and the view beside it, whose frames stopped meanwhile, paints again
  own     the game's own WebGL page, which waits for the GPU process as well
          while a page of another site holds it with slow draws, is never
          ended; the slow page is
  gap1, gap3, gapdraw  a view whose colour changes every 100 ms goes no
          more than 3 s without a frame, once the first is ended, beside 1 or
          3 pages of other sites whose draws of 20,000 iterations a pixel are
          each read back, or 2 whose draws are not
  textures  a page whose WebGL textures take Chromium's GPU process past its
          bound is ended as out of memory, and the GPU process gives them
          back

usage: host_share_check.py QUORLINHOST [CASE ...]   (all cases by default)
Exits with 77 (skipped) when chromium is not installed.
"""

import functools
import http.server
import os
import sys
import threading
import time

sys.dont_write_bytecode = True  # nothing of ours goes into the source folder
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host_check as base  # noqa: E402  (the fake game and its helpers)
import host_hostile_check as hostile  # noqa: E402  (its host, its runs, its pages)

fail = base.fail

# A page of frames of other origins, each in a renderer of its own: the page
# and each frame from a loopback port of its own that asks for a process of
# its origin (Origin-Agent-Cluster: Chromium keeps the ports of one address
# in one renderer otherwise, and the served names of the game's folder,
# which are all of one site, may not reach loopback), the frames with the
# page given.
FRAMES = """<!doctype html><title>frames</title><script>
function frames(ports, page) {
  for (const port of ports)
    document.body.appendChild(Object.assign(document.createElement("iframe"),
        { src: "http://127.0.0.1:" + port + "/" + page }));
}
</script><body></body>"""
# A frame that fills 64 MiB typed arrays up to FILL_ARRAYS of them and holds them.
FILL_ARRAYS = 18
FILL = """<!doctype html><script>
const held = [];
function grow() {
  if (held.length >= %d) return;
  const bytes = new Uint8Array(64 << 20);
  bytes.fill(held.length + 1);
  held.push(bytes);
  setTimeout(grow, 50);
}
grow();
</script>""" % FILL_ARRAYS
SMALL = """<!doctype html><p>frame</p>"""
HEAVY_FRAMES = 3
GPU_BOUND = 4 << 30  # what Chromium's GPU process may hold
MANY_FRAMES = 40

# A page that spins once loaded, with nothing asked of it.
SPIN = """<!doctype html><title>spin</title><script>
addEventListener("load", () => setTimeout(() => { for (;;) {} }, 300));
</script>"""

# The pages' WebGL program of the two shaders given, in use, with a
# triangle that covers the canvas as its vertices' `p`.
TRIANGLE = """function triangle(gl, vertex, fragment) {
  const program = gl.createProgram();
  for (const [type, text] of [[gl.VERTEX_SHADER, vertex], [gl.FRAGMENT_SHADER, fragment]]) {
    const s = gl.createShader(type); gl.shaderSource(s, text); gl.compileShader(s); gl.attachShader(program, s);
  }
  gl.linkProgram(program);
  gl.useProgram(program);
  gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
  gl.enableVertexAttribArray(0);
  gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
  return program;
}"""
# A page whose fragment shader loops long for every pixel: it makes its draws
# slower until one takes 1.5 s, then draws and reads a pixel back
# (which waits for the draw) without end, once told to ("slow"; or, with
# "long", as below).
LONG_DRAW = 6000
FIXED_ITERATIONS = 20000
SHADER = """<!doctype html><title>shader</title><canvas id="c" width="256" height="256"></canvas><script>
const gl = document.getElementById("c").getContext("webgl2");
""" + TRIANGLE + """
const program = triangle(gl, `#version 300 es
in vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }`, `#version 300 es
precision highp float; uniform int n; out vec4 o;
void main() {
  float v = gl_FragCoord.x;
  for (int i = 0; i < n; i++) v = fract(sin(v + float(i)) * 43758.5453);
  o = vec4(v, v, v, 1.0);
}`);
const pixel = new Uint8Array(4);
function draw(n) {
  gl.uniform1i(gl.getUniformLocation(program, "n"), n);
  gl.drawArrays(gl.TRIANGLES, 0, 3);
  gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
}
function slow() {
  let n = 64;
  for (;;) {
    const started = performance.now();
    draw(n);
    if (performance.now() - started > 1500 || n > (1 << 24)) break;
    n *= 2;
  }
  for (;;) draw(n);
}
// Slower and slower draws, each after a yield, until one takes LONG_DRAW
// ms, then draws as long without end: each holds the GPU process for
// longer than the watch waits for a page, and every page that waits for it.
function long(n) {
  const started = performance.now();
  draw(n);
  if (performance.now() - started < %d) return setTimeout(() => long(n * 2), 0);
  for (;;) draw(n);
}
// Draws of FIXED_ITERATIONS a pixel without end, each read back or not.
function fixed(read) {
  gl.uniform1i(gl.getUniformLocation(program, "n"), %d);
  for (;;) {
    gl.drawArrays(gl.TRIANGLES, 0, 3);
    if (read) gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
    else gl.flush();
  }
}
quorlin.addEventListener("message", (e) => {
  if (e.data === "slow") setTimeout(slow, 0);
  if (e.data === "long") setTimeout(() => long(64), 0);
  if (e.data === "read" || e.data === "draw") setTimeout(() => fixed(e.data === "read"), 0);
});
</script>""" % (LONG_DRAW, FIXED_ITERATIONS)
# A page of the game's that takes its view to the address after its '#'
# (a document no command of the game's loaded).
AWAY = """<!doctype html><title>away</title><script>location.replace(location.hash.slice(1));</script>"""
# A page of WebGL that holds 8 textures of 1024x1024 and at every animation
# frame fills one of them anew and draws it.
SIDE_TEXTURES = 8
DRAW_TEXTURES = """<!doctype html><title>textures</title><body style="margin:0">
<canvas id="c" width="200" height="100" style="display:block"></canvas><script>
const gl = document.getElementById("c").getContext("webgl");
""" + TRIANGLE + """
triangle(gl, "attribute vec2 p; varying vec2 t; void main() { t = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }",
         "precision mediump float; uniform sampler2D s; varying vec2 t; void main() { gl_FragColor = texture2D(s, t); }");
const side = 1024, bytes = new Uint8Array(side * side * 4);
const textures = [];
for (let i = 0; i < %d; i++) {
  textures.push(gl.createTexture());
  gl.bindTexture(gl.TEXTURE_2D, textures[i]);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, side, side, 0, gl.RGBA, gl.UNSIGNED_BYTE, bytes);
}
let drawn = 0;
function draw() {
  const i = drawn++ %% textures.length;
  bytes.fill(drawn %% 256);
  gl.bindTexture(gl.TEXTURE_2D, textures[i]);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, side, side, 0, gl.RGBA, gl.UNSIGNED_BYTE, bytes);
  gl.drawArrays(gl.TRIANGLES, 0, 3);
  requestAnimationFrame(draw);
}
requestAnimationFrame(draw);
</script></body>""" % SIDE_TEXTURES
# A page whose colour changes every 100 ms.
COLOUR = """<!doctype html><title>colour</title><body style="margin:0;background:#f00"><script>
let turns = 0;
setInterval(() => { document.body.style.background = turns++ % 2 ? "#f00" : "#0f0"; }, 100);
</script></body>"""
# A page that draws a new colour with WebGL at every animation frame (its
# frames wait for the GPU process, as every WebGL page's do).
PAINT = """<!doctype html><title>paint</title><body style="margin:0">
<canvas id="c" width="200" height="100" style="display:block"></canvas><script>
const gl = document.getElementById("c").getContext("webgl");
let painted = 0;
function paint() {
  const red = painted++ % 2;
  gl.clearColor(red, 1 - red, 0, 1);
  gl.clear(gl.COLOR_BUFFER_BIT);
  requestAnimationFrame(paint);
}
requestAnimationFrame(paint);
</script></body>"""

# A page of WebGL in a small canvas that, once told to, makes 4096x4096
# textures one after another (64 MiB each, held in Chromium's GPU process)
# up to TEXTURES of them.
TEXTURES = 80
TEXTURE = """<!doctype html><title>textures</title><canvas id="c" width="256" height="256"></canvas><script>
const gl = document.getElementById("c").getContext("webgl");
const side = 4096, bytes = new Uint8Array(side * side * 4);
const held = [];
function grow() {
  if (held.length >= %d) return quorlin.postMessage("held");
  bytes.fill(held.length + 1);
  const texture = gl.createTexture();
  gl.bindTexture(gl.TEXTURE_2D, texture);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, side, side, 0, gl.RGBA, gl.UNSIGNED_BYTE, bytes);
  gl.finish();
  held.push(texture);
  setTimeout(grow, 100);
}
quorlin.addEventListener("message", (e) => { if (e.data === "grow") grow(); });
</script>""" % TEXTURES

# The gap cases: how many slow pages of other sites, and whether they read each draw back.
GAPS = {"gap1": (1, True), "gap3": (3, True), "gapdraw": (2, False)}
GAP_LIMIT = 3.0  # seconds without a frame of the animated view once a slow page was ended
GAP_SECONDS = 30  # watched from the slow pages' start, and
GAP_AFTER = 20  # at least this long after the first one's end
CASES = ["frames", "many", "spin", "shader", "own"] + list(GAPS) + ["textures"]


class Host(hostile.Host):
    """The hostile check's host, with the pages of these cases as well."""

    def __init__(self, program, work):
        super().__init__(program, work)
        pages = {"frames.html": FRAMES, "fill.html": FILL, "small.html": SMALL, "share_spin.html": SPIN,
                 "shader.html": SHADER, "paint.html": PAINT, "away.html": AWAY,
                 "draw_textures.html": DRAW_TEXTURES, "colour.html": COLOUR,
                 "textures.html": TEXTURE}
        for name, text in pages.items():
            with open(os.path.join(self.www, name), "w") as f:
                f.write(text)

    def origins(self, count):
        """Serves the pages' folder on `count` loopback ports; returns them."""
        handler = functools.partial(Own, directory=self.www)
        ports = []
        for _ in range(count):
            server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
            ports.append(server.server_address[1])
            threading.Thread(target=server.serve_forever, daemon=True).start()
        return ports


class Own(http.server.SimpleHTTPRequestHandler):
    """Pages that ask for a process of their own origin."""

    def end_headers(self):
        self.send_header("Origin-Agent-Cluster", "?1")
        super().end_headers()

    def log_message(self, *args):
        pass


def renderers(host):
    """The resident memory of each of Chromium's renderers, by pid (the
    pages that only this process maps counted apart: (resident, own))."""
    found = {}
    for pid, _, role in base.processes_using(host.profile):
        if role == "renderer":
            try:
                with open("/proc/%d/statm" % pid) as f:
                    fields = [int(x) * os.sysconf("SC_PAGESIZE") for x in f.read().split()]
                found[pid] = (fields[1], fields[1] - fields[2])
            except OSError:
                pass
    return found


def ended(host, view, limit, reason, words, watch=None):
    """Waits for the view's page to be ended (calling `watch` meanwhile) and
    checks what it was told: (seconds, the warning)."""
    game = host.game
    started = time.time()
    while not any(e.get("type") == "renderProcessGone" and e.get("viewId") == view for e in game.events):
        if time.time() - started > limit:
            fail("view %d's page was not ended within %d s" % (view, limit))
        if watch:
            watch()
        game._pump(time.time() + 0.05)
    took = time.time() - started
    gone = game.event("renderProcessGone", view, limit=1)
    warning = game.event("log", view, limit=5, level="warning")
    if gone.get("reason") != reason or words not in warning.get("message", ""):
        fail("the end of view %d's page: %s after %s" % (view, gone, warning))
    return took, warning["message"]


def beside(host):
    """A second view, answering."""
    host.view(2, "second.html")
    if host.evaluate(2, 1, "6 * 7").get("json") != "42":
        fail("the view beside")


def after(host, view):
    """The view takes a load after its page was ended, and no other view's was."""
    game = host.game
    game.send(type="loadUrl", viewId=view, url="app://game/second.html")
    game.event("bridgeReady", view, limit=30, url="app://game/second.html")
    others = [e for e in game.events if e.get("type") == "renderProcessGone" and e.get("viewId") != view]
    if others:
        fail("other views' pages were ended: %s" % others)


def frames_view(host, frames, page):
    """View 1 on a page of `frames` frames of their own origins, each on `page`."""
    game = host.game
    ports = host.origins(frames + 1)
    game.send(type="createView", viewId=1, width=200, height=100, transparent=False,
              url="http://127.0.0.1:%d/frames.html" % ports[0])
    game.event("loadFinished", 1, limit=30)
    host.evaluate(1, 1, "frames(%s, '%s')" % (ports[1:], page))


def check_frames(host):
    # On the code before, nothing acted on a view's frames together: the
    # three frames held their 3.4 GiB until the check gave up.
    beside(host)
    peak = [0, 0]

    def watch():
        held = renderers(host).values()
        peak[0] = max(peak[0], sum(r for r, _ in held))
        peak[1] = max(peak[1], sum(o for _, o in held))
    frames_view(host, HEAVY_FRAMES, "fill.html")
    took, warning = ended(host, 1, 60, "outOfMemory", "together", watch)
    if host.evaluate(2, 2, "6 * 7").get("json") != "42":
        fail("the view beside after the end")
    after(host, 1)
    print("ok: %d cross-origin frames filling typed arrays were ended after %.1f s (%s), Chromium's renderers at most "
          "%d MiB (%d MiB of their own pages); the view beside answered" %
          (HEAVY_FRAMES, took, warning, peak[0] >> 20, peak[1] >> 20))


def check_many(host):
    # On the code before, each frame had a renderer of its own and nothing was told.
    beside(host)
    most = [0]

    def watch():
        most[0] = max(most[0], len(renderers(host)))
    frames_view(host, MANY_FRAMES, "small.html")
    took, warning = ended(host, 1, 60, "killed", "frames in renderers of their own", watch)
    after(host, 1)
    print("ok: a page of %d cross-origin frames was ended after %.1f s (%s), with at most %d renderers" %
          (MANY_FRAMES, took, warning, most[0]))


def check_spin(host):
    # On the code before, the page was ended only 10 s after the game's next
    # loadUrl, and nothing was told until then.
    beside(host)
    host.view(1, "share_spin.html")
    took, warning = ended(host, 1, 40, "killed", "does not yield")
    after(host, 1)
    print("ok: a page spinning with no command waiting was ended and told after %.1f s (%s)" % (took, warning))


def view_surface(host, view):
    """The frame surface of a view of 200x100 pixels, once told."""
    game = host.game
    surface = None
    while surface is None:
        surface = next((e for e in game.events if e.get("type") == "surface" and e.get("viewId") == view), None)
        if surface is None:
            game._pump(time.time() + 0.2)
    return base.Surface(surface["path"], 200, 100)


def check_shader(host):
    # On the code before, the slow page answered nothing and was never
    # ended or told with no command waiting, and the view beside it had no
    # frame for seconds at a time.
    game = host.game
    host.view(2, "paint.html")
    surface = view_surface(host, 2)
    slow_page(host, 1)
    # The longest the view beside went without a frame meanwhile (told, not checked).
    seen = {"frames": surface.published(), "at": time.time(), "gap": 0.0}

    def watch():
        now = time.time()
        if surface.published() != seen["frames"]:
            seen.update(frames=surface.published(), at=now)
        seen["gap"] = max(seen["gap"], now - seen["at"])
    took, warning = ended(host, 1, 40, "killed", "does not yield", watch)
    # The view beside paints again once the slow page is ended.
    first = surface.published()
    until = time.time() + 30
    while surface.published() < first + 10 and time.time() < until:
        game._pump(time.time() + 0.1)
    frames = surface.published() - first
    surface.close()
    if frames < 10:
        fail("the view beside the slow page had %d frames in the 30 s after its end" % frames)
    after(host, 1)
    print("ok: a page of slow WebGL draws was ended after %.1f s with no command waiting (%s); the view beside, "
          "which went %.1f s without a frame meanwhile, painted %d frames after" % (took, warning, seen["gap"], frames))


def slow_page(host, view, how="slow"):
    """The view on the slow shader page of another site (one the game's
    commands never loaded), drawing as `how` says (None: not yet)."""
    game = host.game
    url = "http://127.0.0.1:%d/shader.html" % host.origins(1)[0]
    game.send(type="createView", viewId=view, width=256, height=256, transparent=False, url="app://game/away.html#" + url)
    game.event("bridgeReady", view, limit=30, url=url)
    if how:
        game.send(type="postMessage", viewId=view, data=how)


def check_own(host):
    # On the code before, every page that waited for the GPU process was
    # charged its time: the game's page was ended first, and the slow page
    # after it.
    game = host.game
    game.send(type="createView", viewId=20, width=200, height=100, transparent=False,
              url="http://127.0.0.1:%d/draw_textures.html" % host.origins(1)[0])
    game.event("bridgeReady", 20, limit=30)
    slow_page(host, 2, "long")

    def watch():
        gone = next((e for e in game.events if e.get("type") == "renderProcessGone" and e.get("viewId") == 20), None)
        if gone:
            fail("the game's own page was ended beside the slow page: %s after %s" %
                 (gone, [e for e in game.events if e.get("type") == "log" and e.get("viewId") == 20]))
    took, warning = ended(host, 2, 60, "killed", "does not yield", watch)
    # Nor after, while the GPU process may still draw for the slow page.
    until = time.time() + 10
    while time.time() < until:
        watch()
        game._pump(time.time() + 0.1)
    if host.evaluate(20, 1, "6 * 7", limit=30).get("json") != "42":
        fail("the game's own page after the slow page's end")
    print("ok: beside the game's own page of %d textures, a page of another site with slow WebGL draws was ended "
          "after %.1f s (%s), and the game's page was not" % (SIDE_TEXTURES, took, warning))


def check_gap(host, slow, read):
    # On the code before, the draws the slow pages had handed the GPU
    # process ran on after their renderers were ended: beside 2 pages that
    # drew without reading back, the animated view had no frame for 25 s
    # and more after their end (on 2 busy cores, 3.7 s beside one that read
    # back, 7.2 s beside three).
    game = host.game
    host.view(1, "colour.html")
    surface = view_surface(host, 1)
    views = range(2, 2 + slow)
    for view in views:
        slow_page(host, view, None)
    for view in views:
        game.send(type="postMessage", viewId=view, data="read" if read else "draw")
    started = time.time()
    seen = {"frames": surface.published(), "at": started}
    # The longest without a frame before the first slow page's end (told: the
    # watch gives a page some seconds first) and after it (checked).
    before = after = 0.0
    ended_at = None
    while ended_at is None or time.time() - started < GAP_SECONDS or time.time() - ended_at < GAP_AFTER:
        game._pump(time.time() + 0.02)
        now = time.time()
        if ended_at is None:
            if any(e.get("type") == "renderProcessGone" and e.get("viewId") in views for e in game.events):
                ended_at = now
            elif now - started > 60:
                fail("no slow page was ended within 60 s")
        if surface.published() != seen["frames"] or ended_at == now:
            before = max(before, min(now, ended_at or now) - seen["at"])
            if ended_at is not None:
                after = max(after, now - max(seen["at"], ended_at))
            seen.update(frames=surface.published(), at=now)
    after = max(after, time.time() - max(seen["at"], ended_at))
    surface.close()
    ended = sorted(e["viewId"] for e in game.events if e.get("type") == "renderProcessGone")
    what = "%d slow pages (%s)" % (slow, "read back" if read else "not read back")
    if after > GAP_LIMIT:
        fail("after the first of %s was ended %.1f s in, the animated view had no frame for %.1f s (ended: %s)" %
             (what, ended_at - started, after, ended))
    if 1 in ended:
        fail("the animated view's page was ended")
    print("ok: beside %s, the first ended %.1f s in, the animated view went at most %.1f s without a frame before "
          "and %.1f s in the %.0f s after (pages ended: %s)" %
          (what, ended_at - started, before, after, time.time() - ended_at, ended))


def gpu_memory(host):
    """The resident memory of Chromium's GPU process (0: none)."""
    for pid, _, role in base.processes_using(host.profile):
        if role == "gpu-process":
            try:
                with open("/proc/%d/statm" % pid) as f:
                    return int(f.read().split()[1]) * os.sysconf("SC_PAGESIZE")
            except OSError:
                pass
    return 0


def check_textures(host):
    # On the code before, nothing watched the GPU process: it held the
    # page's 5.7 GiB of textures until the check gave up.
    game = host.game
    beside(host)
    host.view(1, "textures.html", width=256, height=256)
    game.send(type="postMessage", viewId=1, data="grow")
    peak = [0]

    def watch():
        peak[0] = max(peak[0], gpu_memory(host))
    took, warning = ended(host, 1, 90, "outOfMemory", "GPU process grew past its bound", watch)
    # Chromium gives the page's textures back as its renderer ends.
    until = time.time() + 30
    while gpu_memory(host) >= GPU_BOUND:
        if time.time() > until:
            fail("the GPU process still holds %d MiB 30 s after the page was ended" % (gpu_memory(host) >> 20))
        time.sleep(0.2)
    left = gpu_memory(host)
    if host.evaluate(2, 2, "6 * 7").get("json") != "42":
        fail("the view beside after the end")
    after(host, 1)
    print("ok: a page making WebGL textures was ended after %.1f s (%s), the GPU process at most %d MiB and then "
          "%d MiB; the view beside answered" % (took, warning, peak[0] >> 20, left >> 20))


def main():
    program = sys.argv[1]
    if not os.access("/usr/bin/chromium", os.X_OK):
        print("skipped: chromium is not installed")
        sys.exit(base.SKIPPED)
    cases = sys.argv[2:] or CASES
    for case in cases:
        if case not in CASES:
            fail("no case %s (cases: %s)" % (case, " ".join(CASES)))
    hostile.run_each(program, cases, Host,
                     lambda case, host, work: check_gap(host, *GAPS[case]) if case in GAPS else globals()["check_" + case](host),
                     "quorlin-share-")


if __name__ == "__main__":
    main()
