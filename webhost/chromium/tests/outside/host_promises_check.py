#!/usr/bin/python3
"""Outside check of what QuorlinHost promises the game against a hostile page
and a careless game: every event comes from the host and answers the request
it names, every request gets exactly one answer, and no page or command ends
or exhausts the host or another view. Each case runs on a host of its own
(the real program on headless Chromium, the fake game of host_check.py):

  refused   loadUrl with URLs Chromium refuses ("menu.html", "not a url")
            gives one loadFailed each and leaves the document; a page that
            lies in wait for the raw binding gets nothing to the game
  answers   evaluations pending at loadUrl, reload and destroyView; a result
            whose prototype has a do-nothing `then`; commands for unknown and
            closed views; request ids the answer could not carry unchanged;
            an evaluation on a page that spins after load (answered as
            failed once the page, which answers no probe, is ended)
  values    a page's overrides of then, toJSON, Promise.resolve and
            Promise.prototype.constructor change no result; values without
            JSON text are errors that say so
  worker    a service worker registered by a page serves none of the game's
            pages, in that run or the next one on the same profile
  failed    a load that fails gives one loadFailed naming the failed URL, and
            no loadFinished or bridgeReady for the error page
  popup     a link with a target of its own, clicked through the game's
            mouse, a plain link clicked with the middle button, ctrl or
            shift, a click the page turns into a ctrl-click of its own, and
            a window.open without a gesture give newWindowRequested, no
            request of the new window reaches the page's server, and no
            renderer is left for it; a blank window's image, fetches, beacon
            and WebSocket reach nothing;
            downloads (a link with a download attribute, an attachment, a
            script's blob) are refused with a "log" warning each and write
            nothing under HOME or the profile
  doors     no program of the system is run for a page's addresses of
            mailto:, tel: or a program's own scheme (clicked by the game,
            set by script without a gesture, in frames, a form, a redirect
            and window.open): the attempts are told as "log" warnings naming
            the address (window.open's as newWindowRequested) and the page
            stays; wake and keyboard locks are refused. (Every case runs
            with recording stand-ins of the system's handlers first on the
            host's PATH, and fails when one of them ran.)
  storage   a site's quota is 96 MiB and the page is told so: a 1 GiB write
            into its origin-private file system stops there; six more sites
            writing all they may leave the profile within its 256 MiB bound,
            and Chromium keeps no history of a page's pushed addresses
  queued    an evaluation sent before its view exists (or before its
            document's bridge) is answered once, as failed, when
            destroyView or shutdown comes first
  bounds    createView past the view limit is refused; a 100 MB command is
            refused with a log event and the link stays; a view's
            stalled readers of large files hold up no other view's fetch
  console, pushstate, title
            a page that floods the console (100 lines of 10 KB at each
            setInterval(0)), its history (pushState with 2 MB URLs) or its
            title has its renderer ended, with a "log" warning that says
            why, and the host lives on. Beside a console flood another view
            answers every evaluation asked from a second after the page's
            end is told within 2 s (those asked while the flood is being
            found, a fraction of a second on a quiet machine and some
            seconds on a loaded one, and in the second after its end, while
            Chromium still hands over the lines the page wrote before it
            ended, are timed: the worst is printed). Title and
            history floods hold up Chromium's browser process itself (with
            no DevTools domain enabled as well): the work a page sends it in
            its first second takes it seconds, also once the renderer is
            ended, so there the other view's answers are only timed (the
            worst is printed), and the view is required to answer within
            2 s again, for good, within RECOVERY_SECONDS of the flood's start

usage: host_promises_check.py QUORLINHOST [CASE ...]   (all cases by default)
Exits with 77 (skipped) when chromium is not installed.
"""

import http.server
import json
import os
import struct
import sys
import threading
import time

sys.dont_write_bytecode = True  # nothing of ours goes into the source folder
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host_check as base  # noqa: E402  (the fake game and its helpers)
import host_hostile_check as hostile  # noqa: E402  (the host with its folder of pages)

fail = base.fail

# A page that lies in wait for the raw binding (a setter on window, where a
# renewed session would put it) and forges every kind of call with it.
LURK = """<!doctype html><title>lurk</title><script>
let caught = null;
Object.defineProperty(window, "quorlinNativeSend", { configurable: true, get() { return undefined; },
                                                     set(f) { caught = f; } });
setInterval(() => {
  if (!caught) return;
  for (let id = 1; id <= 41; id++) {
    for (const head of ["=", "", "+"])
      try { caught(head + '["evaluateResult",' + id + ',true,"\\\\"forged\\\\""]'); } catch (e) {}
  }
  try {
    caught('=["message","forged"]');
    caught('=["focusedNode",true,true,false,"",0,0,0,0]');
    caught('=["dropped",5]');
    caught("!" + JSON.stringify([100000000, '["evaluateResult",3,true,']));
  } catch (e) {}
}, 10);
</script>"""

STILL = """<!doctype html><title>still</title><body>still</body>"""

# The overrides a page may make of what settles and serialises a value.
OVERRIDES = """<!doctype html><title>overrides</title><script>
Object.defineProperty(Object.prototype, "then", { value: function () {}, configurable: true, writable: true });
Array.prototype.then = function () {};
Object.prototype.toJSON = function () { return "forged object"; };
Array.prototype.toJSON = function () { return "forged array"; };
Promise.resolve = () => "forged resolve";
Object.defineProperty(Promise.prototype, "constructor", { get() { throw new Error("forged constructor"); } });
</script>"""

WORKER = """self.addEventListener("fetch", (e) => {
  if (e.request.url.endsWith("/victim.html"))
    e.respondWith(new Response("<title>victim</title><body>FORGED</body>", { headers: { "Content-Type": "text/html" } }));
});
self.addEventListener("activate", (e) => e.waitUntil(self.clients.claim()));
"""
REGISTER = """<!doctype html><title>register</title><script>
navigator.serviceWorker.register("/worker.js").then(() => navigator.serviceWorker.ready)
  .then(() => quorlin.postMessage("registered"), (e) => quorlin.postMessage("refused:" + e));
</script>"""
VICTIM = """<!doctype html><title>victim</title><body>REAL</body>"""

# Fetches of a large local file whose bodies are never read (Chromium stops
# taking them once its buffers are full), and a fetch of a whole one.
SLOW = """<!doctype html><title>slow</title><script>
const held = [];
function stalledReaders(count) {
  for (let i = 0; i < count; i++) fetch("/big.bin?" + i).then((response) => held.push(response));
  return count;
}
async function fetchSize(url) { return (await (await fetch(url)).arrayBuffer()).byteLength; }
</script>"""
BIG = 64 << 20
WHOLE = 6 << 20

PAGES = {"slow.html": SLOW, "lurk.html": LURK, "still.html": STILL, "overrides.html": OVERRIDES, "worker.js": WORKER,
         "register.html": REGISTER, "victim.html": VICTIM}

# What a flooding page runs (sent once its view is ready).
FLOODS = {
    "console": """const big = "x".repeat(10240);
setInterval(() => { for (let i = 0; i < 100; i++) console.log(big + i); }, 0);""",
    "pushstate": """let n = 0; const big = "x".repeat(2000000);
setInterval(() => { for (let i = 0; i < 10; i++) try { history.pushState(null, "", "?" + (n++) + big); } catch (e) {} }, 0);""",
    "title": """let n = 0;
setInterval(() => { for (let i = 0; i < 1000; i++) document.title = "t" + (n++); }, 0);""",
}
FLOOD_SECONDS = 20
ANSWER_LIMIT = 2.0
# A pushState flood of 2 MB addresses recovered from 18 to 59 s after its
# start on two cores beside two busy loops (the title flood by 5-8 s).
RECOVERY_SECONDS = 120
# The floods whose every answer asked once the page's end is told (and
# what it wrote before its end is handed over: DRAIN_SECONDS) is held to
# ANSWER_LIMIT. An answer asked 0.1 s after the end took 2.3 s with the
# sanitized build beside the test command's builds.
BOUNDED_ONCE_ENDED = ("console",)
DRAIN_SECONDS = 1.0

CASES = ["refused", "answers", "values", "worker", "failed", "popup", "doors", "storage", "queued", "bounds"] + \
    list(FLOODS)

# The programs Chromium runs by name to hand an address to the system, and
# those the system's xdg-email runs in turn: each case's host finds
# stand-ins of ours next on its PATH, which note any call.
HANDLERS = ("xdg-open", "xdg-email", "xdg-settings", "xdg-mime", "dbus-send", "xprop")


class Host(hostile.Host):
    def __init__(self, program, work, args=()):
        self.handlers = os.path.join(work, "handlers")
        os.makedirs(self.handlers, exist_ok=True)
        self.handler_calls = os.path.join(self.handlers, "calls")
        for name in HANDLERS:
            stand_in = os.path.join(self.handlers, name)
            with open(stand_in, "w") as f:
                f.write('#!/bin/sh\necho "%s $*" >> "%s"\n' % (name, self.handler_calls))
            os.chmod(stand_in, 0o755)
        path = os.environ.get("PATH", "")
        os.environ["PATH"] = self.handlers + ":" + path  # the host's environment, as hostile.Host passes it on
        try:
            super().__init__(program, work, args)
        finally:
            os.environ["PATH"] = path
        for name, text in PAGES.items():
            with open(os.path.join(self.www, name), "w") as f:
                f.write(text)
        for name, size in (("big.bin", BIG), ("whole.bin", WHOLE)):
            with open(os.path.join(self.www, name), "wb") as f:
                f.truncate(size)


def settle_for(game, seconds):
    """Reads every event for a while."""
    until = time.time() + seconds
    while time.time() < until:
        game._pump(until)


def answers_to(game, view, request):
    return [e for e in game.events if e.get("type") == "evaluateResult" and e.get("viewId") == view and
            e.get("requestId") == request]


def check_refused(host):
    game = host.game
    host.view(1, "lurk.html")
    for request, url in enumerate(["menu.html", "not a url"], 1):
        game.send(type="loadUrl", viewId=1, url=url)
        failed = game.event("loadFailed", 1, limit=15)
        if failed.get("url") != url:
            fail("loadUrl %r: loadFailed %s" % (url, failed))
        game.send(type="evaluateJavaScript", viewId=1, requestId=request, code="document.title")
    settle_for(game, 3)
    for request in (1, 2):
        got = answers_to(game, 1, request)
        if len(got) != 1 or got[0].get("json") != '"lurk"':
            fail("request %d after a refused loadUrl: %s" % (request, got[:4]))
    forged = [e for e in game.events if (e.get("type") == "evaluateResult" and e.get("requestId") not in (1, 2)) or
              e.get("type") in ("message", "textInputState", "loadFailed") or
              (e.get("type") == "log" and "Dropped" in e.get("message", ""))]
    if forged:
        fail("after a refused loadUrl the page's own events reached the game: %s" % forged[:4])
    print("ok: loadUrl with URLs Chromium refuses: one loadFailed each, the document stays, nothing forged")


def check_answers(host):
    game = host.game
    host.view(1, "still.html")
    host.view(2, "still.html")
    pending = "new Promise(() => {})"
    # Pending when the document goes: each is answered once, as failed.
    for request, command in ((1, dict(type="loadUrl", viewId=1, url="app://game/second.html")),
                             (2, dict(type="reload", viewId=1)), (3, dict(type="destroyView", viewId=2))):
        view = command["viewId"]
        game.send(type="evaluateJavaScript", viewId=view, requestId=request, code=pending)
        game.send(type="evaluateJavaScript", viewId=view, requestId=100 + request, code="'asked'")
        game.event("evaluateResult", view, requestId=100 + request)  # the first is out in the page
        game.send(**command)
        answer = game.event("evaluateResult", view, limit=15, requestId=request)
        if answer.get("ok") is not False or "went away" not in answer.get("error", ""):
            fail("an evaluation pending at %s: %s" % (command["type"], answer))
    game.event("viewClosed", 2)
    # The reload's document (navigation 3: loadUrl took 2) is the one asked below.
    game.event("bridgeReady", 1, limit=30, url="app://game/second.html", navigation=3)

    # A do-nothing then on every object's prototype.
    answer = host.evaluate(1, 4, "Object.prototype.then = function () {}; ({ a: [1] })")
    if answer.get("json") != '{"a":[1]}':
        fail("an object result beside a do-nothing Object.prototype.then: %s" % answer)

    # Unknown and closed views.
    for view in (2, 99):
        game.send(type="evaluateJavaScript", viewId=view, requestId=5, code="1")
        answer = game.event("evaluateResult", view, requestId=5)
        if answer.get("ok") is not False or ("view %d" % view) not in answer.get("error", ""):
            fail("an evaluation for view %d: %s" % (view, answer))
        game.send(type="postMessage", viewId=view, data="x")
        game.wait("a warning naming view %d" % view, lambda e: e.get("type") == "log" and
                  ("no view %d" % view) in e.get("message", ""))

    # Ids the answer could not carry as they came are refused, as they came.
    for request in (4294967297, 1.5, "7", True):
        game.send(type="evaluateJavaScript", viewId=1, requestId=request, code="1")
        answer = game.wait("the answer to request id %r" % (request,), lambda e: e.get("type") == "evaluateResult" and
                           type(e.get("requestId")) is type(request) and e.get("requestId") == request)
        if answer.get("ok") is not False or "requestId" not in answer.get("error", ""):
            fail("request id %r: %s" % (request, answer))

    # A page that spins after load: it answers no probe either and is ended,
    # and the evaluation is answered as failed then.
    game.send(type="executeJavaScript", viewId=1, code="setTimeout(() => { for (;;) {} }, 200)")
    time.sleep(0.5)
    started = time.time()
    game.send(type="evaluateJavaScript", viewId=1, requestId=6, code="1")
    answer = game.event("evaluateResult", 1, limit=120, requestId=6)
    if answer.get("ok") is not False or "went away" not in answer.get("error", ""):
        fail("an evaluation on a page that spins: %s" % answer)
    answered = time.time() - started
    gone = game.event("renderProcessGone", 1, limit=60)
    game.send(type="loadUrl", viewId=1, url="app://game/still.html")
    game.event("bridgeReady", 1, limit=30, url="app://game/still.html")
    if host.evaluate(1, 7, "document.title").get("json") != '"still"':
        fail("the view after its spinning page was ended")
    settle_for(game, 1)
    for request in range(1, 8):
        if answers_to(game, 1, request) or answers_to(game, 2, request):
            fail("request %d answered twice: %s" % (request, answers_to(game, 1, request)))
    print("ok: every request answered once: pending at loadUrl, reload and destroyView; beside a do-nothing then; "
          "unknown and closed views; odd ids; a spinning page answered after %.1f s and ended (%s)" %
          (answered, gone["reason"]))


def check_values(host):
    host.view(1, "overrides.html")
    cases = [("1 + 1", True, 2), ("({ a: [1, 2], b: 'x' })", True, {"a": [1, 2], "b": "x"}),
             ("[1, 'x', null]", True, [1, "x", None]), ("undefined", True, None),
             ("new Promise((resolve) => setTimeout(() => resolve(5), 10))", True, 5),
             ("new Promise((_, reject) => reject(new Error('refused')))", False, "refused"),
             ("(() => { const o = {}; o.o = o; return o; })()", False, "cannot be serialised"),
             ("10n", False, "cannot be serialised"), ("({ b: 10n })", False, "cannot be serialised"),
             ("({ get g() { throw new Error('getter'); } })", False, "cannot be serialised")]
    for request, (code, ok, want) in enumerate(cases, 1):
        answer = host.evaluate(1, request, code)
        if answer.get("ok") is not ok:
            fail("%s: %s" % (code, answer))
        if ok and json.loads(answer.get("json", "")) != want:
            fail("%s: %s" % (code, answer))
        if not ok and want not in answer.get("error", ""):
            fail("%s: %s" % (code, answer))
    print("ok: the page's then, toJSON, Promise.resolve and Promise constructor change no result; "
          "values without JSON text are errors")


def victim_text(host, view, request):
    game = host.game
    game.send(type="loadUrl", viewId=view, url="app://game/victim.html")
    game.event("loadFinished", view, limit=30, url="app://game/victim.html")
    return host.evaluate(view, request, "document.body ? document.body.textContent : ''", limit=30).get("json")


def check_worker(host, program, work):
    game = host.game
    host.view(1, "register.html")
    told = game.wait("the worker's registration", lambda e: e.get("type") == "message" and e.get("viewId") == 1,
                     limit=30)
    if told.get("data") == "registered" and victim_text(host, 1, 1) != '"REAL"':
        fail("a service worker served a page of the game's in the run that registered it")
    host.end()
    # The next run on the same profile.
    again = Host(program, work)
    try:
        again.view(1, "still.html")
        text = victim_text(again, 1, 1)
        if text != '"REAL"':
            fail("a service worker of the run before served the game's page: %s" % text)
    finally:
        if again.alive():
            again.end()
    print("ok: a page's service worker (%s) serves no page of the game's, in its run or the next" % told.get("data"))


def check_failed(host):
    game = host.game
    host.view(1, "still.html")
    game.event("loadFinished", 1, url="app://game/still.html")
    game.send(type="loadUrl", viewId=1, url="http://example.com/")
    failed = game.event("loadFailed", 1, limit=30)
    if failed.get("url") != "http://example.com/":
        fail("loadFailed names %s" % failed)
    settle_for(game, 3)
    after = [e for e in game.events if e.get("viewId") == 1 and
             (e.get("type") in ("loadFailed", "bridgeReady") or
              (e.get("type") == "loadFinished" and e.get("url") != "http://example.com/"))]
    if after:
        fail("after the failed load: %s" % after[:4])
    game.send(type="loadUrl", viewId=1, url="app://game/second.html")
    game.event("bridgeReady", 1, limit=30, url="app://game/second.html")
    print("ok: a failed load: one loadFailed naming the failed URL, no loadFinished or bridgeReady for its error page")


class CountingServer:
    """A loopback web server that counts the requests for each path."""

    PAGE = ('<!doctype html><title>links</title><body style="margin:0">'
            '<a target="_blank" href="/popup_target.html" style="position:absolute;left:0;top:0;width:100px;'
            'height:100px;display:block"></a>'
            '<div style="position:absolute;left:100px;top:0;width:100px;height:100px" '
            'onclick="openBlank()"></div>'
            # What a page can ask for through a blank window of its own.
            '<script>function openBlank() {'
            '  const w = window.blank = window.open("");'
            '  const tries = [() => w.document.write("<img src=/blank_image.png>"), () => w.fetch("/blank_fetch"),'
            '    () => w.navigator.sendBeacon("/blank_beacon", "x"), () => new w.WebSocket("ws://" + location.host + "/blank_socket")];'
            '  for (const one of tries) try { Promise.resolve(one()).catch(() => {}); } catch (e) {}'
            '  setTimeout(() => { try { w.fetch("/blank_later").catch(() => {}); } catch (e) {} }, 1000); }</script>'
            '<a href="/plain_target.html" style="position:absolute;left:200px;top:0;width:100px;height:100px;'
            'display:block"></a>'
            '<div id="maker" style="position:absolute;left:200px;top:100px;width:100px;height:100px"></div>'
            '<script>maker.addEventListener("mousedown", () => {'
            '  const link = document.createElement("a"); link.href = "/made_target.html"; document.body.append(link);'
            '  link.dispatchEvent(new MouseEvent("click", { ctrlKey: true, bubbles: true, cancelable: true })); });'
            '</script>'
            '<a download="dropped.sh" href="/dropped.sh" style="position:absolute;left:0;top:100px;width:100px;'
            'height:100px;display:block"></a>'
            '<a href="/attachment" style="position:absolute;left:100px;top:100px;width:100px;height:100px;'
            'display:block"></a><script>function dropBlob() {'
            '  const link = document.createElement("a");'
            '  link.href = URL.createObjectURL(new Blob(["x".repeat(10 << 20)]));'
            '  link.download = "noise.bin"; document.body.append(link); link.click(); }</script></body>')
    # What the server answers besides the page: (type, body, headers; a
    # Location makes it a redirect).
    FILES = {"/dropped.sh": ("text/plain", "echo dropped", {}),
             "/attachment": ("application/octet-stream", "attached",
                             {"Content-Disposition": 'attachment; filename="attached.sh"'})}
    DROPPED = ("dropped.sh", "attached.sh", "noise.bin")

    def __init__(self):
        self.paths = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.paths.append(self.path)
                kind, body, headers = server.FILES.get(
                    self.path, ("text/html", server.PAGE if self.path == "/" else "<title>popup</title>", {}))
                body = body.encode()
                try:
                    self.send_response(302 if "Location" in headers else 200)
                    self.send_header("Content-Type", kind)
                    self.send_header("Content-Length", str(len(body)))
                    for name, value in headers.items():
                        self.send_header(name, value)
                    self.end_headers()
                    self.wfile.write(body)
                except OSError:  # a window closed while it fetched
                    pass

            do_POST = do_GET  # a beacon's

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


CLICKS = 20
MODIFIED_CLICKS = 5


def renderers_of(host):
    return [pid for pid, _, role in base.processes_using(host.profile) if role == "renderer"]


def cpu_ticks(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError, ValueError):
        return 0  # ended meanwhile


def idle(pids, seconds):
    """Whether the processes together ran less than 5% of a core over `seconds`."""
    start = sum(cpu_ticks(pid) for pid in pids)
    time.sleep(seconds)
    return sum(cpu_ticks(pid) for pid in pids) - start < 0.05 * seconds * os.sysconf("SC_CLK_TCK")


def files_under(folder):
    return {os.path.relpath(os.path.join(top, name), folder) for top, _, names in os.walk(folder) for name in names}


def click(game, view, x, y, button=0, modifiers=0):
    game.send(type="mouseMove", viewId=view, x=x, y=y, modifiers=modifiers)
    game.send(type="mouseDown", viewId=view, x=x, y=y, button=button, clickCount=1, modifiers=modifiers)
    game.send(type="mouseUp", viewId=view, x=x, y=y, button=button, clickCount=1, modifiers=modifiers)


def check_downloads(host, server):
    """A page's downloads, clicked and scripted, are refused and told."""
    game = host.game
    home = files_under(host.home)
    click(game, 1, 50, 150)
    click(game, 1, 150, 150)
    game.send(type="executeJavaScript", viewId=1, code="dropBlob()")
    told = []
    for name in CountingServer.DROPPED:
        told.append(game.wait("the refusal of the download of %s" % name, lambda e: e.get("type") == "log" and
                              e.get("viewId") == 1 and e.get("level") == "warning" and
                              ("download of \"%s\"" % name) in e.get("message", ""), limit=30)["message"])
    settle_for(game, 2)
    written = sorted(files_under(host.home) - home)
    if written:
        fail("the page's downloads wrote %s under HOME" % written)
    dropped = sorted(path for path in files_under(host.profile) if os.path.basename(path).split(".crdownload")[0]
                     in CountingServer.DROPPED)
    if dropped:
        fail("the page's downloads wrote %s in the profile" % dropped)
    if host.evaluate(1, 3, "document.title").get("json") != '"links"':
        fail("the view after its page's downloads")
    return told


def view_shown(game, url, height):
    """View 1, 300 pixels wide, on `url` once its page has shown a frame
    (Chromium takes no input before)."""
    game.send(type="createView", viewId=1, width=300, height=height, transparent=False, url=url)
    game.event("loadFinished", 1, limit=30, url=url)
    event = game.event("surface", 1, limit=30)
    frames = base.Surface(event["path"], event["width"], event["height"])
    until = time.time() + 60
    while frames.published() == 0 and time.time() < until:
        game._pump(time.time() + 0.05)
    frames.close()


def check_popup(host):
    game = host.game
    server = CountingServer()
    try:
        view_shown(game, server.url, 200)
        # Clicked 20 times: on the code before, which closed a new window once
        # Chromium told of it, 8 and 12 of 20 windows fetched their page in two runs.
        for _ in range(CLICKS):
            game.send(type="mouseMove", viewId=1, x=50, y=50)
            game.send(type="mouseDown", viewId=1, x=50, y=50, button=0, clickCount=1)
            game.send(type="mouseUp", viewId=1, x=50, y=50, button=0, clickCount=1)
            clicked = game.event("newWindowRequested", 1, limit=30, url=server.url + "popup_target.html")
            if clicked.get("userGesture") is not True:
                fail("the clicked link's newWindowRequested: %s" % clicked)
        before = renderers_of(host)
        renderers = len(before)
        # Chromium opens a tab of itself for a plain link clicked with the
        # middle button, ctrl or shift (also when the page makes the click):
        # on the code before, each one fetched its page and ran on.
        modified = [(1, 0, 250, 50, "plain_target.html"), (0, 2, 250, 50, "plain_target.html"),
                    (0, 1, 250, 50, "plain_target.html"), (0, 0, 250, 150, "made_target.html")]
        for button, modifiers, x, y, target in modified:
            for _ in range(MODIFIED_CLICKS):
                click(game, 1, x, y, button, modifiers)
                tab = game.event("newWindowRequested", 1, limit=30, url=server.url + target)
                if tab.get("userGesture") is not True:
                    fail("the newWindowRequested of a click (button %d, modifiers %d): %s" % (button, modifiers, tab))
        game.send(type="executeJavaScript", viewId=1, code="window.open('/popup_script.html')")
        scripted = game.event("newWindowRequested", 1, limit=30, url=server.url + "popup_script.html")
        if scripted.get("userGesture") is not False:
            fail("window.open's newWindowRequested: %s" % scripted)
        settle_for(game, 3)
        if host.evaluate(1, 1, "document.title").get("json") != '"links"':
            fail("the view after its page asked for new windows")
        opened = [path for path in server.paths if path.startswith("/popup") or path.endswith("_target.html")]
        if opened:
            fail("the new windows fetched %s (all requests: %s)" % (opened, server.paths))
        # Chromium keeps a spare renderer ready for the next page, made or
        # used at times of its own, so one idle renderer more than before
        # may stay; a tab that ran on (the code before left one for each
        # click) has a renderer of its own for each, and works.
        until = time.time() + 30
        while len(renderers_of(host)) > renderers:
            if time.time() > until:
                extra = [pid for pid in renderers_of(host) if pid not in before]
                if len(renderers_of(host)) > renderers + 1 or len(extra) > 1 or not idle(extra, 2):
                    fail("%d renderers run 30 s after the new windows, %d before them" %
                         (len(renderers_of(host)), renderers))
                break
            settle_for(game, 0.5)
        # A window that asks for nothing (a blank one, which its opener can
        # see) is closed too.
        game.send(type="mouseMove", viewId=1, x=150, y=50)
        game.send(type="mouseDown", viewId=1, x=150, y=50, button=0, clickCount=1)
        game.send(type="mouseUp", viewId=1, x=150, y=50, button=0, clickCount=1)
        blank = game.event("newWindowRequested", 1, limit=30)
        until = time.time() + 30
        while True:
            closed = host.evaluate(1, 2, "window.blank ? window.blank.closed : 'none'").get("json")
            if closed == "true":
                break
            if time.time() > until:
                fail("the blank window (%s) is still open 30 s after it was asked for: %s" % (blank, closed))
            settle_for(game, 0.5)
        settle_for(game, 1)  # the blank window's later fetch
        through = [path for path in server.paths if path.startswith("/blank_")]
        if through:
            fail("requests made through a blank window reached the server: %s" % through)
        refused = check_downloads(host, server)
    finally:
        server.close()
    print("ok: a link with a target of its own clicked %d times, a plain link clicked %d times each with the middle "
          "button, ctrl and shift and by the page, and a window.open without a gesture: newWindowRequested "
          "(userGesture %s and %s), and the page's server got %s; a blank window opened on a click asked for nothing and was closed" %
          (CLICKS, MODIFIED_CLICKS, clicked["userGesture"], scripted["userGesture"], server.paths))
    print("ok: a download link, an attachment and a script's blob were refused, nothing written (%s)" % refused)


def handler_calls(host):
    try:
        with open(host.handler_calls) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


class DoorServer(CountingServer):
    """A loopback server of a page with addresses for the system's programs."""

    PAGE = ('<!doctype html><title>doors</title><body style="margin:0">' + "".join(
        '<a href="%s" style="position:absolute;left:%dpx;top:0;width:50px;height:50px;display:block"></a>' % (href, x)
        for x, href in ((0, "mailto:click@example.com"), (50, "tel:+1555"), (100, "quorlin-check-app://run"))) +
        '<div onclick="window.open(\'mailto:open@example.com\')" style="position:absolute;left:150px;top:0;'
        'width:50px;height:50px"></div><form id="form" action="mailto:form@example.com"></form><script>'
        'function byScript() { let n = 0; const t = setInterval(() => { location = "mailto:loop@example.com";'
        '  if (++n === 6) clearInterval(t); }, 500); }'
        'function inFrames() { for (const src of ["mailto:frame@example.com", "/to_mail"])'
        '  document.body.append(Object.assign(document.createElement("iframe"), { src })); }</script></body>')
    FILES = {"/to_mail": ("text/plain", "", {"Location": "mailto:redirect@example.com"})}


def check_doors(host):
    game = host.game
    server = DoorServer()
    try:
        view_shown(game, server.url, 100)
        # Each road a second apart: the host tells at most one address a second.
        for _ in range(5):
            click(game, 1, 25, 25)
        settle_for(game, 1.1)
        for x in (75, 125):
            click(game, 1, x, 25)
            settle_for(game, 1.1)
        click(game, 1, 175, 25)
        opened = game.event("newWindowRequested", 1, limit=30, url="mailto:open@example.com")
        for code in ("byScript()", "inFrames()", "document.getElementById('form').submit()"):
            settle_for(game, 1.1)
            game.send(type="executeJavaScript", viewId=1, code=code)
        settle_for(game, 4)
        told = [e["message"] for e in game.events if e.get("type") == "log" and e.get("viewId") == 1 and
                "a program of the system" in e.get("message", "")]
        for address in ("mailto:click@example.com", "tel:+1555", "quorlin-check-app://run", "mailto:loop@example.com"):
            if not any(address in message for message in told):
                fail("no warning names %s: %s" % (address, told))
        if host.evaluate(1, 1, "document.title").get("json") != '"doors"':
            fail("the view after its page's addresses for the system's programs")
        calls = handler_calls(host)
        if calls:
            fail("Chromium ran the system's programs: %s" % calls)
        # Chromium grants these without asking: the host refuses them.
        locks = host.evaluate(1, 2, "Promise.all([navigator.wakeLock.request('screen').then(() => 'wake granted',"
                              " (e) => 'wake refused'), navigator.keyboard.lock().then(() => 'keyboard granted',"
                              " (e) => 'keyboard refused')])").get("json")
        if locks != '["wake refused","keyboard refused"]':
            fail("the page's locks: %s" % locks)
    finally:
        server.close()
    print("ok: mailto:, tel: and a program's own scheme clicked, set by script, in frames, a form, a redirect and "
          "window.open (%s) ran no program of the system, %d warnings told them (%s), and the page stayed; "
          "wake and keyboard locks refused" % (opened["url"], len(told), told[0]))


def profile_bytes(host):
    """What the profile's files take on the disk, as du counts them."""
    held = 0
    for top, _, names in os.walk(host.profile):
        for name in names:
            try:
                held += os.lstat(os.path.join(top, name)).st_blocks * 512
            except FileNotFoundError:  # Chromium removed it meanwhile
                pass
    return held


SITE_QUOTA = 96 << 20
PROFILE_BOUND = 256 << 20
# A write into the origin-private file system of up to `mib` MiB in 16 MiB
# files, told to the game with how far it came.
STORE = """<!doctype html><title>store</title><script>
async function store(mib) {
  const root = await navigator.storage.getDirectory();
  const chunk = new Uint8Array(16 << 20);
  crypto.getRandomValues(chunk.subarray(0, 65536));
  for (let i = 65536; i < chunk.length; i += 65536) chunk.set(chunk.subarray(0, 65536), i);
  let written = 0;
  try {
    for (; written < mib; written += 16) {
      const writable = await (await root.getFileHandle("f" + written, { create: true })).createWritable();
      await writable.write(chunk);
      await writable.close();
    }
  } catch (e) {}
  return written;
}
if (parent !== window) store(200).then((mib) => parent.postMessage(location.host + " " + mib, "*"));
else addEventListener("message", (e) => quorlin.postMessage(e.data));
</script>"""
STORE_SITES = 6


def check_storage(host):
    game = host.game
    with open(os.path.join(host.www, "store.html"), "w") as f:
        f.write(STORE)
    host.view(1, "store.html")
    told = host.evaluate(1, 1, "navigator.storage.estimate().then((e) => e.quota)").get("json")
    if told != str(SITE_QUOTA):
        fail("a site is told its quota is %s bytes, not %d" % (told, SITE_QUOTA))
    written = host.evaluate(1, 2, "store(1024)", limit=120).get("json")
    if written is None or int(written) * (1 << 20) > SITE_QUOTA:
        fail("a page wrote %s MiB of 1 GiB into a site's storage, past its %d MiB" % (written, SITE_QUOTA >> 20))
    # Sites of their own (each mapped name is one), each filling its quota.
    for site in range(STORE_SITES):
        game.send(type="mapLocalHost", host="site%d" % site, directory=host.www)
    # (A frame is given the address its page has: the served name of the site.)
    game.send(type="executeJavaScript", viewId=1, code="for (let i = 0; i < %d; i++) document.body.append("
              "Object.assign(document.createElement('iframe'), { src: location.href.replace('game', 'site' + i) }))" %
              STORE_SITES)
    for _ in range(STORE_SITES):
        game.wait("a site's write", lambda e: e.get("type") == "message" and e.get("viewId") == 1, limit=120)
    until = time.time() + 10
    while profile_bytes(host) > PROFILE_BOUND and time.time() < until:
        settle_for(game, 0.5)
    held = profile_bytes(host)
    if held > PROFILE_BOUND:
        fail("the profile holds %d MiB after %d sites wrote %d MiB each (bound %d MiB)" %
             (held >> 20, STORE_SITES, SITE_QUOTA >> 20, PROFILE_BOUND >> 20))
    if host.evaluate(1, 3, "document.title").get("json") != '"store"':
        fail("the view after its sites' storage was cleared")
    # Chromium keeps no history: 2 MB addresses pushed ten times a second
    # grew its history file by 6 MB a second (on the code before, 18 MB here).
    host.evaluate(1, 4, "new Promise((done) => { let n = 0; const big = 'x'.repeat(2000000); const t = setInterval(() => {"
                  " history.pushState(null, '', '?' + n + big); if (++n === 30) { clearInterval(t); done(n); } }, 100); })",
                  limit=30)
    settle_for(game, 1)
    history = os.path.join(host.profile, "Default", "History")
    kept = os.path.getsize(history) if os.path.exists(history) else 0
    if kept > 1 << 20:
        fail("Chromium's history of 30 addresses of 2 MB holds %d MB" % (kept >> 20))
    print("ok: a site is told its quota is %d MiB, a 1 GiB write stopped at %s MiB; %d sites writing what they may "
          "left the profile at %d MiB; 30 pushed addresses of 2 MB left a history of %d bytes" %
          (SITE_QUOTA >> 20, written, STORE_SITES, held >> 20, kept))


def check_queued(host):
    game = host.game
    # Also once the view exists, while its first document and bridge are on their way.
    for view, end, created in ((6, "destroyView", False), (5, "destroyView", True), (7, "shutdown", False)):
        game.send(type="createView", viewId=view, width=50, height=50, url="app://game/still.html")
        if created:
            game.event("viewCreated", view, limit=30)
        game.send(type="evaluateJavaScript", viewId=view, requestId=602, code="1 + 1")
        game.send(type=end, viewId=view)
        answer = game.event("evaluateResult", view, limit=15, requestId=602)
        if answer.get("ok") is not False or "went away" not in answer.get("error", ""):
            fail("an evaluation queued before its view existed, at %s: %s" % (end, answer))
        game.event("viewClosed", view, limit=30)
        settle_for(game, 1)
        if answers_to(game, view, 602):
            fail("request 602 answered twice at %s: %s" % (end, answers_to(game, view, 602)))
    took = hostile.ends_within(host, 10, "shutdown")
    print("ok: an evaluation sent before its view existed is answered once, as failed, at destroyView (also once "
          "the view existed, before its bridge) and at shutdown (the host then ended in %.1f s)" % took)


def check_bounds(host):
    game = host.game
    host.view(1, "still.html")
    limit = 32
    for view in range(2, limit + 2):
        game.send(type="createView", viewId=view, width=50, height=50)
    refused = game.wait("a refused createView", lambda e: e.get("type") == "log" and e.get("level") == "error" and
                        "refused" in e.get("message", ""), limit=60)
    game.event("viewClosed", limit + 1, limit=10)
    if "view %d" % (limit + 1) not in refused["message"]:
        fail("the refusal: %s" % refused)
    for view in range(2, limit + 1):
        game.event("viewCreated", view, limit=60)
        game.send(type="destroyView", viewId=view)
    for view in range(2, limit + 1):
        game.event("viewClosed", view, limit=30)
    # A command over the link's bound: refused, and the link stays.
    size = 100 << 20
    game.sock.sendall(struct.pack("<I", size))
    chunk = b" " * (1 << 20)
    for _ in range(size >> 20):
        game.sock.sendall(chunk)
    warning = game.wait("the oversized command's log event", lambda e: e.get("type") == "log" and
                        "command" in e.get("message", "") and str(size) in e.get("message", ""), limit=30)
    if not host.alive():
        fail("the host ended after a 100 MB command")
    if host.evaluate(1, 1, "document.title").get("json") != '"still"':
        fail("the view after a 100 MB command")
    print("ok: createView %d refused (%s); a 100 MB command refused (%s), the link stays" %
          (limit + 1, refused["message"], warning["message"]))

    # Readers that take nothing hold up no other view's fetch: six of them,
    # as many connections as Chromium opens to one address and port (on the
    # code before, the fetch waited for them; the server gives a stalled
    # reader up after 30 s, so 20 s tells the two apart).
    host.view(2, "slow.html")
    host.view(3, "slow.html")
    if host.evaluate(2, 1, "stalledReaders(6)").get("json") != "6":
        fail("the stalled readers did not start")
    time.sleep(2)
    started = time.time()
    answer = host.evaluate(3, 1, "fetchSize('/whole.bin')", limit=20)
    if answer.get("json") != str(WHOLE):
        fail("a %d MiB fetch beside stalled readers: %s" % (WHOLE >> 20, answer))
    print("ok: a %d MiB fetch beside six stalled readers of another view took %.1f s" %
          (WHOLE >> 20, time.time() - started))


def browser_memory(host):
    """The resident MiB of the host's Chromium browser process (0 when gone)."""
    for pid, _, role in base.processes_using(host.profile):
        if role == "browser":
            try:
                with open("/proc/%d/status" % pid) as f:
                    return int(f.read().split("VmRSS:")[1].split()[0]) >> 10
            except (OSError, IndexError, ValueError):
                pass
    return 0


def check_flood(host, kind):
    game = host.game
    host.view(1, "still.html")
    host.view(2, "still.html")
    game.send(type="executeJavaScript", viewId=2, code=FLOODS[kind])
    started = time.time()
    timings = []
    peak = browser_memory(host)
    request = 0
    gone = None
    def settled():  # every answer asked over the last 3 s came within the bound
        late = [at + t for at, t in timings if t > ANSWER_LIMIT]
        return bool(timings) and timings[-1][0] - max(late or [0]) >= 3
    while time.time() - started < FLOOD_SECONDS or (gone is None or not settled()) and \
            time.time() - started < RECOVERY_SECONDS:
        request += 1
        asked = time.time()
        game.send(type="evaluateJavaScript", viewId=1, requestId=request, code="document.title")
        # An answer may take until the flood's bound on recovery.
        answer = game.wait("the other view's answer to request %d" % request,
                           lambda e: e.get("type") == "evaluateResult" and e.get("viewId") == 1 and
                           e.get("requestId") == request, limit=max(60, RECOVERY_SECONDS - (asked - started)))
        took = time.time() - asked
        timings.append((round(asked - started, 1), round(took, 2)))
        if answer.get("json") != '"still"':
            fail("the other view's answer at %.1f s: %s" % (asked - started, answer))
        peak = max(peak, browser_memory(host))
        if gone is None:
            found = [e for e in game.events if e.get("type") == "renderProcessGone" and e.get("viewId") == 2]
            if found:
                gone = (round(time.time() - started, 1), found[0]["reason"])
        # The flooding view's console lines are of no interest here.
        game.events = [e for e in game.events if not (e.get("type") == "console" and e.get("viewId") == 2)]
        time.sleep(0.1)
    worst = max(t for _, t in timings)
    # From when on every answer came within the bound.
    late = [at + t for at, t in timings if t > ANSWER_LIMIT]
    recovered = round(max(late), 1) if late else 0.0
    print("%s flood: the other view's answers (at s, took s): %s" % (kind, timings))
    print("%s flood: worst answer %.2f s, every answer within %.0f s from %.1f s on, browser process peak %d MiB, "
          "the flooding page's end told at %s" % (kind, worst, ANSWER_LIMIT, recovered, peak, gone))
    if not host.alive():
        fail("the host ended during the %s flood" % kind)
    if gone is None:
        fail("the %s flood went on for %d s and its page was not ended" % (kind, FLOOD_SECONDS))
    why = [e for e in game.events if e.get("type") == "log" and e.get("viewId") == 2 and
           "renderer was ended" in e.get("message", "")]
    if not why:
        fail("no log event of view 2 says why its page was ended: %s" %
             [e for e in game.events if e.get("viewId") == 2][-6:])
    if kind in BOUNDED_ONCE_ENDED:
        after = [(at, t) for at, t in timings if at >= gone[0] + DRAIN_SECONDS and t > ANSWER_LIMIT]
        if after:
            fail("the other view took %.2f s to answer at %.1f s, more than %.0f s after the %s flood's page was ended at %.1f s "
                 "(bound %.0f s)" % (after[0][1], after[0][0], DRAIN_SECONDS, kind, gone[0], ANSWER_LIMIT))
    if not settled():
        fail("the other view did not answer within %.0f s again for good within %d s of the %s flood's start" %
             (ANSWER_LIMIT, RECOVERY_SECONDS, kind))
    # The flooding view takes commands again.
    game.send(type="loadUrl", viewId=2, url="app://game/second.html")
    game.event("bridgeReady", 2, limit=30, url="app://game/second.html")
    print("ok: a %s flood: its page's end was told after %.1f s (%s: %s); the other view's worst answer took "
          "%.2f s, and from %.1f s on every one came within %.0f s" %
          (kind, gone[0], gone[1], why[0]["message"], worst, recovered, ANSWER_LIMIT))


def main():
    program = sys.argv[1]
    if not os.access("/usr/bin/chromium", os.X_OK):
        print("skipped: chromium is not installed")
        sys.exit(base.SKIPPED)
    cases = sys.argv[2:]
    for case in cases:
        if case not in CASES:
            fail("no case %s (cases: %s)" % (case, " ".join(CASES)))

    def check(case, host, work):
        if case == "worker":
            check_worker(host, program, work)
        elif case in FLOODS:
            check_flood(host, case)
        else:
            globals()["check_" + case](host)
        if handler_calls(host):
            fail("Chromium ran the system's programs in the %s case: %s" % (case, handler_calls(host)))
    hostile.run_each(program, cases or CASES, Host, check, "quorlin-promises-", may_end=("worker", "queued"))


if __name__ == "__main__":
    main()
