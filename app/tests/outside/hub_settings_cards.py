#!/usr/bin/python3
"""Outside check of the Settings page in the hub's window: the real
`brivane` with a mock launch monitor on a private Xvfb, driven with
xdotool at the places tesseract reads on its screenshots.

Through the page's add menus it adds an Open Connect client and an Open
Connect server card and saves them; the hub's settings file (read with
tomllib) and its /api/status then hold both, and the server listens. A
bind address with a port out of range shows the card's error line and
cannot be saved; a device address with a port out of range, posted to
the hub, is refused with the hub's own message. The file stays as it was
after each refusal.

usage: hub_settings_cards.py BRIVANE OUTDIR CHECK   (CHECK: add)
Exits with 77 (skipped) when Xvfb, xdotool or tesseract is not installed.
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import time
import tomllib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from hub_web import check, fail, free_port  # noqa: E402
from hub_window import GREEN, MOCK, SKIPPED, WEB, Hub, Screen, coloured  # noqa: E402
from screen_words import WordPage  # noqa: E402


class Page(WordPage):
    """The window's screenshots, and xdotool's pointer and keyboard."""

    def __init__(self, hub, wid, outdir):
        self.hub, self.wid, self.outdir = hub, wid, outdir

    def take(self, name):
        path = os.path.join(self.outdir, "hub-settings-%s.png" % name)
        # Until the window is mapped, import cannot read it: no picture yet.
        if self.hub.x("import", "-window", str(self.wid), path).returncode != 0:
            return None
        return path

    def click(self, x, y):
        # The pointer rests on the spot for a few frames before the press,
        # as a hand's would: the widget under it is hovered first.
        self.hub.x("xdotool", "mousemove", "--window", str(self.wid), str(int(x)), str(int(y)))
        time.sleep(0.3)
        self.hub.x("xdotool", "mousedown", "1")
        time.sleep(0.2)
        self.hub.x("xdotool", "mouseup", "1")
        time.sleep(0.4)

    def move(self, x, y):
        self.hub.x("xdotool", "mousemove", "--window", str(self.wid), str(int(x)), str(int(y)))

    def focus(self):
        self.hub.x("xdotool", "windowfocus", "--sync", str(self.wid))

    def type_text(self, text):
        self.hub.x("xdotool", "type", "--delay", "30", text)

    def key(self, keys):
        """A key held for a few frames: the window reads whether a key is
        down once a frame, so a press and release in one frame is lost."""
        self.hub.x("xdotool", "keydown", keys)
        time.sleep(0.15)
        self.hub.x("xdotool", "keyup", keys)
        time.sleep(0.15)


def get(port, path):
    got = subprocess.run(["/usr/bin/curl", "-s", "--noproxy", "*", "--max-time", "10",
                          "http://127.0.0.1:%d%s" % (port, path)], capture_output=True, text=True)
    return json.loads(got.stdout)


def post(port, document):
    posted = subprocess.run(["/usr/bin/curl", "-s", "--noproxy", "*", "--max-time", "10", "-w", "\n%{http_code}",
                             "-H", "Content-Type: application/json", "--data-binary", "@-",
                             "http://127.0.0.1:%d/api/settings" % port],
                            input=json.dumps(document), capture_output=True, text=True)
    body, _, code = posted.stdout.rpartition("\n")
    return int(code or 0), body


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def wait_section(hub, kind, limit=15):
    """The only section of that kind in the hub's settings file, once it is there."""
    until = time.time() + limit
    doc = {}
    while time.time() < until:
        doc = tomllib.loads(read_file(hub.settings).decode())
        if len(doc.get(kind, {})) == 1:
            return next(iter(doc[kind].items()))
        time.sleep(0.3)
    fail("no %s section saved:\n%s\n%s" % (kind, json.dumps(doc, indent=1), hub.output()))


def wait_status(port, key, limit=15):
    until = time.time() + limit
    status = {}
    while time.time() < until:
        status = get(port, "/api/status")
        if key in json.dumps(status):
            return
        time.sleep(0.3)
    fail("/api/status does not show %s: %s" % (key, json.dumps(status)))


def listening(port, limit=15):
    until = time.time() + limit
    while time.time() < until:
        with socket.socket() as s:
            s.settimeout(1)
            if s.connect_ex(("127.0.0.1", port)) == 0:
                return True
        time.sleep(0.3)
    return False


def save_lit(page, name):
    """Whether the card's Save (right of its Cancel) shows the accent green of
    an enabled button; a disabled one is drawn dimmed."""
    cancel = page.find(name, "Cancel")
    x, y = int(cancel[1] + cancel[3] + 39), int(cancel[2] + cancel[4] / 2)
    return coloured(page.path, (24, 8, x - 12, y - 4), (GREEN,), spread=30) > 40


def plus_of(heading):
    """Where the add button that follows a section heading sits."""
    _, left, top, width, height = heading
    return left + width + 19, top + height / 2


def add_cards(page, hub, port):
    """Through the Settings page: an Open Connect client card from the
    Software menu, saved; an Open Connect server card from the launch
    monitors' menu, refused with a port out of range, then saved on a free
    loopback port. The settings file, /api/status and the server's socket
    show both."""
    # The Settings tab, third in the bar (clicked again while the
    # dashboard is still coming up).
    until = time.time() + 20
    while time.time() < until and not page.shows("settings", "SOFTWARE"):
        page.click(124, 26)
    # Software: its add button follows the heading; the preset of the
    # menu makes the card, and its Save stores it.
    page.click_word(page.open_menu("software-menu", lambda: plus_of(page.find("settings", "SOFTWARE")), "GSPro"))
    page.click_save("client-card")
    client_id, client = wait_section(hub, "openconnect_client")
    check(client.get("address") == "127.0.0.1:921" and client.get("name") == "Open Connect",
          "client section: %r" % client)
    check(client.get("chipping_clubs") == ["GW", "SW", "LW"] and client.get("putting_clubs") == ["PT"],
          "client clubs: %r" % client)
    wait_status(port, "openconnect_client." + client_id)

    # Launch monitors: the Open Connect server, moved to a free loopback port.
    page.click_word(page.open_menu("monitor-menu", lambda: plus_of(page.find("client-saved", "MONITORS", after="LAUNCH")),
                                   "Server", after="Connect"))
    bind = page.find("server-card", "0.0.0.0:921")
    before = read_file(hub.settings)

    # A port out of range: the error line shows, Save is dimmed and does nothing.
    page.replace_text(bind, "127.0.0.1:99999")
    # (The box's hint may cover the rest of the line once the pointer rests on it.)
    page.find("bad-bind", "bind", after="Invalid", limit=10)
    check(not save_lit(page, "bad-bind"), "Save is enabled with an invalid bind address")
    page.click_save("bad-bind")
    time.sleep(1.5)
    check(read_file(hub.settings) == before, "the file changed on a refused save")
    check("openconnect_server" not in get(port, "/api/settings"), "the bad card reached the hub")

    server_port = free_port()
    page.replace_text(page.find("bad-bind", "127.0.0.1:99999"), "127.0.0.1:%d" % server_port)
    until = time.time() + 10
    while time.time() < until and page.shows("good-bind", "Invalid"):
        time.sleep(0.3)
    check(not page.shows("good-bind", "Invalid"), "the error line stays for a good bind address")
    check(save_lit(page, "good-bind"), "Save stays dimmed for a good bind address")
    page.click_save("good-bind")
    server_id, server = wait_section(hub, "openconnect_server")
    check(server.get("bind") == "127.0.0.1:%d" % server_port, "server section: %r" % server)
    wait_status(port, "openconnect_server." + server_id)
    check(listening(server_port), "the server card does not listen on %d" % server_port)
    # Both cards stay in the file, beside the mock and the web server.
    doc = tomllib.loads(read_file(hub.settings).decode())
    check(len(doc.get("openconnect_client", {})) == 1 and len(doc.get("mock_monitor", {})) == 1,
          "settings file: %r" % doc)


def check_add(program, screen, outdir):
    for tool in ("xdotool", "tesseract"):
        if shutil.which(tool) is None:
            print("skipped: %s is not installed" % tool)
            sys.exit(SKIPPED)
    port = free_port()
    hub = Hub(program, screen, WEB.format(bind="127.0.0.1:%d" % port) + MOCK)
    try:
        hub.wait_for("launching native GUI")
        wid, _, _ = hub.window()
        add_cards(Page(hub, wid, outdir), hub, port)

        # Posted straight to the hub, a device address with its port out of
        # range is refused with the hub's message, and the file stays as it was.
        before = read_file(hub.settings)
        settings = get(port, "/api/settings")
        settings["exputt"] = {"0": {"name": "Putting mat", "address": "127.0.0.1:99999"}}
        code, body = post(port, settings)
        check(code == 400, "bad address posted: %d %r" % (code, body))
        message = json.loads(body).get("error", "")
        check(message.startswith("exputt.0: address: ") and "127.0.0.1:99999" in message, "hub's message: %r" % body)
        check(read_file(hub.settings) == before, "the file changed on a refused post")
        check("exputt" not in get(port, "/api/settings"), "the refused card reached the hub")

        hub.close_window(wid)
        check(hub.wait_exit() == 0, "hub exit after the window closed:\n" + hub.output())
    finally:
        hub.close()


CHECKS = {"add": check_add}


def main():
    program, outdir, name = sys.argv[1], sys.argv[2], sys.argv[3]
    if shutil.which("Xvfb") is None:
        print("skipped: Xvfb is not installed (package xvfb); the window mode needs an X display")
        sys.exit(SKIPPED)
    screen = Screen()
    try:
        CHECKS[name](program, screen, outdir)
    finally:
        screen.close()
    print("ok:", name)


if __name__ == "__main__":
    main()
