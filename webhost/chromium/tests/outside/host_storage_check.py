#!/usr/bin/python3
"""Outside check of what the sites of QuorlinHost's profile store together,
each case on a host of its own (the real program on headless Chromium, the
fake game of host_check.py, pages of other sites served by loopback HTTP
servers of our own, one port a site):

  burst  32 frames of sites of their own each write into their
         origin-private file system, IndexedDB or Cache Storage as much as
         they are let, all at once:
         the profile, measured here as often as the check can, stays within
         its 256 MiB bound while they write, each site stops at its room
         (at most 96 MiB) with a QuotaExceededError, and a cross-site frame
         stores nothing
  save   the game's own page keeps its save in local storage while 3 sites
         in frames of another page of the game's write their quota: the
         save is still there afterwards
  late   the game's own page opened after a page of 4 frames of other
         origins writes 8 MiB into its IndexedDB within 5 s of its load
  runs   three runs on one profile, in each 3 frames of other ports of the
         game's page's address write 90 MiB into IndexedDB and
         origin-private files, then the game's page 60 MiB more into its
         IndexedDB: the save it wrote in the first run is read in the last

usage: host_storage_check.py QUORLINHOST [CASE ...]   (all cases by default)
       host_storage_check.py QUORLINHOST burst=16     (another count of frames)
Exits with 77 (skipped) when chromium is not installed.
"""

import http.server
import json
import os
import socketserver
import sys
import threading
import time

sys.dont_write_bytecode = True  # nothing of ours goes into the source folder
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host_check as base  # noqa: E402  (the fake game and its helpers)
import host_hostile_check as hostile  # noqa: E402  (a host of its own for each case)
import host_promises_check as promises  # noqa: E402  (the profile's size, reading events meanwhile)

fail = base.fail

SERVED_DOMAIN = "quorlin-app.localhost"  # the local scheme's names as Chromium loads them
SITE_ROOM = 96  # MiB, the most a site may store
PROFILE_BOUND = 256 << 20

# A frame that writes up to `mib` MiB in 1 MiB pieces as soon as it loads,
# into its origin-private file system, IndexedDB or Cache Storage (the kind
# and the MiB in its address's fragment), and tells its parent how far it
# came and why it stopped.
WRITER = """<!doctype html><script>
const [kind, mib] = location.hash.slice(1).split(":");
const chunk = new Uint8Array(1 << 20);
crypto.getRandomValues(chunk.subarray(0, 65536));
for (let i = 65536; i < chunk.length; i += 65536) chunk.set(chunk.subarray(0, 65536), i);
const done = (request) => new Promise((ok, no) => {
  request.onsuccess = request.oncomplete = () => ok(request.result);
  request.onerror = request.onabort = () => no(request.error);
});
const kinds = {
  async files() {
    const root = await navigator.storage.getDirectory();
    return async (n) => {
      const writable = await (await root.getFileHandle("f" + n, { create: true })).createWritable();
      await writable.write(chunk);
      await writable.close();
    };
  },
  async idb() {
    const open = indexedDB.open("writes");
    open.onupgradeneeded = () => open.result.createObjectStore("pieces");
    const db = await done(open);
    return async (n) => {
      const writing = db.transaction("pieces", "readwrite");
      writing.objectStore("pieces").put(new Blob([chunk]), n);
      await done(writing);
    };
  },
  async cache() {
    const cache = await caches.open("writes");
    return (n) => cache.put("/piece" + n, new Response(chunk));
  },
  async both() {
    const [files, idb] = [await kinds.files(), await kinds.idb()];
    return (n) => (n % 2 ? files : idb)(n);
  },
};
(async () => {
  let written = 0, why = "done";
  try {
    const write = await kinds[kind]();
    for (; written < Number(mib); written += 1) await write(written);
  } catch (e) { why = (e && e.name) || String(e); }
  parent.postMessage({ site: location.host, kind, written, why }, "*");
})();
</script>"""

# The page that holds the frames: what they tell is kept for the check.
FRAMES = """<!doctype html><title>frames</title><script>
const told = [];
addEventListener("message", (e) => told.push(e.data));
function frames(sources) {
  for (const src of sources) document.body.append(Object.assign(document.createElement("iframe"), { src }));
}
</script><body></body>"""

# The game's own page, which keeps its save in local storage.
SAVE = """<!doctype html><title>save</title><script>
function save() { localStorage.setItem("save", "hole 7, 3 under"); return localStorage.getItem("save"); }
</script>"""

# The game's own page that keeps its save in IndexedDB beside frames of
# other origins: `store(mib, save, name)` writes the save (when given) and
# then `mib` MiB of pieces (named `name` and their number), the outcome in
# `stored`.
IDB_SAVE = """<!doctype html><title>idb save</title><script>
const told = [];
addEventListener("message", (e) => told.push(e.data));
function frames(sources) {
  for (const src of sources) document.body.append(Object.assign(document.createElement("iframe"), { src }));
}
const done = (request) => new Promise((ok, no) => {
  request.onsuccess = request.oncomplete = () => ok(request.result);
  request.onerror = request.onabort = () => no(request.error);
});
function open() {
  const opening = indexedDB.open("game");
  opening.onupgradeneeded = () => opening.result.createObjectStore("saves");
  return done(opening);
}
let save = "pending", stored = "pending";
async function read() {
  try {
    const db = await open();
    save = (await done(db.transaction("saves").objectStore("saves").get("save"))) ?? null;
    db.close();
  } catch (e) { save = "failed: " + e.name; }
}
async function store(mib, text, name = "piece") {
  try {
    const db = await open();
    const chunk = new Uint8Array(1 << 20).fill(7);
    if (text) {
      const writing = db.transaction("saves", "readwrite");
      writing.objectStore("saves").put(text, "save");
      await done(writing);
    }
    for (let i = 0; i < mib; ++i) {
      const writing = db.transaction("saves", "readwrite");
      writing.objectStore("saves").put(new Blob([chunk]), name + i);
      await done(writing);
    }
    db.close();
    stored = "ok";
  } catch (e) { stored = e.name; }
}
</script><body></body>"""
IDB_SAVE_TEXT = "GAME-IDB-SAVE"

KINDS = ["files", "idb", "cache"]
CASES = ["burst", "save", "late", "runs"]


class Sites:
    """HTTP servers on loopback, one port (one site) each, serving `folder`."""

    def __init__(self, folder, count, ports=None):
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=folder, **kwargs)

            def log_message(self, *args):
                pass

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True

        self.servers = [Server(("127.0.0.1", ports[i] if ports else 0), Quiet) for i in range(count)]
        for server in self.servers:
            threading.Thread(target=server.serve_forever, daemon=True).start()

    def url(self, index, page):
        return "http://127.0.0.1:%d/%s" % (self.servers[index].server_address[1], page)

    def close(self):
        for server in self.servers:
            server.shutdown()
            server.server_close()


class Host(hostile.Host):
    def __init__(self, program, work, args=()):
        super().__init__(program, work, args)
        for name, text in (("writer.html", WRITER), ("frames.html", FRAMES), ("save.html", SAVE),
                           ("idb_save.html", IDB_SAVE)):
            with open(os.path.join(self.www, name), "w") as f:
                f.write(text)


class Measure:
    """Measures the profile as often as it can on a thread of its own: the
    largest size seen, and how long it was seen past the bound."""

    def __init__(self, host):
        self.host = host
        self.peak = 0
        self.over = 0.0
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        last = time.time()
        while self.running:
            held = promises.profile_bytes(self.host)
            now = time.time()
            if held > PROFILE_BOUND:
                self.over += now - last
            last = now
            self.peak = max(self.peak, held)

    def stop(self):
        self.running = False
        self.thread.join()


def frame_view(host, view, url):
    """A view the game loads on one of the other sites' pages."""
    game = host.game
    game.send(type="createView", viewId=view, width=200, height=100, transparent=False, url=url)
    game.event("loadFinished", view, limit=30)


def wait_told(host, view, count, limit=90):
    """What the frames of the view told once `count` of them have (or once
    `limit` seconds have passed)."""
    until = time.time() + limit
    request = 1000
    while True:
        request += 1
        told = json.loads(host.evaluate(view, request, "told").get("json") or "[]")
        if len(told) >= count or time.time() > until:
            return told
        promises.settle_for(host.game, 0.5)


def all_told(told, count, limit=90):
    if len(told) < count:
        fail("%d of %d frames told how far they wrote within %d s" % (len(told), count, limit))


def check_burst(host, frames):
    sites = Sites(host.www, frames + 1)
    try:
        frame_view(host, 1, sites.url(0, "frames.html"))
        sources = [sites.url(i, "writer.html#%s:%d" % (KINDS[i % 3], SITE_ROOM)) for i in range(1, frames + 1)]
        # A cross-site frame (the local scheme's served name) stores nothing.
        sources.append("http://game.%s/writer.html#files:%d" % (SERVED_DOMAIN, SITE_ROOM))
        measure = Measure(host)
        try:
            host.game.send(type="executeJavaScript", viewId=1, code="frames(%s)" % json.dumps(sources))
            told = wait_told(host, 1, frames + 1)
            promises.settle_for(host.game, 1)  # what the last writes left
        finally:
            measure.stop()
    finally:
        sites.close()
    if measure.peak > PROFILE_BOUND:
        fail("%d sites writing at once took the profile to %d MiB, past its %d MiB bound for %.2f s" %
             (frames, measure.peak >> 20, PROFILE_BOUND >> 20, measure.over))
    all_told(told, frames + 1)
    cross = [t for t in told if SERVED_DOMAIN in t["site"]]
    same = [t for t in told if SERVED_DOMAIN not in t["site"]]
    if len(cross) != 1 or cross[0]["written"] != 0 or cross[0]["why"] != "SecurityError":
        fail("a cross-site frame's storage: %s" % cross)
    written = sum(t["written"] for t in same)
    # Each was stopped by its room (none wrote all it tried to, a whole
    # site's room, nor failed for another reason).
    past = [t for t in same if t["written"] >= SITE_ROOM or t["why"] != "QuotaExceededError"]
    if past:
        fail("sites wrote past their room, or were not stopped by it: %s" % past[:4])
    print("ok: %d sites writing at once wrote %d MiB in all (the most %d MiB), the profile at most %d MiB "
          "(%.2f s past %d MiB); a cross-site frame stored nothing" %
          (frames, written, max(t["written"] for t in same), measure.peak >> 20, measure.over, PROFILE_BOUND >> 20))


def check_save(host):
    host.view(1, "save.html")
    saved = host.evaluate(1, 1, "save()").get("json")
    if saved != '"hole 7, 3 under"':
        fail("the game's save: %s" % saved)
    sites = Sites(host.www, 4)
    try:
        frame_view(host, 2, sites.url(0, "frames.html"))
        sources = [sites.url(i, "writer.html#%s:88" % KINDS[i % 3]) for i in range(1, 4)]
        host.game.send(type="executeJavaScript", viewId=2, code="frames(%s)" % json.dumps(sources))
        told = wait_told(host, 2, 3)
        all_told(told, 3)
        # What the watch does past the bound it has done by now.
        promises.settle_for(host.game, 2)
    finally:
        sites.close()
    kept = host.evaluate(1, 2, "localStorage.getItem('save')").get("json")
    cleared = [e["message"] for e in host.game.events if e.get("type") == "log" and "was cleared" in e.get("message", "")]
    if kept != '"hole 7, 3 under"':
        fail("the game's save after 3 sites wrote %d MiB: %s (%s)" % (sum(t["written"] for t in told), kept, cleared))
    print("ok: the game's save is kept after 3 sites wrote %d MiB, the profile at %d MiB%s" %
          (sum(t["written"] for t in told), promises.profile_bytes(host) >> 20,
           " (%s)" % cleared[0] if cleared else ""))


def poll(host, view, name, limit):
    """The page's global `name` once it is no longer "pending" (None past `limit` seconds)."""
    until = time.time() + limit
    request = 2000
    while time.time() < until:
        request += 1
        value = host.evaluate(view, request, name).get("json")
        if value != '"pending"':
            return json.loads(value) if value else None
        promises.settle_for(host.game, 0.1)
    return None


def check_late(host):
    # On the code before, the game's page was given a room of 1 byte for
    # about 40 s (the game's first page had taken all of the game's half of
    # the pool, and the other origins' rooms, lowered, still counted at their
    # former size): its 8 MiB write succeeded only 47 s after its load.
    sites = Sites(host.www, 5)
    try:
        frame_view(host, 1, sites.url(0, "frames.html"))
        host.game.send(type="executeJavaScript", viewId=1,
                       code="frames(%s)" % json.dumps([sites.url(i, "save.html") for i in range(1, 5)]))
        promises.settle_for(host.game, 3)
        host.view(2, "idb_save.html")
        loaded = time.time()
        host.game.send(type="executeJavaScript", viewId=2, code="store(8)")
        stored = poll(host, 2, "stored", 5)
        took = time.time() - loaded
    finally:
        sites.close()
    if stored != "ok":
        fail("the game's page opened after 4 frames of other origins: its 8 MiB IndexedDB write within 5 s: %s" %
             stored)
    print("ok: the game's page opened after 4 frames of other origins wrote 8 MiB into its IndexedDB %.1f s after "
          "its load" % took)


def check_runs(work):
    # On the code before (Chromium's own pool as large as the host's, which
    # Chromium evicts from once its sites hold 70 % of it), the save read
    # null at the end of the second run in 5 of 6 tries.
    program = sys.argv[1]
    profile = os.path.join(work, "runs-profile")
    ports = []
    for _ in range(4):
        probe = socketserver.TCPServer(("127.0.0.1", 0), None)
        ports.append(probe.server_address[1])
        probe.server_close()
    for run in range(1, 4):
        host = Host(program, os.path.join(work, "run%d" % run), ["--qrl-cache-path=" + profile])
        sites = Sites(host.www, 4, ports)
        try:
            frame_view(host, 1, sites.url(0, "idb_save.html"))
            host.game.send(type="executeJavaScript", viewId=1, code="read()")
            at_start = poll(host, 1, "save", 15)
            if run > 1 and at_start != IDB_SAVE_TEXT:
                fail("run %d: the game's IndexedDB save at its start: %s" % (run, at_start))
            sources = [sites.url(i, "writer.html#both:90") for i in range(1, 4)]
            host.game.send(type="executeJavaScript", viewId=1, code="frames(%s)" % json.dumps(sources))
            told = wait_told(host, 1, 3)
            all_told(told, 3)
            host.game.send(type="executeJavaScript", viewId=1,
                           code="store(60, %s, 'run%d-')" % (json.dumps(IDB_SAVE_TEXT if run == 1 else ""), run))
            stored = poll(host, 1, "stored", 60)
            host.game.send(type="executeJavaScript", viewId=1, code="save = 'pending'; read()")
            at_end = poll(host, 1, "save", 15)
            cleared = [e["message"] for e in host.game.events
                       if e.get("type") == "log" and "cleared" in e.get("message", "")]
            if at_end != IDB_SAVE_TEXT:
                fail("run %d: the game's IndexedDB save at its end: %s (its 60 MiB write: %s; the frames: %s; %s)" %
                     (run, at_end, stored, told, cleared))
            print("ok: run %d: the game's IndexedDB save kept (its 60 MiB write: %s; the frames wrote %s MiB)" %
                  (run, stored, [t["written"] for t in told]))
            host.end()
        finally:
            sites.close()
            if host.alive():
                host.process.kill()
                host.process.wait()


def main():
    program = sys.argv[1]
    if not os.access("/usr/bin/chromium", os.X_OK):
        print("skipped: chromium is not installed")
        sys.exit(base.SKIPPED)
    frames = 32
    cases = []
    for arg in sys.argv[2:]:
        if arg.startswith("burst="):
            frames = int(arg[6:])
            arg = "burst"
        if arg not in CASES:
            fail("no case %s (cases: %s)" % (arg, " ".join(CASES)))
        cases.append(arg)

    def check(case, host, work):
        if case == "burst":
            check_burst(host, frames)
        elif case == "runs":
            check_runs(work)  # on hosts of its own, one after another
        else:
            globals()["check_" + case](host)
    hostile.run_each(program, cases or CASES, Host, check, "quorlin-storage-")


if __name__ == "__main__":
    main()
