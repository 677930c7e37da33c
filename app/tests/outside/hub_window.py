#!/usr/bin/python3
"""Outside checks of the hub's window mode: the real `brivane` (no
--headless) with a mock launch monitor on a private Xvfb, looked at with
xwininfo and ImageMagick, and closed by the message a window manager
sends for its close button.

GLFW hands the window icon only to a window manager that takes it, so the
icon is not looked at here.

The dashboard check drives the window with xdotool and reads its text
with tesseract; the screenshots stay in OUTDIR.

usage: hub_window.py BRIVANE OUTDIR CHECK   (CHECK: window, added, bad_bind, dashboard, shots, cameras)
Exits with 77 (skipped) when Xvfb (or, for the dashboard check, xdotool or
tesseract) is not installed.
"""

import ctypes
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from hub_devices import CAMERA  # noqa: E402
from hub_web import HubLog, check, fail, free_port  # noqa: E402

SKIPPED = 77

MOCK = """\
[mock_monitor.0]
name = "Range mock"
shot_interval_s = 2
arm_delay_s = 0.1
ball_ready_delay_s = 0.1
post_shot_delay_s = 0.1
"""

WEB = """\
[webserver.0]
name = "Web"
bind = "{bind}"

"""


class Screen:
    """Xvfb on a display of its own.

    The number is drawn from a high range rather than the lowest free one
    (what -displayfd alone picks): a server that is ending releases its
    number before its socket is gone, so a new server that takes the same
    number at once may report ready and then lose its socket to the old
    one. The screen counts as up only once a client has been answered on it.
    """

    def __init__(self):
        for _ in range(20):
            number = random.randint(200, 30000)
            if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
                continue
            read, write = os.pipe()
            self.proc = subprocess.Popen(["Xvfb", f":{number}", "-displayfd", str(write), "-screen", "0",
                                          "1280x900x24", "-nolisten", "tcp"], pass_fds=(write,),
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write)
            said = b""
            until = time.time() + 20
            while not said.endswith(b"\n") and time.time() < until:
                chunk = os.read(read, 16)
                if not chunk:
                    break
                said += chunk
            os.close(read)
            self.display = f":{number}"
            if said.endswith(b"\n") and self.answers():
                return
            self.close()
        fail("Xvfb did not come up")

    def answers(self, limit=10):
        until = time.time() + limit
        while time.time() < until and self.proc.poll() is None:
            if subprocess.run(["xdpyinfo", "-display", self.display], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return True
            time.sleep(0.1)
        return False

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)


class Hub(HubLog):
    def __init__(self, program, screen, settings_text):
        self.home = tempfile.mkdtemp(prefix="brivane-window-")
        self.settings = os.path.join(self.home, "hub.toml")
        with open(self.settings, "w") as f:
            f.write(settings_text)
        self.log_path = os.path.join(self.home, "hub.log")
        env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local", "share"), DISPLAY=screen.display)
        env.pop("BRIVANE_LOG", None)
        env.pop("WAYLAND_DISPLAY", None)
        # The software OpenGL driver is unloaded when the window closes; the
        # memory it still held would be reported as leaks of an unknown
        # module. The headless checks keep the hub's leak check.
        # (A build without the sanitizer ignores the option.)
        env["ASAN_OPTIONS"] = ":".join(o for o in (env.get("ASAN_OPTIONS"), "detect_leaks=0") if o)
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen([program, "--config", self.settings], stdout=self.log,
                                     stderr=subprocess.STDOUT, env=env)
        self.display = screen.display

    def x(self, *args):
        return subprocess.run(list(args), capture_output=True, text=True,
                              env=dict(os.environ, DISPLAY=self.display))

    def window(self, limit=20):
        """The id, width and height of the window "Brivane"."""
        until = time.time() + limit
        while time.time() < until:
            info = self.x("xwininfo", "-name", "Brivane")
            if info.returncode == 0:
                wid = re.search(r"Window id: (0x[0-9a-f]+)", info.stdout)
                width = re.search(r"Width: (\d+)", info.stdout)
                height = re.search(r"Height: (\d+)", info.stdout)
                return int(wid.group(1), 16), int(width.group(1)), int(height.group(1))
            if self.proc.poll() is not None:
                fail("hub ended before its window appeared:\n" + self.output())
            time.sleep(0.1)
        fail("no window named Brivane:\n" + self.output())

    def close_window(self, wid):
        """Sends WM_DELETE_WINDOW, as a window manager's close button does."""
        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                        ("message_type", ctypes.c_ulong), ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(Event)]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.display.encode())
        check(display, "cannot open the display " + self.display)
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = wid
        event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        check(x11.XSendEvent(display, wid, 0, 0, ctypes.byref(event)) != 0, "XSendEvent failed")
        x11.XFlush(display)
        x11.XCloseDisplay(display)

    def wait_exit(self, limit=20):
        try:
            return self.proc.wait(limit)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            fail("hub did not end:\n" + self.output())

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)


def close_and_expect_orderly_stop(hub, wid):
    hub.close_window(wid)
    code = hub.wait_exit()
    check(code == 0, "hub exit status %d after the window closed:\n%s" % (code, hub.output()))
    check("shutting down..." in hub.output(), "no orderly stop:\n" + hub.output())


def check_window(program, screen, outdir):
    port = free_port()
    hub = Hub(program, screen, WEB.format(bind="127.0.0.1:%d" % port) + MOCK)
    try:
        hub.wait_for("launching native GUI")
        wid, width, height = hub.window()
        check((width, height) == (1024, 768), "window size %dx%d" % (width, height))
        # The dashboard's web server is the hub's own.
        status = subprocess.run(["/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--noproxy", "*",
                                 "--max-time", "10", "http://127.0.0.1:%d/api/status" % port],
                                capture_output=True, text=True).stdout
        check(status == "200", "GET /api/status: %r" % status)
        # A frame has been drawn: the page background fills the window.
        shot = os.path.join(outdir, "hub-window.png")
        pixel = b""
        until = time.time() + 10
        taken = None
        while time.time() < until and pixel != bytes([0x0D, 0x12, 0x1B]):
            # Until the window is mapped, import cannot read it.
            taken = hub.x("import", "-window", str(wid), shot)
            if taken.returncode == 0:
                pixel = subprocess.run(["/usr/bin/convert", shot, "-crop", "1x1+512+384", "-depth", "8", "rgb:-"],
                                       capture_output=True).stdout
            time.sleep(0.2)
        check(taken is not None and taken.returncode == 0, "import: " + (taken.stderr if taken else ""))
        check(pixel == bytes([0x0D, 0x12, 0x1B]), "window centre %r, not the page background" % pixel)
        close_and_expect_orderly_stop(hub, wid)
        print("screenshot:", shot)
    finally:
        hub.close()


def check_added(program, screen, outdir):
    hub = Hub(program, screen, MOCK)
    try:
        hub.wait_for("launching native GUI")
        with open(hub.settings) as f:
            saved = f.read()
        section = re.search(r"\[webserver\.0\]\n((?:[^\[\n][^\n]*\n)*)", saved)
        check(section, "no web server section saved:\n" + saved)
        check('name = "Web Server"' in section.group(1) and 'bind = "127.0.0.1:5880"' in section.group(1),
              "web server section: %r" % section.group(1))
        wid, _, _ = hub.window()
        close_and_expect_orderly_stop(hub, wid)
    finally:
        hub.close()


def check_bad_bind(program, screen, outdir):
    # A bind no server can start from is a settings error at its place, and
    # the rest of the file is in effect (its mock card starts); with no
    # usable web server the window mode then ends.
    for bind in ("nonsense", "127.0.0.1:99999", "127.0.0:5880", ""):
        hub = Hub(program, screen, WEB.format(bind=bind) + MOCK)
        try:
            code = hub.wait_exit(60)
            out = hub.output()
            check(code == 1, "bind %r: exit status %d:\n%s" % (bind, code, out))
            check("Error: no valid webserver bind address in config\n" in out, out)
            wanted = ("%s: line 3, column 8: webserver.0: bind: must be ip:port, e.g. 127.0.0.1:5880; "
                      "that card does not start until it is fixed" % hub.settings)
            check(wanted in out, "bind %r: no settings error %r:\n%s" % (bind, wanted, out))
            check("invalid bind address '%s'" % bind in out, "bind %r: no resolution warning:\n%s" % (bind, out))
            check("failed to parse" not in out, "bind %r: the file was refused:\n%s" % (bind, out))
            check("starting actor 'mock_monitor.0' (Range mock)" in out,
                  "bind %r: the file's mock card did not start:\n%s" % (bind, out))
            check("launching native GUI" not in out and "shutting down..." not in out, out)
        finally:
            hub.close()


PANEL = bytes([0x15, 0x1D, 0x2A])


class Shots:
    """Screenshots of the hub's window, read pixel by pixel and by OCR."""

    def __init__(self, hub, wid, outdir):
        self.hub, self.wid, self.outdir = hub, wid, outdir

    def take(self, name):
        path = os.path.join(self.outdir, "hub-dashboard-%s.png" % name)
        taken = self.hub.x("import", "-window", str(self.wid), path)
        check(taken.returncode == 0, "import: " + taken.stderr)
        return path

    @staticmethod
    def pixel(path, x, y):
        return subprocess.run(["/usr/bin/convert", path, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "rgb:-"],
                              capture_output=True).stdout

    @staticmethod
    def column(path, x, height):
        """The pixels of one column from the top, as RGB triples."""
        raw = subprocess.run(["/usr/bin/convert", path, "-crop", "1x%d+%d+0" % (height, x), "-depth", "8", "rgb:-"],
                             capture_output=True).stdout
        return [raw[i:i + 3] for i in range(0, len(raw), 3)]

    @staticmethod
    def text(path, box):
        """Tesseract's reading of a region (w, h, x, y), enlarged, framed and made dark on light."""
        w, h, x, y = box
        region = path[:-4] + "-ocr.png"
        subprocess.run(["/usr/bin/convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                        "-colorspace", "Gray", "-resize", "300%", "-bordercolor", "black", "-border", "20",
                        "-negate", region], check=True)
        read = subprocess.run(["tesseract", region, "-", "--psm", "6"], capture_output=True, text=True,
                              env=dict(os.environ, OMP_THREAD_LIMIT="1"))  # see screen_words.TESSERACT_ENV
        return read.stdout

    def wait_text(self, name, box, wanted, limit=15):
        until = time.time() + limit
        seen = ""
        while time.time() < until:
            seen = self.text(self.take(name), box)
            if wanted in seen:
                return
            time.sleep(0.3)
        fail("%s: no %r in %r" % (name, wanted, seen))


def bar_height(path):
    """How far down the top bar's colour reaches in a free column of the bar."""
    rows = Shots.column(path, 300, 200)
    height = 0
    while height < len(rows) and rows[height] == PANEL:
        height += 1
    return height


def check_dashboard(program, screen, outdir):
    for tool in ("xdotool", "tesseract"):
        if shutil.which(tool) is None:
            print("skipped: %s is not installed" % tool)
            sys.exit(SKIPPED)
    port = free_port()
    hub = Hub(program, screen, WEB.format(bind="127.0.0.1:%d" % port) + MOCK)
    try:
        hub.wait_for("launching native GUI")
        wid, _, _ = hub.window()
        shots = Shots(hub, wid, outdir)
        # The main page with its top bar: #151D2A, 52 high, once the socket is open.
        until = time.time() + 15
        height = 0
        while time.time() < until and height != 52:
            time.sleep(0.2)
            shot = shots.take("main")
            height = bar_height(shot)
        check(height == 52, "top bar %d high, colour %r" % (height, Shots.pixel(shot, 300, 10)))

        # A tab shows its label as its tooltip while hovered, just below it.
        hub.x("xdotool", "mousemove", "--window", str(wid), "32", "26")
        shots.wait_text("tooltip", (64, 22, 2, 47), "Shots")

        # The Settings tab (third, 40 wide with gaps of 6 after a margin of 12):
        # the navigation under its title.
        hub.x("xdotool", "mousemove", "--window", str(wid), "124", "26", "click", "1")
        shots.wait_text("settings", (300, 60, 0, 55), "SETTINGS")

        # Ctrl+Plus zooms by a tenth: the bar grows with it.
        # The key goes to the focused window through XTEST: a key sent to a
        # window directly can be lost while the window is busy.
        hub.x("xdotool", "mousemove", "--window", str(wid), "600", "500")
        hub.x("xdotool", "windowfocus", "--sync", str(wid))
        # Held for a few frames: the window reads whether a key is down once
        # a frame, so a press and release within one frame would be lost.
        hub.x("xdotool", "keydown", "ctrl+plus")
        time.sleep(0.15)
        hub.x("xdotool", "keyup", "ctrl+plus")
        until = time.time() + 15
        while time.time() < until and height == 52:
            time.sleep(0.2)
            height = bar_height(shots.take("zoomed"))
        check(height in (57, 58), "top bar %d high after the zoom" % height)

        # The hub refuses to remove its web server, but moving it to another
        # port takes it away from the dashboard just the same: the socket
        # closes, the card rows go, and the page reads "DISCONNECTED".
        def move_web_server(settings):
            (section,) = settings["webserver"].values()
            section["bind"] = "127.0.0.1:%d" % free_port()

        post_settings(port, move_web_server)
        shots.wait_text("disconnected", (600, 120, 212, 300), "DISCONNECTED", limit=20)
        close_and_expect_orderly_stop(hub, wid)
    finally:
        hub.close()


FAST_MOCK = MOCK.replace("shot_interval_s = 2", "shot_interval_s = 1")


def stored_shots(port):
    """The hub's stored shots; none while it does not answer."""
    got = subprocess.run(["/usr/bin/curl", "-s", "--noproxy", "*", "--max-time", "10",
                          "http://127.0.0.1:%d/api/shots" % port], capture_output=True, text=True)
    try:
        shots = json.loads(got.stdout)
    except ValueError:
        return []
    return shots if isinstance(shots, list) else []


def shot_count(port):
    return len(stored_shots(port))


def coloured(path, box, colours, spread=40):
    """How many pixels of the region (w, h, x, y) lie near one of the colours."""
    w, h, x, y = box
    raw = subprocess.run(["/usr/bin/convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                          "-depth", "8", "rgb:-"], capture_output=True).stdout
    count = 0
    for i in range(0, len(raw) - 2, 3):
        r, g, b = raw[i], raw[i + 1], raw[i + 2]
        for (cr, cg, cb) in colours:
            if abs(r - cr) + abs(g - cg) + abs(b - cb) < spread:
                count += 1
                break
    return count


GREEN = (0x34, 0xD3, 0x78)
AMBER = (0xF7, 0xC9, 0x48)


def wait_charts(take, width, height, limit=15):
    """Screenshots from `take` until the bottom panel (210 high) shows the
    flight chart's paths left of the dispersion chart's landing dots (its
    right 312 points). A shot that is still arriving has no flight yet:
    look again until a finished one is drawn. The last screenshot's path."""
    panel_top = height - 210
    flight = spread = 0
    until = time.time() + limit
    while time.time() < until and (flight <= 100 or spread <= 20):
        path = take()
        flight = coloured(path, (width - 312 - 260, 180, 260, panel_top + 20), (GREEN, AMBER))
        spread = coloured(path, (312 - 20, 150, width - 312, panel_top + 50), (GREEN, AMBER))
        time.sleep(0.5)
    check(flight > 100, "flight chart: %d path pixels" % flight)
    check(spread > 20, "dispersion chart: %d dot pixels" % spread)
    return path


def check_shots(program, screen, outdir):
    """The Shots tab after a few of the mock's shots: the list shows them, the
    flight chart (bottom left of a 1024-wide window) draws paths and the
    dispersion chart (bottom right) its landing dots."""
    for tool in ("tesseract",):
        if shutil.which(tool) is None:
            print("skipped: %s is not installed" % tool)
            sys.exit(SKIPPED)
    port = free_port()
    hub = Hub(program, screen, WEB.format(bind="127.0.0.1:%d" % port) + FAST_MOCK)
    try:
        hub.wait_for("launching native GUI")
        wid, width, height = hub.window()
        shots = Shots(hub, wid, outdir)
        until = time.time() + 60
        while time.time() < until and shot_count(port) < 4:
            time.sleep(0.3)
        check(shot_count(port) >= 4, "the mock fired %d shots" % shot_count(port))
        # The list panel's header names the tab and counts the shots.
        shots.wait_text("shots-list", (230, 40, 10, 60), "SHOTS")
        path = wait_charts(lambda: shots.take("shots"), width, height)
        print("screenshot:", path)
        close_and_expect_orderly_stop(hub, wid)
    finally:
        hub.close()


# The test picture's background: a dark blue gradient, blue well above red.
def test_picture(path, box):
    w, h, x, y = box
    raw = subprocess.run(["/usr/bin/convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                          "-depth", "8", "rgb:-"], capture_output=True).stdout
    count = 0
    for i in range(0, len(raw) - 2, 3):
        r, g, b = raw[i], raw[i + 1], raw[i + 2]
        if r < 70 and g < 80 and b >= 70 and b - r >= 30 and g - r >= 4:
            count += 1
    return count


def post_settings(port, change):
    base = "http://127.0.0.1:%d" % port
    got = subprocess.run(["/usr/bin/curl", "-s", "--noproxy", "*", "--max-time", "10", base + "/api/settings"],
                         capture_output=True, text=True)
    settings = json.loads(got.stdout)
    change(settings)
    posted = subprocess.run(["/usr/bin/curl", "-s", "--noproxy", "*", "--max-time", "10",
                             "-w", "\n%{http_code}", "-H", "Content-Type: application/json", "--data-binary", "@-",
                             base + "/api/settings"], input=json.dumps(settings), capture_output=True, text=True)
    check(posted.stdout.endswith("\n200"), "POST /api/settings: %r" % posted.stdout)


def clip_count(port):
    return sum(1 for shot in stored_shots(port) for v in shot.get("video", []) if v.get("camera") == "camera.0")


def check_cameras(program, screen, outdir):
    """The Cameras tab on the built-in test picture: the live picture is
    drawn; after a mock shot its clip plays in the pane's replay player (the
    picture's moving square changes the pixels from one look to the next);
    the Log tab lists the shot's bus messages."""
    for tool in ("xdotool", "tesseract"):
        if shutil.which(tool) is None:
            print("skipped: %s is not installed" % tool)
            sys.exit(SKIPPED)
    port = free_port()
    clips = tempfile.mkdtemp(prefix="brivane-window-clips-")
    quiet_mock = FAST_MOCK.replace('name = "Range mock"', 'name = "Range mock"\nenabled = false')
    hub = Hub(program, screen, WEB.format(bind="127.0.0.1:%d" % port) + quiet_mock + CAMERA.format(clips=clips))
    try:
        hub.wait_for("launching native GUI")
        wid, width, height = hub.window()
        shots = Shots(hub, wid, outdir)
        # No shot yet: the Cameras tab (second of the bar) shows the live view.
        until = time.time() + 20
        live = 0
        while time.time() < until and live < 20000:
            hub.x("xdotool", "mousemove", "--window", str(wid), "78", "26", "click", "1")
            time.sleep(0.5)
            path = shots.take("cameras-live")
            live = test_picture(path, (width, height - 60, 0, 60))
        check(live >= 20000, "live view: %d test-picture pixels" % live)
        print("screenshot:", path)

        # A shot of the mock, recorded by the camera.
        post_settings(port, lambda s: s["mock_monitor"]["0"].update(enabled=True))
        until = time.time() + 60
        while time.time() < until and clip_count(port) < 1:
            time.sleep(0.3)
        check(clip_count(port) >= 1, "no clip of the camera was stored")
        post_settings(port, lambda s: s["mock_monitor"]["0"].update(enabled=False))
        # Back on the Shots tab and into the Cameras tab again: with a shot
        # in focus the pane plays its clip.
        hub.x("xdotool", "mousemove", "--window", str(wid), "32", "26", "click", "1")
        time.sleep(0.5)
        hub.x("xdotool", "mousemove", "--window", str(wid), "78", "26", "click", "1")
        until = time.time() + 30
        looks = []
        while time.time() < until:
            time.sleep(0.4)
            path = shots.take("cameras-replay")
            raw = subprocess.run(["/usr/bin/convert", path, "-crop", "%dx%d+0+60" % (width, height - 60),
                                  "+repage", "-depth", "8", "rgb:-"], capture_output=True).stdout
            if test_picture(path, (width, height - 60, 0, 60)) >= 20000:
                looks.append(raw)
            if len(set(looks)) >= 3:
                break
        check(len(set(looks)) >= 3, "replay: %d distinct looks at the playing clip" % len(set(looks)))
        print("screenshot:", path)

        # The Log tab (fourth) lists the bus messages of the shot.
        hub.x("xdotool", "mousemove", "--window", str(wid), "170", "26", "click", "1")
        shots.wait_text("log", (width, height - 60, 0, 60), "shot.finished", limit=20)
        close_and_expect_orderly_stop(hub, wid)
    finally:
        hub.close()
        shutil.rmtree(clips, ignore_errors=True)


CHECKS = {"window": check_window, "added": check_added, "bad_bind": check_bad_bind,
          "dashboard": check_dashboard, "shots": check_shots,
          "cameras": check_cameras}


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
