#!/usr/bin/python3
"""Outside checks of the hub's web server: the real `brivane --headless` with a
mock launch monitor, driven by curl, jq and WebSocket clients on loopback.

usage: hub_web.py BRIVANE CHECK   (CHECK: rest, skp, ui, lag, export, assets, slow_bodies)
"""

import asyncio
import base64
import csv
import datetime
import gzip
import hashlib
import io
import json
import os
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import uuid

import websockets

SETTINGS = """\
[webserver.0]
name = "Web"
bind = "127.0.0.1:{port}"

[mock_monitor.0]
name = "Range mock"
shot_interval_s = {interval}
arm_delay_s = 0.1
ball_ready_delay_s = 0.1
post_shot_delay_s = 0.1
"""


def fail(text):
    raise AssertionError(text)


def check(cond, text):
    if not cond:
        fail(text)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class HubLog:
    """What a hub process started with `proc` wrote into `log_path`."""

    def output(self):
        with open(self.log_path) as f:
            return f.read()

    def wait_for(self, text, limit=30):
        until = time.time() + limit
        while time.time() < until:
            if text in self.output():
                return
            if self.proc.poll() is not None:
                fail("hub ended early:\n" + self.output())
            time.sleep(0.05)
        fail("no %r in the hub's output:\n%s" % (text, self.output()))


class Hub(HubLog):
    """The hub in its own process, HOME in a temporary folder; `extra` is
    appended to the settings file; `prepare(home)` runs before it starts."""

    def __init__(self, program, interval=0.5, extra="", settings_dir=None, prepare=None):
        self.home = tempfile.mkdtemp(prefix="brivane-outside-")
        if prepare:
            prepare(self.home)
        self.port = free_port()
        self.settings = os.path.join(settings_dir or self.home, "hub.toml")
        with open(self.settings, "w") as f:
            f.write(SETTINGS.format(port=self.port, interval=interval) + extra)
        self.log_path = os.path.join(self.home, "hub.log")
        env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local", "share"))
        env.pop("BRIVANE_LOG", None)
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen([program, "--headless", "--config", self.settings], stdout=self.log,
                                     stderr=subprocess.STDOUT, env=env)
        self.base = "http://127.0.0.1:%d" % self.port
        self.wait_for("web server listening on")

    def close(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                code = self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                fail("hub did not stop on SIGINT:\n" + self.output())
            check(code == 0, "hub exit code %d:\n%s" % (code, self.output()))
        self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)


def curl(hub, path, *args, max_time=30):
    """curl's status, headers (lower-case names) and body; curl gives up
    after `max_time` seconds."""
    out = subprocess.run(["/usr/bin/curl", "-s", "-S", "--noproxy", "*", "--max-time", str(max_time), "-i", *args,
                          hub.base + path], capture_output=True, check=True).stdout
    head, _, body = out.partition(b"\r\n\r\n")
    lines = head.decode().split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        k, _, v = line.partition(":")
        headers[k.strip().lower()] = v.strip()
    return status, headers, body


# --- REST --------------------------------------------------------------------

def check_rest(hub):
    status, headers, body = curl(hub, "/api/status")
    check(status == 200, "GET /api/status: %d" % status)
    check(headers.get("content-type", "").startswith("application/json"), "status content type %r" % headers)
    doc = json.loads(body)
    check(isinstance(doc, dict), "status body is not an object: %r" % body)

    status, headers, body = curl(hub, "/api/status", "-I")
    check(status == 200 and body == b"", "HEAD /api/status: %d %r" % (status, body))

    status, _, _ = curl(hub, "/no/such/path")
    check(status == 404, "unknown path: %d" % status)
    status, headers, _ = curl(hub, "/api/status", "-X", "DELETE")
    check(status == 405, "DELETE /api/status: %d" % status)
    check("GET" in headers.get("allow", ""), "405 without Allow: %r" % headers)

    # Only the hub's own pages may read; a write from another site is refused,
    # and so is every request that names another host (DNS rebinding).
    status, headers, _ = curl(hub, "/api/status", "-H", "Origin: http://elsewhere.test")
    check(status == 200 and "access-control-allow-origin" not in headers, "cross-origin read: %r" % headers)
    status, headers, _ = curl(hub, "/api/status", "-H", "Origin: " + hub.base)
    check(headers.get("access-control-allow-origin") == hub.base, "own-origin read: %r" % headers)
    status, _, body = curl(hub, "/api/settings", "-H", "Host: rebound.example", "-H", "Origin: http://rebound.example")
    check(status == 421, "foreign Host: %d %r" % (status, body))
    status, _, body = curl(hub, "/api/shots/clear", "-X", "POST", "-H", "Origin: http://elsewhere.test")
    check(status == 403, "cross-site write: %d %r" % (status, body))

    hub.wait_for("mock shot #2")
    until = time.time() + 20
    shots = []
    while time.time() < until and not shots:
        status, _, body = curl(hub, "/api/shots")
        check(status == 200, "GET /api/shots: %d" % status)
        shots = json.loads(body)
        time.sleep(0.2)
    check(isinstance(shots, list) and shots, "no stored shots: %r" % body)
    for s in shots:
        uuid.UUID(s["shot_id"], version=4)

    status, _, body = curl(hub, "/api/settings")
    check(status == 200, "GET /api/settings: %d" % status)
    settings = json.loads(body)
    check("webserver" in json.dumps(settings), "settings lack the web server: %r" % body[:200])

    status, _, body = curl(hub, "/api/shots/clear", "-X", "POST")
    check(status < 300, "POST /api/shots/clear: %d %r" % (status, body))


# --- /skp ----------------------------------------------------------------------

async def recv_json(ws, limit):
    return json.loads(await asyncio.wait_for(ws.recv(), limit))


async def skp_checks(hub):
    url = "ws://127.0.0.1:%d/skp" % hub.port
    async with websockets.connect(url, max_size=None) as peer, websockets.connect(url, max_size=None) as other:
        # The greeting: own actors' states, then one bus.sync.
        greeting = []
        while True:
            m = await recv_json(peer, 10)
            greeting.append(m)
            if m["kind"] == "bus.sync":
                break
        actors = [m["from"] for m in greeting if m["kind"] == "bus.actor"]
        check(actors == sorted(actors), "greeting actors unsorted: %r" % actors)
        # Drain the other peer's greeting too.
        while (await recv_json(other, 10))["kind"] != "bus.sync":
            pass

        # A message of this peer reaches the other peer, never itself.
        mine = {"kind": "x.outside-check", "from": "outside-peer-1", "n": 1}
        await peer.send(json.dumps(mine))
        await peer.send(json.dumps({"kind": "shot.raw", "from": "outside-peer-1"}))

        seen_other = False
        until = time.time() + 20
        while time.time() < until and not seen_other:
            m = await recv_json(other, 20)
            seen_other = m.get("kind") == "x.outside-check" and m.get("from") == "outside-peer-1"
            check(m.get("kind") != "shot.raw", "a peer received shot.raw: %r" % m)
        check(seen_other, "the other peer never saw the message")

        # The live bus: heartbeats every 2 s, and each mock shot under one id.
        beats = []
        shots = {}
        finished = []
        until = time.time() + 30
        while time.time() < until and (len(finished) < 2 or len(beats) < 3):
            m = await recv_json(peer, 20)
            kind = m["kind"]
            check(kind != "shot.raw", "the peer received shot.raw: %r" % m)
            check(m["from"] != "outside-peer-1", "the peer got its own message back: %r" % m)
            if kind == "bus.actor" and m["from"] not in ("outside-peer-1",):
                beats.append(time.time())
            if kind.startswith("shot."):
                shot_id = m["key"]["shot_id"]
                shots.setdefault(shot_id, []).append(kind)
                if kind == "shot.finished":
                    finished.append(shot_id)
        check(len(finished) >= 2, "fewer than two finished shots: %r" % shots)
        for shot_id in finished:
            uuid.UUID(shot_id, version=4)
            kinds = shots[shot_id]
            if kinds[0] != "shot.trigger":
                continue  # joined in the middle of this shot
            check("shot.launch" in kinds, "shot %s lacks its launch: %r" % (shot_id, kinds))
            check(kinds.index("shot.launch") < kinds.index("shot.finished"), "order %r" % kinds)
        check(len(beats) >= 3, "too few heartbeats: %r" % beats)

        await whole_frames(hub, peer)


async def whole_frames(hub, peer):
    """The hub writes what piled up for a reader in one go: the frames stay
    whole and in order while the reader pings in the middle of them (each
    ping's pong goes out between the frames), with lengths under 126 bytes
    and up to 64 KiB (a 16-bit length in the frame's head)."""
    url = "ws://127.0.0.1:%d/skp" % hub.port
    pads = [0, 40, 118, 119, 120, 1000, 65535 - 300, 30000]
    flood = [{"kind": "x.outside-flood", "from": "outside-peer-1", "n": n, "pad": "p" * pads[n % len(pads)]}
             for n in range(240)]
    async with websockets.connect(url, max_size=None, max_queue=None) as reader:
        while (await recv_json(reader, 10))["kind"] != "bus.sync":
            pass

        async def send_flood():
            for m in flood:
                await peer.send(json.dumps(m))
        sending = asyncio.ensure_future(send_flood())
        got = []
        while len(got) < len(flood):
            pong = await reader.ping()
            m = await recv_json(reader, 20)
            if m.get("kind") == "x.outside-flood":
                got.append(m)
            await asyncio.wait_for(pong, 20)
        await sending
        check([m["n"] for m in got] == list(range(len(flood))), "flood out of order: %r" % [m["n"] for m in got])
        check(all(m["pad"] == flood[m["n"]]["pad"] for m in got), "a flood message came through changed")


def check_skp(hub):
    asyncio.run(skp_checks(hub))


# --- /api/ws -------------------------------------------------------------------

async def ui_checks(hub):
    url = "ws://127.0.0.1:%d/api/ws" % hub.port
    async with websockets.connect(url, max_size=None) as ui:
        first = await recv_json(ui, 10)
        check(list(first) == ["snapshot"], "first message is not a snapshot: %r" % list(first))
        snap = first["snapshot"]
        for key in ("actor_id", "card_keys", "states", "cards", "config_generation"):
            check(key in snap, "snapshot lacks %s" % key)
        check("webserver.0" in snap["cards"], "snapshot cards lack the web card: %r" % list(snap["cards"]))
        got_shot = None
        order_ok = False
        until = time.time() + 30
        while time.time() < until and not order_ok:
            m = await recv_json(ui, 20)
            (tag, body), = m.items()
            if tag == "skp":
                check(body["kind"] != "shot.raw", "a dashboard received shot.raw")
                if body["kind"] == "shot.finished" and got_shot == body["key"]["shot_id"]:
                    order_ok = True
            elif tag == "shot":
                got_shot = body["shot_id"]
        check(order_ok, "no shot followed by its shot.finished")


def check_ui(hub):
    asyncio.run(ui_checks(hub))


# --- a dashboard that stops reading --------------------------------------------

async def lag_checks(hub):
    ui_url = "ws://127.0.0.1:%d/api/ws" % hub.port
    skp_url = "ws://127.0.0.1:%d/skp" % hub.port
    # A client with a tiny read buffer that stops reading after the snapshot.
    slow = await websockets.connect(ui_url, max_size=None, max_queue=1, read_limit=2 ** 12)
    check(list(await recv_json(slow, 10)) == ["snapshot"], "slow client: no snapshot")
    fast = await websockets.connect(ui_url, max_size=None)
    check(list(await recv_json(fast, 10)) == ["snapshot"], "fast client: no snapshot")
    pad = "x" * 8000
    count = 3000
    async with websockets.connect(skp_url, max_size=None) as peer:
        while (await recv_json(peer, 10))["kind"] != "bus.sync":
            pass
        # Floods the bus and reads the fast dashboard at the same time. The
        # flood keeps at most a window (some 1.6 MB as the hub weighs them)
        # ahead of what the fast dashboard has read, far within what the
        # hub keeps for a reader: a dashboard that keeps up loses nothing,
        # however slowly a busy machine lets this one loop read it. The
        # slow dashboard still falls behind by the whole flood.
        seen = set()
        window = 100
        until = time.time() + 60

        async def flood():
            for i in range(count):
                while i - len(seen) > window and time.time() < until:
                    await asyncio.sleep(0.001)
                await peer.send(json.dumps({"kind": "x.flood", "from": "outside-flood", "i": i, "pad": pad}))
        async def drain():
            # What the hub sends the flooding peer meanwhile is read, so that
            # its socket keeps flowing and its keepalive answers come in.
            try:
                async for _ in peer:
                    pass
            except websockets.exceptions.ConnectionClosed:
                pass
        draining = asyncio.ensure_future(drain())
        flood_started = time.time()
        sender = asyncio.ensure_future(flood())
        while time.time() < until and len(seen) < count:
            m = await recv_json(fast, 30)
            body = m.get("skp")
            if body and body.get("kind") == "x.flood":
                seen.add(body["i"])
        await sender
        draining.cancel()
        # The fast dashboard is never left behind.
        check(len(seen) == count, "the fast dashboard saw %d of %d" % (len(seen), count))
    # A dashboard that did not read for longer than the hub's write deadline
    # (a slow build can take that long to flood) is closed instead.
    if time.time() - flood_started > 9:
        try:
            while "snapshot" not in await recv_json(slow, 30):
                pass
        except websockets.exceptions.ConnectionClosed:
            pass
        await fast.close()
        return
    # Reading again, the slow dashboard finds a new snapshot after what its
    # socket still held; the hub says why.
    snapshots = 0
    until = time.time() + 60
    while time.time() < until and snapshots < 1:
        m = await recv_json(slow, 30)
        snapshots += "snapshot" in m
    check(snapshots == 1, "the slow dashboard got no new snapshot")
    hub.wait_for("messages behind, sending a snapshot", 30)
    await slow.close()
    await fast.close()


def check_lag(hub):
    asyncio.run(lag_checks(hub))


# --- export --------------------------------------------------------------------

def check_export(hub):
    hub.wait_for("mock shot #3")
    until = time.time() + 20
    lines = []
    while time.time() < until and len(lines) < 2:
        status, headers, body = curl(hub, "/api/shots/export?format=jsonl")
        check(status == 200, "jsonl export: %d %r" % (status, body[:200]))
        lines = [l for l in body.split(b"\n") if l]
        time.sleep(0.3)
    check(len(lines) >= 2, "too few exported shots")
    jq = subprocess.run(["/usr/bin/jq", "-c", "."], input=b"\n".join(lines) + b"\n", capture_output=True)
    check(jq.returncode == 0, "jq refused the export: %r" % jq.stderr)
    for line in lines:
        doc = json.loads(line)
        check(doc["schema"] == 4, "schema %r" % doc.get("schema"))
        for key, value in doc.items():
            if key.endswith("_at") or key == "time":
                datetime.datetime.fromisoformat(value.replace("Z", "+00:00"))
        uuid.UUID(doc["shot_id"], version=4)

    metric = None
    for units in ("imperial", "metric"):
        status, _, body = curl(hub, "/api/shots/export?format=csv&units=" + units)
        check(status == 200, "csv export: %d %r" % (status, body[:200]))
        check(b"\r\n" in body and body.count(b"\n") == body.count(b"\r\n"), "CSV lines do not end in CRLF")
        rows = list(csv.reader(io.StringIO(body.decode("utf-8-sig"), newline="")))
        check(len(rows) >= 3, "too few CSV rows")
        width = len(rows[0])
        check(width in (58, 59), "CSV has %d columns" % width)
        for row in rows:
            check(len(row) == width, "a CSV row of %d cells" % len(row))
        if units == "metric":
            metric = rows
        else:
            imperial = rows
    # The same shots in both unit systems: the mock shoots on, so the later
    # (metric) export holds every shot of the earlier one, and maybe more;
    # the rows are paired by shot id.
    header_i, header_m = imperial[0], metric[0]
    check("shot_id" in header_i and "shot_id" in header_m, "no shot_id column")
    ids_i = [r[header_i.index("shot_id")] for r in imperial[1:]]
    by_id_m = {r[header_m.index("shot_id")]: r for r in metric[1:]}
    check(all(i in by_id_m for i in ids_i), "a shot of the imperial export is missing from the later metric one")
    metric = [header_m] + [by_id_m[i] for i in ids_i]
    def column(header, rows, prefix):
        for i, name in enumerate(header):
            if name.lower().startswith(prefix):
                return [r[i] for r in rows[1:]]
        return None
    # (column prefix, imperial to metric factors that the table may use)
    pairs = [("ball_speed_", (0.44704, 1.609344)), ("carry_", (0.9144,)), ("club_speed_", (0.44704, 1.609344))]
    compared = 0
    for prefix, factors in pairs:
        col_i = column(header_i, imperial, prefix)
        col_m = column(header_m, metric, prefix)
        check(col_i is not None and col_m is not None, "no %s column" % prefix)
        for a, b in zip(col_i, col_m):
            if not a or not b:
                continue
            x, y = float(a), float(b)
            check(any(abs(x * f - y) <= 0.002 * max(1.0, abs(y)) for f in factors),
                  "%s disagrees: %s imperial and %s metric" % (prefix, a, b))
            compared += 1
    check(compared >= 3, "too few values compared across unit systems")


# --- The dashboard's page, browser build and icons ---------------------------

def png_size(data):
    check(data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", "not a PNG")
    return struct.unpack(">II", data[16:24])


def check_assets(hub):
    """What the hub carries, fetched with curl: content types, lengths equal
    to the bodies and no caching headers of their own; the page's integrity
    digests are the SHA-384 of the files served; the page and the browser
    build's files go out in gzip to a client that takes it, as they are to
    one that does not; the icons have their sizes; other paths are 404."""
    status, headers, page = curl(hub, "/")
    check(status == 200, "GET /: %d" % status)
    check(headers.get("content-type") == "text/html; charset=utf-8", "page content type %r" % headers)
    text = page.decode()
    check("<title>brivane</title>" in text, "page title: %r" % text[:200])
    status, _, _ = curl(hub, "/brivane-ui.js", "-I")
    built = status == 200
    if built:
        check('id="the_canvas_id"' in text, "no canvas the_canvas_id in the page")
        for path, kind in (("/brivane-ui.js", "application/javascript"), ("/brivane-ui_bg.wasm", "application/wasm")):
            status, headers, body = curl(hub, path)
            check(status == 200 and headers.get("content-type") == kind, "%s: %d %r" % (path, status, headers))
            check(int(headers.get("content-length", -1)) == len(body), "%s: length %r for %d bytes"
                  % (path, headers.get("content-length"), len(body)))
            digest = "sha384-" + base64.b64encode(hashlib.sha384(body).digest()).decode()
            check(re.search(r'href="%s"[^>]*integrity="%s"' % (re.escape(path), re.escape(digest)), text),
                  "the page's digest of %s is not %s" % (path, digest))
        wasm = curl(hub, "/brivane-ui_bg.wasm")[2]
        check(wasm[:4] == b"\0asm" and len(wasm) < 7_000_000, "wasm: %r..., %d bytes" % (wasm[:4], len(wasm)))
        # In gzip to a client that takes it, as it is to one that does not;
        # both say that the answer varies by Accept-Encoding.
        for path in ("/", "/brivane-ui.js", "/brivane-ui_bg.wasm"):
            _, plain_headers, plain = curl(hub, path)
            check(plain_headers.get("vary") == "Accept-Encoding" and "content-encoding" not in plain_headers,
                  "%s without Accept-Encoding: %r" % (path, plain_headers))
            status, headers, packed = curl(hub, path, "-H", "Accept-Encoding: gzip, deflate, br")
            check(status == 200 and headers.get("content-encoding") == "gzip" and
                  headers.get("vary") == "Accept-Encoding", "%s to a gzip client: %d %r" % (path, status, headers))
            check(int(headers.get("content-length", -1)) == len(packed) < len(plain),
                  "%s: %d gzip bytes for %d" % (path, len(packed), len(plain)))
            check(gzip.decompress(packed) == plain, "%s: the gzip form is not the file" % path)
            _, refused, body = curl(hub, path, "-H", "Accept-Encoding: gzip;q=0, identity")
            check("content-encoding" not in refused and body == plain, "%s with gzip;q=0: %r" % (path, refused))
        print("wasm: %d bytes, %d in gzip" % (len(wasm), len(curl(hub, "/brivane-ui_bg.wasm", "-H",
                                                                    "Accept-Encoding: gzip")[2])))
    else:
        check("not part of this hub" in text, "a hub without the browser build says so: %r" % text[:300])
        status, _, _ = curl(hub, "/brivane-ui_bg.wasm", "-I")
        check(status == 404, "wasm without the browser build: %d" % status)

    status, headers, ico = curl(hub, "/favicon.ico")
    check(status == 200 and headers.get("content-type") == "image/x-icon", "favicon.ico: %d %r" % (status, headers))
    check(ico[:4] == b"\0\0\1\0", "ICO header %r" % ico[:4])
    count = struct.unpack_from("<H", ico, 4)[0]
    sizes = sorted((ico[6 + 16 * i] or 256) for i in range(count))
    check(sizes == [16, 32, 48], "ICO image sizes %r" % sizes)
    for path, side in (("/favicon-32.png", 32), ("/apple-touch-icon.png", 180)):
        status, headers, body = curl(hub, path)
        check(status == 200 and headers.get("content-type") == "image/png", "%s: %d %r" % (path, status, headers))
        check(png_size(body) == (side, side), "%s is %r" % (path, png_size(body)))
        check("cache-control" not in headers and "etag" not in headers, "%s: headers of its own %r" % (path, headers))

    for path in ("/index.html", "/brivane-ui.jsx", "/favicon.icox", "/assets/brivane-ui.js"):
        status, _, _ = curl(hub, path)
        check(status == 404, "%s: %d" % (path, status))


# --- Slow request bodies -------------------------------------------------------

def slow_body(hub, head, stop, opened):
    """Sends the request head, then a byte of its body every 2 s, until
    `stop`; opened again at once each time the hub answers or closes it."""
    while not stop.is_set():
        s = socket.create_connection(("127.0.0.1", hub.port))
        opened.append(1)
        try:
            s.sendall(head)
            while not stop.is_set():
                s.sendall(b"{")
                if select.select([s], [], [], 2)[0]:
                    break
        except OSError:
            pass
        s.close()


def check_slow_bodies(hub):
    """Clients that send their bodies slowly hold no room that other posts
    need, however often they come again: four send a head with
    Content-Length: 16777216 and then a byte every 2 s, one a chunked body
    that never ends, one such a body to a path that takes none (POST /nope)
    and one to a route that takes none (GET /api/status), each opened again
    at once when the hub answers or closes it. Meanwhile a dashboard's
    settings saves, shot groupings and golfer picks are all answered as they
    would be without them."""
    stop = threading.Event()
    opened = []
    post = "POST /api/settings HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
    heads = [post + "Content-Length: 16777216\r\n\r\n"] * 4 + [
        post + "Transfer-Encoding: chunked\r\n\r\n100000\r\n",
        "POST /nope HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 16777216\r\n\r\n",
        "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 16777216\r\n\r\n"]
    threads = [threading.Thread(target=slow_body, args=(hub, h.encode(), stop, opened)) for h in heads]
    for t in threads:
        t.start()
    try:
        time.sleep(1)
        status, _, settings = curl(hub, "/api/settings")
        check(status == 200, "GET /api/settings: %d" % status)
        path = os.path.join(hub.home, "settings.json")
        with open(path, "wb") as f:
            f.write(settings)
        asks = [("save", "/api/settings", "@" + path), ("grouping", "/api/shots/grouping", '{"mode":"by_club"}'),
                ("pick", "/api/select", '{"club":"7I"}')]
        for _ in range(6):
            for what, target, data in asks:
                status, _, body = curl(hub, target, "-X", "POST", "-H", "Content-Type: application/json",
                                       "--data-binary", data)
                check(status == 200, "%s beside slow bodies: %d %r" % (what, status, body[:200]))
            time.sleep(0.5)
    finally:
        stop.set()
        for t in threads:
            t.join()
    print("slow bodies: %d connections opened; every save, grouping and pick answered" % len(opened))


CHECKS = {"rest": check_rest, "skp": check_skp, "ui": check_ui, "lag": check_lag, "export": check_export,
          "assets": check_assets, "slow_bodies": check_slow_bodies}


def run_check(hub, check_fn, name):
    """Runs one check on the hub, then stops it; a failed stop is reported
    only when the check itself passed."""
    ok = False
    try:
        check_fn(hub)
        ok = True
    finally:
        try:
            hub.close()
        except AssertionError:
            if ok:
                raise
    print("ok:", name)


def main():
    program, name = sys.argv[1], sys.argv[2]
    run_check(Hub(program), CHECKS[name], name)


if __name__ == "__main__":
    main()
