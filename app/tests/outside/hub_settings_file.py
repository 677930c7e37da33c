#!/usr/bin/python3
"""Outside checks of the hub and its settings file: the real
`brivane --headless`, its settings file in a temporary folder.

- one_hub: a second hub on the same file (named directly or through a
  link) ends at once with status 1 and "another hub is running on <file>
  (pid N)", starting no card and leaving the first hub and the file as they
  were; after a kill -9 of the first, a new hub starts on the file.
- web_bind: with another program on 127.0.0.2:P, a save moving the web
  server from 127.0.0.1:P to 0.0.0.0:P or [::]:P is refused with 400 and
  leaves the file and the server as they were; at start-up a bind that is
  no address (port 99999, "127.0.0:P", a word, an empty text) is a
  settings error naming the file, the bind's line and column, and the hub
  runs on the rest of the file (its mock card starts) without that server.
- grouping_flood: a flood of grouping commands on /api/ws writes the
  settings file a few times, not once per command, and the file ends with
  the last grouping sent.
- save_floods: the same for every other road that saves a setting from a
  command: 16 HTTP clients alternating POST /api/shots/grouping (each
  answered with a grouping in effect), golfer picks on /api/ws and by POST
  /api/select; each flood renames the settings file about once a second at
  most, and the file ends with the last value sent.
- noop_saves: commands and posts that change nothing write nothing: golfer
  picks on /api/ws with a grouping the settings hold already after each
  rename the file no more often than picks alone, and 16 HTTP clients
  posting the settings document unchanged rename it never.

usage: hub_settings_file.py BRIVANE CHECK   (CHECK: one_hub, web_bind, grouping_flood, save_floods, noop_saves)
"""

import asyncio
import ctypes
import http.client
import ctypes.util
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

import websockets

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from hub_web import SETTINGS, Hub, HubLog, check, curl, fail, run_check  # noqa: E402


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def env_for(home):
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"))
    env.pop("BRIVANE_LOG", None)
    return env


# --- one_hub ---------------------------------------------------------------------

def second_hub(program, config, home):
    """A second hub on `config`: its exit status and its output."""
    try:
        done = subprocess.run([program, "--headless", "--config", config], capture_output=True, text=True,
                              env=env_for(home), timeout=60)
    except subprocess.TimeoutExpired:
        fail("the second hub on %s did not end" % config)
    return done.returncode, done.stdout, done.stderr


def check_one_hub(hub):
    before = file_bytes(hub.settings)
    listing = sorted(os.listdir(os.path.dirname(hub.settings)))
    link = os.path.join(hub.home, "link.toml")
    os.symlink(hub.settings, link)
    wanted = "another hub is running on %s (pid %d)" % (hub.settings, hub.proc.pid)
    for config in (hub.settings, link):
        code, out, err = second_hub(hub.program, config, hub.home)
        check(code == 1, "second hub on %s: exit status %d\n%s%s" % (config, code, out, err))
        check(wanted in err, "second hub on %s: stderr %r, wanted %r" % (config, err, wanted))
        check("starting actor" not in out + err, "the second hub started a card:\n" + out + err)
    check(file_bytes(hub.settings) == before, "the settings file changed")
    check(sorted(os.listdir(os.path.dirname(hub.settings))) == sorted(listing + ["link.toml"]),
          "files beside the settings: %r" % os.listdir(hub.home))
    status, _, _ = curl(hub, "/api/status")
    check(status == 200 and hub.proc.poll() is None, "the first hub stopped answering")

    # A hard link is another name of the same file, in a folder of its own:
    # refused too, also once a save has put a new file in the settings' place
    # (a link made before it names the old file, no longer the settings).
    folder = tempfile.mkdtemp(prefix="brivane-outside-link-")
    try:
        hard = os.path.join(folder, "same.toml")
        for when in ("before a save", "after a save"):
            os.link(hub.settings, hard)
            code, out, err = second_hub(hub.program, hard, hub.home)
            wanted = "another hub is running on %s (pid %d)" % (hard, hub.proc.pid)
            check(code == 1, "second hub on a hard link %s: exit status %d\n%s%s" % (when, code, out, err))
            check(wanted in err, "second hub on a hard link %s: stderr %r, wanted %r" % (when, err, wanted))
            check("starting actor" not in out + err, "the second hub started a card:\n" + out + err)
            os.unlink(hard)
            status, _, body = curl(hub, "/api/shots/grouping", "-H", "Content-Type: application/json",
                                   "--data-binary", '{"mode":"none"}')
            check(status == 200, "POST grouping: %d %r" % (status, body))
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    # A hub on another file is another hub.
    other = Hub(hub.program)
    other.close()

    # Killed outright, the first hub leaves no lock behind.
    hub.proc.kill()
    hub.proc.wait(20)
    log_path = os.path.join(hub.home, "again.log")
    with open(log_path, "w") as log:
        again = subprocess.Popen([hub.program, "--headless", "--config", link], stdout=log, stderr=subprocess.STDOUT,
                                 env=env_for(hub.home))
    watcher = HubLog()
    watcher.proc, watcher.log_path = again, log_path
    try:
        watcher.wait_for("web server listening on")
    finally:
        again.send_signal(signal.SIGINT)
        code = again.wait(20)
    check(code == 0, "the new hub's exit status %d:\n%s" % (code, watcher.output()))
    check(os.path.islink(link), "the link is no link any more")


# --- web_bind ----------------------------------------------------------------------

def check_web_bind(hub):
    other = socket.socket()
    other.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    other.bind(("127.0.0.2", hub.port))
    other.listen(1)
    try:
        before = file_bytes(hub.settings)
        status, _, body = curl(hub, "/api/settings")
        check(status == 200, "GET /api/settings: %d" % status)
        doc = json.loads(body)
        for host in ("0.0.0.0", "[::]"):
            bind = "%s:%d" % (host, hub.port)
            doc["webserver"]["0"]["bind"] = bind
            status, _, body = curl(hub, "/api/settings?scope=webserver.0", "-H", "Content-Type: application/json",
                                   "--data-binary", json.dumps(doc))
            check(status == 400, "POST moving the server to %s: %d %r" % (bind, status, body))
            text = json.loads(body).get("error", "")
            check("can't listen on " + bind in text and "Address already in use" in text,
                  "POST moving the server to %s answered %r" % (bind, body))
            check(file_bytes(hub.settings) == before, "the settings file changed")
            status, _, _ = curl(hub, "/api/status")
            check(status == 200, "the server stopped answering on 127.0.0.1")
    finally:
        other.close()

    # At start-up.
    for bind in ("127.0.0.1:99999", "127.0.0:%d" % hub.port, "nonsense", ""):
        home = tempfile.mkdtemp(prefix="brivane-outside-")
        try:
            config = os.path.join(home, "hub.toml")
            with open(config, "w") as f:
                f.write(SETTINGS.format(port=hub.port, interval=30).replace("127.0.0.1:%d" % hub.port, bind))
            log_path = os.path.join(home, "hub.log")
            with open(log_path, "w") as log:
                proc = subprocess.Popen([hub.program, "--headless", "--config", config], stdout=log,
                                        stderr=subprocess.STDOUT, env=env_for(home))
            watcher = HubLog()
            watcher.proc, watcher.log_path = proc, log_path
            try:
                # Every card has been started (or not) by then.
                watcher.wait_for("running headless (no native GUI)")
                out = watcher.output()
                wanted = ("%s: line 3, column 8: webserver.0: bind: must be ip:port, e.g. 127.0.0.1:5880; "
                          "that card does not start until it is fixed" % config)
                check(wanted in out, "bind %r: no %r in the hub's output:\n%s" % (bind, wanted, out))
                check("failed to parse" not in out, "bind %r: the file was refused:\n%s" % (bind, out))
                check("starting actor 'mock_monitor.0' (Range mock)" in out,
                      "bind %r: the file's mock card did not start:\n%s" % (bind, out))
                check("starting actor 'webserver.0'" not in out and "web server listening on" not in out,
                      "bind %r: a web server started:\n%s" % (bind, out))
            finally:
                proc.send_signal(signal.SIGINT)
                code = proc.wait(20)
            check(code == 0, "bind %r: exit status %d:\n%s" % (bind, code, watcher.output()))
        finally:
            shutil.rmtree(home, ignore_errors=True)


# --- grouping_flood ------------------------------------------------------------------

IN_MOVED_FROM = 0x00000040
IN_MOVED_TO = 0x00000080


class Renames:
    """Counts the renames onto one file name in a folder (inotify)."""

    def __init__(self, folder, name):
        self.libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK)
        check(self.fd >= 0, "inotify_init1 failed")
        # The moves from the temporary names too: the kernel merges an event
        # into the one before it when they are the same and that one is
        # unread, so that moves onto the name alone would be counted once.
        check(self.libc.inotify_add_watch(self.fd, folder.encode(), IN_MOVED_FROM | IN_MOVED_TO) >= 0,
              "inotify_add_watch failed")
        self.name = name.encode()
        self.count = 0

    def read(self):
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return self.count
            at = 0
            while at + 16 <= len(data):
                _, mask, _, length = struct.unpack_from("iIII", data, at)
                name = data[at + 16:at + 16 + length].rstrip(b"\0")
                if mask & IN_MOVED_TO and name == self.name:
                    self.count += 1
                at += 16 + length

    def close(self):
        os.close(self.fd)


async def flood(port, n):
    async with websockets.connect("ws://127.0.0.1:%d/api/ws" % port, max_size=None) as ws:
        modes = ["by_club", "none", "by_set"]
        for i in range(n):
            await ws.send(json.dumps({"local": {"cmd": "grouping", "mode": modes[i % 3]}}))
        # The last one sent: by_set when n % 3 == 0.
        await ws.send(json.dumps({"local": {"cmd": "grouping", "mode": "by_club"}}))


def check_grouping_flood(hub):
    renames = Renames(os.path.dirname(hub.settings), os.path.basename(hub.settings))
    try:
        sent = 3000
        asyncio.run(flood(hub.port, sent))
        # The last grouping reaches the file.
        until = time.time() + 30
        while time.time() < until and 'shot_grouping = "by_club"' not in file_bytes(hub.settings).decode():
            time.sleep(0.1)
        check('shot_grouping = "by_club"' in file_bytes(hub.settings).decode(),
              "the last grouping is not in the file:\n" + file_bytes(hub.settings).decode())
        # Then nothing more is written.
        settled = renames.read()
        time.sleep(1.5)
        check(renames.read() == settled, "the file is still written after the flood")
        check(settled <= 30, "%d commands wrote the file %d times" % (sent + 1, settled))
        status, _, body = curl(hub, "/api/settings")
        check(json.loads(body).get("shot_grouping") == "by_club", "GET shows %r" % body[:200])
    finally:
        renames.close()


# --- save_floods ---------------------------------------------------------------------

GOLFERS = """
[[golfers]]
identifiers = ["brivane.ann"]
name = "Ann"

[[golfers]]
identifiers = ["brivane.bob"]
name = "Bob"

[[golfers]]
identifiers = ["brivane.cy"]
name = "Cy"
"""

FLOOD_S = 5
# A save a second, and as many again for a loaded machine's late turns:
# the floods it replaces wrote hundreds to thousands a second.
MOST_RENAMES = 3 * FLOOD_S + 10


def post(port, path, body):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        conn.request("POST", path, json.dumps(body), {"Content-Type": "application/json"})
        res = conn.getresponse()
        return res.status, res.read()
    finally:
        conn.close()


def http_flood(port, path, bodies, clients):
    """`clients` threads, each posting the bodies in turn on a connection of
    its own for FLOOD_S seconds; every answer (status, body)."""
    answers = []
    lock = threading.Lock()

    def client(n):
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        until = time.time() + FLOOD_S
        i = n
        try:
            while time.time() < until:
                conn.request("POST", path, json.dumps(bodies[i % len(bodies)]), {"Content-Type": "application/json"})
                res = conn.getresponse()
                got = (res.status, res.read())
                with lock:
                    answers.append(got)
                i += 1
        finally:
            conn.close()

    threads = [threading.Thread(target=client, args=(n,)) for n in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return answers


# Picks on the socket: a few seconds' work for a hub built with sanitizers.
WS_PICKS = 4000


async def ws_picks(port, golfers, last="brivane.cy", between=None):
    """Picks sent for FLOOD_S seconds (WS_PICKS at most), each followed by
    the message `between` when one is given, then a last pick (of `last`),
    whose answer (as every other) the dashboard reads before it closes."""
    # The hub works through the backlog of picks a while: no pings meanwhile.
    async with websockets.connect("ws://127.0.0.1:%d/api/ws" % port, max_size=None, ping_interval=None) as ws:
        answered = asyncio.Event()

        async def read():
            async for text in ws:
                if '"bus.reply"' in text and '"ref":"last"' in text.replace(" ", ""):
                    answered.set()

        reader = asyncio.ensure_future(read())
        until = time.time() + FLOOD_S
        i = 0
        while time.time() < until and i < WS_PICKS:
            for _ in range(50):
                await ws.send(json.dumps({"skp": {"kind": "golfer.select", "from": "ui", "ref": str(i),
                                                  "golfer": golfers[i % len(golfers)]}}))
                if between is not None:
                    await ws.send(json.dumps(between))
                i += 1
            await asyncio.sleep(0)
        await ws.send(json.dumps({"skp": {"kind": "golfer.select", "from": "ui", "ref": "last",
                                          "golfer": last}}))
        await asyncio.wait_for(answered.wait(), 120)
        reader.cancel()
    return i + 1


def settled_on(hub, renames, text, what):
    """Waits until the file holds `text`; then nothing more is written. The
    renames of the settings file since the last call."""
    until = time.time() + 30
    while time.time() < until and text not in file_bytes(hub.settings).decode():
        time.sleep(0.1)
    check(text in file_bytes(hub.settings).decode(), "%s: the last value is not in the file:\n%s" % (
        what, file_bytes(hub.settings).decode()))
    before = renames.count
    settled = renames.read()
    time.sleep(1.5)
    check(renames.read() == settled, "%s: the file is still written after the flood" % what)
    return settled - before


def check_save_floods(hub):
    renames = Renames(os.path.dirname(hub.settings), os.path.basename(hub.settings))
    try:
        # 16 HTTP clients alternating two groupings (the file leaves out
        # by_set, the default), then one more.
        modes = ["by_club", "by_set"]
        answers = http_flood(hub.port, "/api/shots/grouping", [{"mode": m} for m in modes], 16)
        check(all(status == 200 and json.loads(body).get("mode") in modes
                  for status, body in answers), "answers: %r" % sorted(set(answers))[:5])
        status, body = post(hub.port, "/api/shots/grouping", {"mode": "none"})
        check(status == 200 and json.loads(body) == {"mode": "none"}, "the last grouping: %d %r" % (status, body))
        written = settled_on(hub, renames, 'shot_grouping = "none"', "POST /api/shots/grouping")
        print("POST /api/shots/grouping: %d answers, %d renames" % (len(answers) + 1, written))
        check(written <= MOST_RENAMES, "%d grouping posts renamed the file %d times" % (len(answers) + 1, written))

        # Golfer picks on the dashboard socket.
        sent = asyncio.run(ws_picks(hub.port, ["brivane.ann", "brivane.bob"]))
        written = settled_on(hub, renames, 'selected_golfer = "brivane.cy"', "golfer.select on /api/ws")
        print("golfer.select on /api/ws: %d picks, %d renames" % (sent, written))
        check(written <= MOST_RENAMES, "%d golfer picks renamed the file %d times" % (sent, written))

        # Golfer picks by HTTP.
        answers = http_flood(hub.port, "/api/select", [{"golfer": g} for g in ("brivane.ann", "brivane.bob")], 4)
        check(all(status == 200 for status, _ in answers), "answers: %r" % sorted(set(answers))[:5])
        status, _ = post(hub.port, "/api/select", {"golfer": "brivane.ann", "handedness": "lh"})
        check(status == 200, "the last pick: %d" % status)
        # Its handedness is the one no pick of the flood gave.
        written = settled_on(hub, renames, 'handed = "lh"', "POST /api/select")
        print("POST /api/select: %d picks, %d renames" % (len(answers) + 1, written))
        check(written <= MOST_RENAMES, "%d golfer posts renamed the file %d times" % (len(answers) + 1, written))
        check('selected_golfer = "brivane.ann"' in file_bytes(hub.settings).decode(), "the last golfer is not in the file")
    finally:
        renames.close()


# --- noop_saves ----------------------------------------------------------------------

def check_noop_saves(hub):
    renames = Renames(os.path.dirname(hub.settings), os.path.basename(hub.settings))
    try:
        # Golfer picks on the dashboard socket alone, then with a grouping
        # that the settings hold already (by_set) after each: the groupings
        # write nothing and leave the picks held, so that both floods write
        # about as often.
        sent = asyncio.run(ws_picks(hub.port, ["brivane.ann", "brivane.bob"]))
        alone = settled_on(hub, renames, 'selected_golfer = "brivane.cy"', "picks alone")
        print("golfer.select on /api/ws: %d picks, %d renames" % (sent, alone))
        check(alone <= MOST_RENAMES, "%d golfer picks renamed the file %d times" % (sent, alone))
        same = {"local": {"cmd": "grouping", "mode": "by_set"}}
        sent = asyncio.run(ws_picks(hub.port, ["brivane.bob", "brivane.cy"], last="brivane.ann", between=same))
        written = settled_on(hub, renames, 'selected_golfer = "brivane.ann"', "picks and unchanged groupings")
        print("golfer.select and the unchanged grouping on /api/ws: %d picks, as many groupings, %d renames"
              % (sent, written))
        check(written <= MOST_RENAMES, "%d golfer picks between unchanged groupings renamed the file %d times"
              % (sent, written))
        check("shot_grouping" not in file_bytes(hub.settings).decode(), "the grouping changed in the file")

        # 16 clients posting the settings document as it is: every post is
        # answered as a save, and none writes.
        status, _, body = curl(hub, "/api/settings")
        check(status == 200, "GET /api/settings: %s" % status)
        doc = json.loads(body)
        before = file_bytes(hub.settings)
        start = renames.read()
        answers = http_flood(hub.port, "/api/settings", [doc], 16)
        check(all(status == 200 for status, _ in answers), "answers: %r" % sorted(set(answers))[:5])
        check(len(set(answers)) == 1, "the answers differ: %r" % sorted(set(answers))[:5])
        time.sleep(1.5)
        written = renames.read() - start
        print("POST /api/settings of the unchanged document: %d posts, %d renames" % (len(answers), written))
        check(written == 0, "%d unchanged documents renamed the file %d times" % (len(answers), written))
        check(file_bytes(hub.settings) == before, "the file changed")
    finally:
        renames.close()


CHECKS = {"one_hub": check_one_hub, "web_bind": check_web_bind, "grouping_flood": check_grouping_flood,
          "save_floods": check_save_floods, "noop_saves": check_noop_saves}


def main():
    program, name = sys.argv[1], sys.argv[2]
    hub = Hub(program, extra=GOLFERS if name in ("save_floods", "noop_saves") else "")
    hub.program = program
    run_check(hub, CHECKS[name], name)


if __name__ == "__main__":
    main()
