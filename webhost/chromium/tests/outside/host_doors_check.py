#!/usr/bin/python3
"""Outside check of what a page, or an address the game is handed, reaches of
the player's machine through the host's own doors, each case on a host of
its own (the real program on headless Chromium, the fake game of
host_check.py, recording stand-ins of the system's programs next on its
PATH as in host_promises_check.py):

  path       a profile folder whose path holds a ':' (which would split the
             stand-ins' folder on Chromium's PATH) is refused at start with
             an error that says so; one whose path holds
             a space starts, and a page's mailto: address runs none of the
             system's programs (xdg-email, nor what it would run: xdg-settings,
             xdg-mime, dbus-send, xprop)
  addresses  loadUrl of what is neither a web page nor the local scheme's
             (javascript:, chrome:, file:, a plain data: address, a mailto:
             address) and of addresses longer than Chromium loads (also an
             app:// one that is so once it is served) gets one loadFailed
             and a "log" error each, and the page stays with its script; a
             createView on a javascript: address stays blank
  home       the host leaves the player's own Chromium folder alone (the
             system's chromium start script removes old crash reports in
             $HOME/.config/chromium) and writes nothing under $HOME
  kept       what a site stored (cookies, local storage, IndexedDB, Cache
             Storage, its origin-private files) is there in the next run on
             the profile

usage: host_doors_check.py QUORLINHOST [CASE ...]   (all cases by default)
Exits with 77 (skipped) when chromium is not installed.
"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing of ours goes into the source folder
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host_check as base  # noqa: E402  (the fake game and its helpers)
import host_hostile_check as hostile  # noqa: E402  (a host of its own for each case)
import host_promises_check as promises  # noqa: E402  (the host with recording stand-ins)

fail = base.fail

PAGE = """<!doctype html><title>page</title><script>
function mail() { location = "mailto:doors@example.com"; }
</script>"""

# The longest address Chromium loads, in characters.
URL_LIMIT = 2 << 20

CASES = ["path", "addresses", "home", "kept"]


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(top, name), folder)
                  for top, _, names in os.walk(folder) for name in names)


def check_path(program, work):
    # A ':' in the profile's path: refused before Chromium starts.
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    try:
        started = subprocess.run(
            [program, "--qrl-port=%d" % listener.getsockname()[1], "--qrl-surface-dir=" + work,
             "--qrl-cache-path=saves:1/profile", "--qrl-loopback-only=1"],
            cwd=work, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    except subprocess.TimeoutExpired:
        fail("a host on the profile saves:1/profile started")
    finally:
        listener.close()
    error = started.stderr.decode(errors="replace")
    if started.returncode != 1 or "has a ':' in its path" not in error:
        fail("a host on the profile saves:1/profile: exit code %d, %r" % (started.returncode, error[-400:]))

    # A space: the host starts, and its stand-ins are found first.
    host = promises.Host(program, work, args=["--qrl-cache-path=" + os.path.join(work, "saves 1", "profile")])
    try:
        game = host.game
        with open(os.path.join(host.www, "page.html"), "w") as f:
            f.write(PAGE)
        host.view(1, "page.html")
        game.send(type="executeJavaScript", viewId=1, code="mail()")
        game.wait("the mailto: warning", lambda e: e.get("type") == "log" and e.get("viewId") == 1 and
                  "mailto:doors@example.com" in e.get("message", ""), limit=30)
        promises.settle_for(game, 2)
        calls = promises.handler_calls(host)
        if calls:
            fail("a page's mailto: ran the system's programs: %s" % calls)
        host.end()
    finally:
        if host.alive():
            host.process.kill()
            host.process.wait()
    print("ok: a profile path with a ':' is refused at start (%s); with a space a page's mailto: runs nothing" %
          error.strip().splitlines()[0])


def check_addresses(program, work):
    host = hostile.Host(program, work)
    try:
        game = host.game
        with open(os.path.join(host.www, "page.html"), "w") as f:
            f.write(PAGE)
        host.view(1, "page.html")
        served = len("http://game.quorlin-app.localhost/page.html?")
        refused = ["javascript:document.title='forged'", "chrome://version", "file:///etc/passwd",
                   "data:text/html,<title>forged</title>", "mailto:game@example.com",
                   "http://127.0.0.1:9/?" + "x" * (URL_LIMIT + 1 - len("http://127.0.0.1:9/?")),
                   "app://game/page.html?" + "x" * (URL_LIMIT + 1 - served)]
        for request, url in enumerate(refused, 1):
            game.send(type="loadUrl", viewId=1, url=url)
            failed = game.event("loadFailed", 1, limit=30)
            error = game.event("log", 1, limit=5, level="error").get("message", "")
            title = host.evaluate(1, request, "document.title").get("json")
            if failed.get("url") != url or "refused" not in error or title != '"page"':
                fail("loadUrl %s: %s, %r, the page's title %s" % (url[:60], failed.get("url", "")[:60], error[:200],
                                                                  title))
        promises.settle_for(game, 1)
        more = [e for e in game.events if e.get("type") in ("loadFailed", "loadStarted", "urlChanged") and
                e.get("navigation", 0) > 1]
        if more:
            fail("besides one loadFailed each: %s" % [str(e)[:160] for e in more[:4]])
        game.send(type="createView", viewId=2, width=50, height=50, url="javascript:document.title='forged'")
        game.event("loadFailed", 2, limit=30)
        blank = host.evaluate(2, 1, "location.href + ' ' + document.title").get("json")
        if blank != '"about:blank "':
            fail("a createView on a javascript: address shows %s" % blank)
        host.end()
    finally:
        if host.alive():
            host.process.kill()
            host.process.wait()
    print("ok: %d addresses neither web nor local, or past %d characters, refused with one loadFailed each; "
          "the page stays" % (len(refused), URL_LIMIT))


def check_home(program, work):
    # The player's own Chromium folder, with a crash report of 40 days ago.
    home = os.path.join(work, "home")
    pending = os.path.join(home, ".config", "chromium", "Crash Reports", "pending")
    os.makedirs(pending)
    report = os.path.join(pending, "old.dmp")
    with open(report, "w") as f:
        f.write("the player's")
    aged = time.time() - 40 * 86400
    os.utime(report, (aged, aged))
    before = files_under(home)
    host = hostile.Host(program, work)
    try:
        with open(os.path.join(host.www, "page.html"), "w") as f:
            f.write(PAGE)
        host.view(1, "page.html")
        host.end()
    finally:
        if host.alive():
            host.process.kill()
            host.process.wait()
    after = files_under(home)
    if after != before:
        fail("the host changed the player's home: %s, before %s" % (after, before))
    print("ok: the player's home is as it was (%s)" % after)


# What a site stores of each kind, and how it reads it back.
STORE = """(async () => {
  localStorage.setItem("k", "local"); document.cookie = "c=cookie; max-age=86400";
  await new Promise((done) => { const r = indexedDB.open("db", 1);
    r.onupgradeneeded = () => r.result.createObjectStore("s");
    r.onsuccess = () => { const t = r.result.transaction("s", "readwrite"); t.objectStore("s").put("indexed", "k");
                          t.oncomplete = () => { r.result.close(); done(); }; }; });
  await (await caches.open("c")).put("/k", new Response("cached"));
  const w = await (await (await navigator.storage.getDirectory()).getFileHandle("f", { create: true })).createWritable();
  await w.write("private"); await w.close();
})()"""
READ = """(async () => {
  const indexed = await new Promise((done) => { const r = indexedDB.open("db", 1);
    r.onupgradeneeded = () => r.result.createObjectStore("s");
    r.onsuccess = () => { const q = r.result.transaction("s").objectStore("s").get("k");
                          q.onsuccess = () => { r.result.close(); done(q.result || null); }; }; });
  const cached = await (await caches.open("c")).match("/k");
  let file = null;
  try { file = await (await (await (await navigator.storage.getDirectory()).getFileHandle("f")).getFile()).text(); }
  catch (e) {}
  return [document.cookie, localStorage.getItem("k"), indexed, cached ? await cached.text() : null, file];
})()"""


def check_kept(program, work):
    want = '["c=cookie","local","indexed","cached","private"]'
    for run in range(2):
        host = hostile.Host(program, work)
        try:
            with open(os.path.join(host.www, "page.html"), "w") as f:
                f.write(PAGE)
            host.view(1, "page.html")
            if run == 0:
                stored = host.evaluate(1, 1, STORE, limit=30)
                if stored.get("ok") is not True:
                    fail("storing: %s" % stored)
            got = host.evaluate(1, 2, READ, limit=30).get("json")
            if got != want:
                fail("run %d on the profile read %s, not %s" % (run + 1, got, want))
            host.end()
        finally:
            if host.alive():
                host.process.kill()
                host.process.wait()
    print("ok: cookies, local storage, IndexedDB, Cache Storage and origin-private files kept into the next run")


def main():
    program = os.path.abspath(sys.argv[1])
    if not os.access("/usr/bin/chromium", os.X_OK):
        print("skipped: chromium is not installed")
        sys.exit(base.SKIPPED)
    cases = sys.argv[2:] or CASES
    for case in cases:
        if case not in CASES:
            fail("no case %s (cases: %s)" % (case, " ".join(CASES)))
    for case in cases:
        work = tempfile.mkdtemp(prefix="quorlin-doors-")
        try:
            globals()["check_" + case](program, work)
        finally:
            log = os.path.join(work, "host.log")
            if os.path.exists(log):
                with open(log, "rb") as f:
                    errors = [line for line in f.read().decode(errors="replace").splitlines()
                              if line.startswith(("QuorlinHost:", "terminate"))]
                if errors:
                    print("\n".join(errors))
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
