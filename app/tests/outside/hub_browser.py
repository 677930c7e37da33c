#!/usr/bin/python3
"""Outside checks of the dashboard's browser build as the hub serves it: the
real `brivane --headless` with a mock launch monitor, and Debian's headless
Chromium driven over its DevTools protocol (`--remote-debugging-pipe`)
opening http://127.0.0.1:PORT/. Chromium resolves no names and reaches
nothing but loopback; its profile is a fresh temporary folder.

Words are found on the screenshots with tesseract, and the page is clicked
and typed at there through DevTools' input events.

Checks:
  dashboard      the module starts (its start event fires), the top bar is
                 drawn in the theme's #151D2A, the Shots header's count grows
                 between two screenshots as the mock's shots arrive, and a
                 click on the Settings tab opens it
  context_loss   a lost WebGL context (WEBGL_lose_context), once restored,
                 reloads the page and the module starts again
  shots          the Shots tab after a few of the mock's shots: the list's
                 header, the flight chart's paths and the dispersion
                 chart's landing dots, read from the screenshots' pixels
  settings       on the Settings page, an Open Connect client and server
                 card added from the add menus and saved (the server first
                 refused with a port out of range, then on a free loopback
                 port); the settings file and /api/status hold both
  phone          the Shots page on a phone (390 x 844 CSS pixels at a device
                 scale of 3, touch input): a swipe up over the headline
                 tiles brings up the Ball cards' heading from below the
                 fold, and the mouse wheel turned up brings the tiles back
  phone_models   on a phone, with body tracking on, a camera and the model
                 files missing (the models folder names where they come
                 from): the cameras pane opens the model dialog, whose
                 Download button shows inside the screen
  follow         two dashboards on one hub, two pages of one Chromium: the
                 units and a camera saved on the first (through its
                 Settings page) reach the second while it shows
                 the Shots page (it fetches the settings again), which
                 then shows m/s, opens its Cameras tab on the camera's
                 picture and exports its CSV in metric units

The screenshots stay in OUTDIR.

usage: hub_browser.py BRIVANE OUTDIR CHECK
Exits with 77 (skipped) when the hub was built without the browser build, or
chromium or tesseract is not installed.
"""

import base64
import fcntl
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from hub_web import Hub, check, curl, fail  # noqa: E402
from hub_settings_cards import add_cards  # noqa: E402
from hub_window import Shots, bar_height, shot_count, test_picture, wait_charts  # noqa: E402
from screen_words import WordPage, read_words  # noqa: E402

SKIPPED = 77
WIDTH, HEIGHT = 1024, 768
PANEL = bytes([0x15, 0x1D, 0x2A])
START_EVENT = "brivane-ui-started"


def skip(text):
    print("skipped: " + text)
    sys.exit(SKIPPED)


def check_arguments(checks, usage):
    """A browser check's command line, PROGRAM OUTDIR NAME with NAME one of
    `checks`: the three, or the usage and an exit. Skips the check when
    tesseract, which reads the words of the screen, is not installed."""
    if len(sys.argv) != 4 or sys.argv[3] not in checks:
        sys.exit(usage)
    if shutil.which("tesseract") is None:
        skip("tesseract is not installed")
    return sys.argv[1:]


class DevTools:
    """Chromium over its DevTools pipe: commands on fd 3, answers and events
    on fd 4, each message JSON ended by a NUL byte. One page target, attached
    in flat mode, receives the page's commands."""

    def __init__(self, program, profile):
        self.profile = profile
        self.log_path = os.path.join(profile, "chromium.log")
        to_chromium, self.commands = self._pipe()
        self.answers, from_chromium = self._pipe()
        args = [program, "--headless", "--remote-debugging-pipe",
                "--use-gl=swiftshader", "--enable-unsafe-swiftshader", "--disable-gpu",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-default-apps", "--disable-extensions", "--disable-breakpad",
                "--no-first-run", "--no-default-browser-check", "--disable-quic", "--no-proxy-server",
                "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
                "--user-data-dir=" + os.path.join(profile, "user-data"), "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # Chromium refuses its sandbox to root
        actions = [(os.POSIX_SPAWN_DUP2, to_chromium, 3), (os.POSIX_SPAWN_DUP2, from_chromium, 4),
                   (os.POSIX_SPAWN_OPEN, 1, self.log_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600),
                   (os.POSIX_SPAWN_DUP2, 1, 2), (os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0)]
        self.pid = os.posix_spawn(program, args, dict(os.environ), file_actions=actions)
        os.close(to_chromium)
        os.close(from_chromium)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None

    @staticmethod
    def _pipe():
        """A pipe whose ends lie above the descriptors the child gets."""
        read, write = os.pipe()
        ends = tuple(fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10) for fd in (read, write))
        os.close(read)
        os.close(write)
        return ends

    def output(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()[-4000:]

    def _read(self, until):
        """The next message, or None once the time is up."""
        while b"\0" not in self.buffer:
            left = until - time.time()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.answers], [], [], left)
            if not ready:
                return None
            chunk = os.read(self.answers, 1 << 20)
            if not chunk:
                fail("chromium closed its pipe:\n" + self.output())
            self.buffer += chunk
        message, _, self.buffer = self.buffer.partition(b"\0")
        message = json.loads(message)
        if message.get("method") == "Page.javascriptDialogOpening":
            # A dialog would stop the page until answered.
            self.send("Page.handleJavaScriptDialog", {"accept": True}, wait=False)
        return message

    def send(self, method, params=None, session=True, limit=30, wait=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        if not wait:
            return None
        wanted = self.next_id
        until = time.time() + limit
        while True:
            reply = self._read(until)
            if reply is None:
                fail("no answer to %s within %d s:\n%s" % (method, limit, self.output()))
            if reply.get("id") == wanted:
                if "error" in reply:
                    fail("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            if "method" in reply:
                reply["seen"] = time.time()
                self.events.append(reply)

    def event(self, method, limit, test=lambda params: True, session=None):
        """The first event of the name (kept or arriving within the limit),
        of one page's session when given."""
        until = time.time() + limit
        while True:
            for i, e in enumerate(self.events):
                if e["method"] == method and test(e.get("params", {})) and \
                        (session is None or e.get("sessionId") == session):
                    return self.events.pop(i)["params"]
            e = self._read(until)
            if e is None:
                return None
            if "method" in e:
                e["seen"] = time.time()
                self.events.append(e)

    def console(self):
        """What the page wrote to its console and the exceptions it threw, so far."""
        lines = []
        for e in self.events:
            p = e.get("params", {})
            if e["method"] == "Runtime.consoleAPICalled":
                lines.append("console.%s: %s" % (p.get("type"), " ".join(
                    str(a.get("value", a.get("description", ""))) for a in p.get("args", []))))
            elif e["method"] == "Runtime.exceptionThrown":
                d = p.get("exceptionDetails", {})
                lines.append("exception: %s" % d.get("exception", {}).get("description", d.get("text")))
        return "\n".join(lines[-40:])

    def open_page(self):
        """A new page, which takes the commands from now on; its session.
        Each page has a window of its own, so that every page is shown and
        runs its frames (a page behind another is hidden)."""
        target = self.send("Target.createTarget", {"url": "about:blank", "newWindow": True},
                           session=False)["targetId"]
        self.session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True},
                                 session=False)["sessionId"]
        self.send("Page.enable")
        self.send("Runtime.enable")
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": WIDTH, "height": HEIGHT, "deviceScaleFactor": 1, "mobile": False})
        # Every start of the module, across reloads, calls the binding.
        self.send("Runtime.addBinding", {"name": "brivaneCheckStarted"})
        self.send("Page.addScriptToEvaluateOnNewDocument", {"source": (
            "window.addEventListener(%s, () => brivaneCheckStarted(String(performance.timeOrigin)));"
            % json.dumps(START_EVENT))})
        return self.session

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True})
        if "exceptionDetails" in result:
            fail("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def screenshot(self, path):
        data = self.send("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))
        return path

    def click(self, x, y):
        """A left click as a mouse does it: move there, press, release."""
        self.send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y})
        time.sleep(0.3)  # a frame or two sees the pointer over the spot first
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left",
                                                   "buttons": 1 if kind == "mousePressed" else 0,
                                                   "clickCount": 1})
            time.sleep(0.1)

    def touch(self, kind, x=None, y=None, wait=True):
        """One touch event of a single finger ("touchStart", "touchMove",
        "touchEnd"), in CSS pixels; without `wait` its answer is not waited
        for."""
        points = [] if x is None else [{"x": x, "y": y, "radiusX": 4, "radiusY": 4, "force": 1, "id": 1}]
        self.send("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points}, wait=wait)

    def swipe(self, x0, y0, x1, y1, steps=20, pace=0.1):
        """A finger pressed at (x0, y0), moved to (x1, y1) and lifted, as a
        finger does it: it moves on from the press at once and keeps moving,
        a step every `pace` seconds.

        The page takes a finger held still for half a second after its press
        (by its frames' clock) for a long press, which does not scroll. The
        events are sent on the finger's own time, without waiting for their
        answers: on a loaded machine an answer comes a frame or two after its
        event (the page's touch listeners may cancel the browser's handling,
        so it waits for the page to run each one, at a frame), and a finger
        that waited for the press's answer and rested 0.3 s made its first
        move 0.7-1 s after the press while the page drew 0.2-0.45 s apart.
        The page reads the finger's latest place at each frame; the rest
        after the last step lets it see the finger there before the lift."""
        self.touch("touchStart", x0, y0, wait=False)
        for i in range(1, steps + 1):
            time.sleep(pace)
            self.touch("touchMove", x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, wait=False)
        time.sleep(0.3)
        self.touch("touchEnd")

    def wheel(self, x, y, dy):
        """The mouse wheel turned over (x, y); `dy` < 0 turns it up."""
        self.send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y})
        time.sleep(0.3)
        self.send("Input.dispatchMouseEvent", {"type": "mouseWheel", "x": x, "y": y, "deltaX": 0, "deltaY": dy})

    def close(self):
        try:
            self.send("Browser.close", session=False, limit=10)
        except (AssertionError, OSError):
            pass
        until = time.time() + 15
        while time.time() < until:
            done, _ = os.waitpid(self.pid, os.WNOHANG)
            if done:
                break
            time.sleep(0.1)
        else:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.commands)
        os.close(self.answers)


class Browser:
    """The hub with a mock monitor and Chromium on a page of its own; `extra`
    settings and `prepare(home)` go to the hub."""

    def __init__(self, program, outdir, name, interval=1.5, extra="", prepare=None):
        self.outdir, self.name = outdir, name
        chromium = shutil.which("chromium")
        if chromium is None:
            skip("chromium is not installed")
        self.hub = Hub(program, interval=interval, extra=extra, prepare=prepare)
        self.profile = tempfile.mkdtemp(prefix="brivane-browser-")
        self.tools = None
        try:
            status, _, _ = curl(self.hub, "/brivane-ui.js", "-I")
            if status == 404:
                skip("the hub was built without the dashboard's browser build")
            check(status == 200, "HEAD /brivane-ui.js: %d" % status)
            self.tools = DevTools(chromium, self.profile)
            self.tools.open_page()
        except BaseException:
            self.close()
            raise

    def start(self, limit=90):
        """Opens the hub's page and waits for the module's start event."""
        self.tools.send("Page.navigate", {"url": self.hub.base + "/"})
        started = self.tools.event("Runtime.bindingCalled", limit, lambda p: p["name"] == "brivaneCheckStarted",
                                   session=self.tools.session)
        check(started is not None, "the module never started:\n%s" % self.tools.output())
        return started["payload"]

    def wait_shots(self, count, limit=40):
        """Until the mock has fired `count` shots."""
        until = time.time() + limit
        while time.time() < until and shot_count(self.hub.port) < count:
            time.sleep(0.3)
        check(shot_count(self.hub.port) >= count, "the mock fired %d shots" % shot_count(self.hub.port))

    def shot(self, step):
        return self.tools.screenshot(os.path.join(self.outdir, "hub-browser-%s-%s.png" % (self.name, step)))

    def wait_text(self, step, box, wanted, limit=20):
        until = time.time() + limit
        seen = ""
        while time.time() < until:
            seen = Shots.text(self.shot(step), box)
            found = re.search(wanted, seen)
            if found:
                return found
            time.sleep(0.3)
        fail("%s: no %r in %r" % (step, wanted, seen))

    def close(self):
        if self.tools:
            self.tools.close()
        shutil.rmtree(self.profile, ignore_errors=True)
        self.hub.close()


def check_dashboard(browser):
    browser.start()
    # The top bar, once the dashboard's socket is open: #151D2A from the top,
    # 52 high at a scale of 1 as in the native window.
    until = time.time() + 30
    height = 0
    while time.time() < until and height != 52:
        path = browser.shot("main")
        height = bar_height(path)
        time.sleep(0.3)
    check(height == 52, "top bar %d high, colour %r" % (height, Shots.pixel(path, 300, 10)))

    # The Shots header counts the shots; the mock adds one every 1.5 s.
    box = (230, 40, 10, 60)
    first = int(browser.wait_text("count-1", box, r"SHOTS\s*(\d+)", limit=30).group(1))
    until = time.time() + 30
    later = first
    while time.time() < until and later <= first:
        time.sleep(1)
        found = re.search(r"SHOTS\s*(\d+)", Shots.text(browser.shot("count-2"), box))
        later = int(found.group(1)) if found else first
    check(later > first, "the shot count stayed at %d" % first)

    # The Settings tab (third of the bar) shows the navigation under its title.
    browser.tools.click(124, 26)
    browser.wait_text("settings", (300, 60, 0, 55), "SETTINGS")


def check_context_loss(browser):
    first = browser.start()
    browser.shot("before")
    lost = browser.tools.evaluate("""(() => {
      const canvas = document.getElementById("the_canvas_id");
      const gl = canvas.getContext("webgl2") || canvas.getContext("webgl");
      const lose = gl && gl.getExtension("WEBGL_lose_context");
      if (!lose) return "no WEBGL_lose_context";
      window.brivaneCheckBefore = true;
      canvas.addEventListener("webglcontextlost", () => setTimeout(() => lose.restoreContext(), 200));
      lose.loseContext();
      return "lost";
    })()""")
    check(lost == "lost", "losing the context: %r" % lost)
    again = browser.tools.event("Runtime.bindingCalled", 90,
                                lambda p: p["name"] == "brivaneCheckStarted" and p["payload"] != first)
    check(again is not None, "no new start after the context came back:\n%s" % browser.tools.output())
    check(browser.tools.evaluate("window.brivaneCheckBefore === undefined"), "the page was not reloaded")
    until = time.time() + 30
    height = 0
    while time.time() < until and height < 40:
        path = browser.shot("after")
        height = bar_height(path)
        time.sleep(0.3)
    check(height >= 40, "after the reload: top bar %d high" % height)


def check_shots(browser):
    """The Shots tab after a few of the mock's shots: the list's header, and
    the flight and dispersion charts of the bottom panel drawn."""
    browser.start()
    browser.wait_shots(4)
    browser.wait_text("shots-list", (230, 40, 10, 60), "SHOTS")
    path = wait_charts(lambda: browser.shot("shots"), WIDTH, HEIGHT)
    print("screenshot:", path)


# xdotool's key names as the page's key events carry them: key, code, key code.
KEYS = {"ctrl": ("Control", "ControlLeft", 17), "BackSpace": ("Backspace", "Backspace", 8),
        "a": ("a", "KeyA", 65), ".": (".", "Period", 190), ":": (":", "Semicolon", 186)}
CTRL = 2  # the modifier bit of DevTools' key events


class Page(WordPage):
    """Chromium's screenshots, and its pointer and keyboard."""

    def __init__(self, browser):
        self.browser, self.tools = browser, browser.tools

    def take(self, name):
        return self.browser.shot(name)

    def click(self, x, y):
        # The pointer rests on the spot for a few frames before the press,
        # and the button stays down for a few: the page reads the mouse once
        # a frame.
        self.tools.send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y})
        time.sleep(0.3)
        self.tools.send("Input.dispatchMouseEvent", {"type": "mousePressed", "x": x, "y": y, "button": "left",
                                                     "buttons": 1, "clickCount": 1})
        time.sleep(0.2)
        self.tools.send("Input.dispatchMouseEvent", {"type": "mouseReleased", "x": x, "y": y, "button": "left",
                                                     "buttons": 0, "clickCount": 1})
        time.sleep(0.4)

    def move(self, x, y):
        self.tools.send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y})

    def focus(self):
        pass  # the click into the box gave the page the keyboard

    def _key(self, kind, name, modifiers=0, text=None):
        key, code, number = KEYS[name] if name in KEYS else (name, "", ord(name.upper()))
        event = {"type": kind, "key": key, "code": code, "windowsVirtualKeyCode": number,
                 "nativeVirtualKeyCode": number, "modifiers": modifiers}
        if text is not None:
            event["text"] = event["unmodifiedText"] = text
        self.tools.send("Input.dispatchKeyEvent", event)

    def key(self, keys):
        """Keys such as "ctrl+a", held for a few frames: the page reads
        whether a key is down once a frame."""
        names = keys.split("+")
        modifiers = CTRL if "ctrl" in names else 0
        for name in names:
            self._key("rawKeyDown", name, modifiers if name != "ctrl" else CTRL)
        time.sleep(0.15)
        for name in reversed(names):
            self._key("keyUp", name, modifiers if name != "ctrl" else 0)
        time.sleep(0.15)

    def type_text(self, text):
        for ch in text:
            self._key("keyDown", ch, text=ch)
            self._key("keyUp", ch)
            time.sleep(0.03)


def check_settings(browser):
    """Through the Settings page, an Open Connect client and server card
    added and saved, the server on a free loopback port after a refused bind
    address; both in the settings file and the hub's status; the server's
    name then typed with key events, one carrying an emoji, and saved."""
    browser.start()
    page = Page(browser)
    add_cards(page, browser.hub, browser.hub.port)
    # The server card's name typed with the desktop's key events, one of
    # them carrying a character beyond U+FFFF: stored as it was typed.
    label = page.find("server-saved", "Name:")
    page.replace_text((label[0], label[1] + 160) + tuple(label[2:]), "Bo \U0001F44D")
    page.click_save("renamed")
    wait_saved(browser.hub.port, lambda s: any(c.get("name") == "Bo \U0001F44D"
                                                for c in s.get("openconnect_server", {}).values()),
               "the server card's name typed with a desktop's keys")


PHONE_WIDTH, PHONE_HEIGHT, PHONE_SCALE = 390, 844, 3
# Where the phone layout's shot cards begin (below the Cards / Table
# switch), in CSS pixels.
PHONE_CARDS_TOP = 505


def phone_card_words(browser, step):
    """The words of the shot cards' part of a phone screenshot."""
    path = browser.shot(step)
    cards = path[:-4] + "-cards.png"
    top = PHONE_CARDS_TOP * PHONE_SCALE
    subprocess.run(["/usr/bin/convert", path, "-crop", "%dx%d+0+%d" % (PHONE_WIDTH * PHONE_SCALE,
                                                                       (PHONE_HEIGHT - PHONE_CARDS_TOP) * PHONE_SCALE,
                                                                       top), "+repage", cards], check=True)
    return [w[0] for w in read_words(cards)]


def ball_heading(words):
    """The Ball cards' heading: the word BALL, but not the BALL SPEED tile's."""
    return any(w == "BALL" and words[i + 1:i + 2] != ["SPEED"] for i, w in enumerate(words))


def wait_words(browser, step, test, limit):
    """The cards' words once `test` holds for them; None when it never did."""
    until = time.time() + limit
    while time.time() < until:
        words = phone_card_words(browser, step)
        if test(words):
            return words
        time.sleep(0.5)
    return None


def check_phone(browser):
    """The Shots page on a phone, scrolled by touch and by the wheel."""
    tools = browser.tools
    tools.send("Emulation.setDeviceMetricsOverride", {"width": PHONE_WIDTH, "height": PHONE_HEIGHT,
                                                      "deviceScaleFactor": PHONE_SCALE, "mobile": True})
    tools.send("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 1})
    browser.start()
    browser.wait_shots(2)
    # The focused shot's headline tiles fill the cards' part; the Ball cards
    # lie below it.
    top = wait_words(browser, "top", lambda ws: "BACKSPIN" in ws, 60)
    check(top is not None, "no headline tiles: %r" % phone_card_words(browser, "top"))
    check(not ball_heading(top), "the Ball cards show without scrolling: %r" % top)

    # A finger drawn up over the tiles moves the cards with it.
    tools.swipe(PHONE_WIDTH / 2, 760, PHONE_WIDTH / 2, 360)
    swiped = wait_words(browser, "swiped", ball_heading, 30)
    check(swiped is not None, "after a swipe up: no Ball heading in %r" % phone_card_words(browser, "swiped"))
    check("BACKSPIN" not in swiped, "after a swipe up the tiles still show: %r" % swiped)

    # The wheel turned up, as far as ten notches at this scale, brings the
    # tiles back.
    tools.wheel(PHONE_WIDTH / 2, 700, -3000)
    back = wait_words(browser, "wheel", lambda ws: "BACKSPIN" in ws and not ball_heading(ws), 30)
    check(back is not None, "after the wheel turned up: %r" % phone_card_words(browser, "wheel"))


def phone_page(tools):
    tools.send("Emulation.setDeviceMetricsOverride", {"width": PHONE_WIDTH, "height": PHONE_HEIGHT,
                                                      "deviceScaleFactor": PHONE_SCALE, "mobile": True})
    tools.send("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 1})


# A camera on the built-in test picture, and body tracking on.
TRACKED_CAMERA = """
[camera.0]
name = "Face on"
camera = "test-pattern"
mode = "320x240@30"

[body_tracking]
mode = "live"
"""


def model_sources(home):
    """The models folder names where each file comes from (nothing is
    downloaded: the check only reads the dialog)."""
    folder = os.path.join(home, ".local", "share", "brivane", "models")
    os.makedirs(folder)
    sources = {name: {"url": "https://models.example.org/%s.onnx" % name, "sha256": "0" * 64}
               for name in ("rtmpose-m-halpe26", "rtmpose-s-halpe26", "yolox-tiny", "yolox-nano")}
    with open(os.path.join(folder, "sources.json"), "w") as f:
        json.dump(sources, f)


def check_phone_models(browser):
    """On a phone the model dialog fits the screen: its Download button is
    read inside it."""
    tools = browser.tools
    phone_page(tools)
    # The Shots page opens on its cameras pane, where a focused shot needs
    # body tracking: the dashboard asks the hub for the model files.
    tools.send("Page.addScriptToEvaluateOnNewDocument", {"source": (
        "try { localStorage.setItem('brivane/ui.json', JSON.stringify({shots_pane: 'cameras'})); } catch (e) {}")})
    browser.start()
    browser.wait_shots(1)
    page = Page(browser)
    button = page.find("models", "Download", limit=60)
    _, left, top, width, height = button
    # The screenshot is in device pixels; the words in its points.
    right, bottom = PHONE_WIDTH * PHONE_SCALE, PHONE_HEIGHT * PHONE_SCALE
    check(left >= 0 and top >= 0 and left + width <= right and top + height <= bottom,
          "the Download button at %r lies off the %dx%d screen" % (button[1:], right, bottom))
    # Its Cancel shows with it; tesseract reads the button's capital C as a
    # small one on some screenshots, which a later one may not mend (they
    # differ only in the shots behind the dialog).
    check(page.seek("models", "Cancel", limit=30, any_case=True) is not None,
          "no Cancel beside Download: %r" % [w[0] for w in page.last])


def settings_document(port):
    got = subprocess.run(["/usr/bin/curl", "-s", "--noproxy", "*", "--max-time", "10",
                          "http://127.0.0.1:%d/api/settings" % port], capture_output=True, text=True)
    return json.loads(got.stdout)


def wait_saved(port, test, what, limit=30):
    """The moment the hub's settings first pass `test`."""
    until = time.time() + limit
    while time.time() < until:
        if test(settings_document(port)):
            return time.time()
        time.sleep(0.1)
    fail("the hub's settings never had %s: %r" % (what, settings_document(port)))


# How long after a save the other page may take to fetch the settings again.
FOLLOW_BOUND = 20


def settings_fetched(tools, session, since, until):
    """When the page of `session` sent its GET /api/settings (the page's own
    wall time) that the hub answered, first at or after `since` and by
    `until`; None when it sent none in that time."""
    def sent():
        answered = {e["params"]["requestId"] for e in tools.events
                    if e.get("sessionId") == session and e["method"] == "Network.responseReceived"}
        for e in tools.events:
            p = e.get("params", {})
            if e.get("sessionId") == session and e["method"] == "Network.requestWillBeSent" and \
                    p["request"]["url"].endswith("/api/settings") and p["request"]["method"] == "GET" and \
                    since <= p["wallTime"] <= until and p["requestId"] in answered:
                return p["wallTime"]
        return None
    # Whatever arrives meanwhile is kept (the test takes none of it).
    deadline = time.time() + max(until - time.time(), 0) + 5
    while sent() is None and time.time() < deadline:
        tools.event("Network.responseReceived", 0.5, lambda p: False)
    return sent()


def settings_tab(page):
    """The Settings tab (third of the bar), clicked until its navigation
    shows, then its Global card, which shows the units menu."""
    until = time.time() + 20
    while time.time() < until and not page.shows("settings", "GENERAL"):
        page.click(124, 26)
    page.click_word(page.find("settings", "Global"))
    return page.find("global", "Imperial")


def icon_after(path, word, x1):
    """The left edge of the first light drawing right of the word on its
    line (an icon's strokes), up to x1."""
    _, left, top, width, height = word
    x0, y0, h = int(left + width + 12), int(top - 4), int(height + 8)
    raw = subprocess.run(["/usr/bin/convert", path, "-crop", "%dx%d+%d+%d" % (x1 - x0, h, x0, y0), "+repage",
                          "-depth", "8", "rgb:-"], capture_output=True).stdout
    columns = x1 - x0
    for x in range(columns):
        for y in range(h):
            i = 3 * (y * columns + x)
            if max(raw[i:i + 3]) > 110:
                return x0 + x
    return None


def check_follow(browser):
    """Two dashboards on one hub: what the first saves reaches the second,
    which shows the Shots page all the while."""
    tools = browser.tools
    first = tools.session
    browser.start()
    second = tools.open_page()
    tools.send("Network.enable")
    downloads = os.path.join(browser.profile, "downloads")
    os.makedirs(downloads)
    tools.send("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads, "eventsEnabled": True},
               session=False)
    browser.start()
    browser.wait_shots(2)
    page = Page(browser)
    shown = page.find("imperial", "mph", limit=30)
    check(shown is not None, "the second page shows no mph")

    # The first page: Global's units to metric, saved.
    tools.session = first
    units = settings_tab(page)
    page.click_word(page.open_menu("units-menu", lambda: (units[1] + units[3] / 2, units[2] + units[4] / 2),
                                   "Metric"))
    asked = time.time()
    page.click_save("units-picked")
    saved = wait_saved(browser.hub.port, lambda s: s.get("default_units") == "metric", "metric units")
    # The second page fetches the settings again, and shows them. It is
    # told at once; the bound only has to tell a page that never fetches
    # from a page on a busy machine (the time taken is printed).
    fetched = settings_fetched(tools, second, asked, saved + FOLLOW_BOUND)
    check(fetched is not None, "the second page did not fetch the settings within %d s of the save" % FOLLOW_BOUND)
    print("units: the second page asked for the settings %.2f s after the hub had them" % (fetched - saved))
    tools.session = second
    until = time.time() + 30
    while time.time() < until and not page.shows("metric", "m/s"):
        time.sleep(0.3)
    check("m/s" in [w[0] for w in page.last] and "mph" not in [w[0] for w in page.last],
          "the second page still shows: %r" % [w[0] for w in page.last])

    # The first page: a camera on the test picture, saved.
    tools.session = first
    heading = page.find("camera-heading", "CAMERAS")
    page.click_word(page.open_menu("camera-menu", lambda: (heading[1] + heading[3] + 19, heading[2] + heading[4] / 2),
                                   "Camera"))
    pick = page.find("camera-card", "Pick")
    page.click_word(page.open_menu("camera-list", lambda: (pick[1] + pick[3] / 2, pick[2] + pick[4] / 2), "pattern",
                                   after="Test"))
    asked = time.time()
    page.click_save("camera-picked")
    saved = wait_saved(browser.hub.port, lambda s: len(s.get("camera", {})) == 1, "a camera")
    fetched = settings_fetched(tools, second, asked, saved + FOLLOW_BOUND)
    check(fetched is not None, "the second page did not fetch the settings within %d s of the camera's save" % FOLLOW_BOUND)
    print("camera: the second page asked for the settings %.2f s after the hub had them" % (fetched - saved))
    tools.session = second
    # Its Cameras tab (second of the bar) now shows the camera's picture:
    # live, once its Live pill is on (the mock's shots keep coming, and the
    # tab opens on the latest, whose clip is still being recorded).
    until = time.time() + 30
    live = 0
    pill = None
    while time.time() < until and live < 20000:
        if pill is None:
            tools.click(78, 26)
        time.sleep(0.5)
        live = test_picture(browser.shot("second-cameras"), (WIDTH, HEIGHT - 60, 0, 60))
        if live < 20000 and pill is None:
            pill = page.seek("second-cameras-pill", "Live", limit=5)
            if pill is not None:
                page.click_word(pill)
    check(live >= 20000, "the second page's Cameras tab: %d test-picture pixels" % live)

    # Its CSV export, from the Shots tab's export menu, is in metric units.
    tools.click(32, 26)
    page.find("second-shots", "SHOTS")
    words = [w[0] for w in page.last]
    count = page.last[words.index("SHOTS") + 1]  # the list's count, right of its heading
    x = icon_after(page.path, count, WIDTH // 2)
    check(x is not None, "no export icon on the list's header row")
    y = count[2] + count[4] / 2
    page.open_menu("export-menu", lambda: (x + 6, y), "JSONL")
    # The menu's small capitals read either way.
    csv = [w for w in page.last if w[0].lower() == "csv" and w[2] < 200]
    check(csv, "no CSV in the export menu: %r" % [w[0] for w in page.last])
    page.click_word(csv[0])
    done = tools.event("Browser.downloadProgress", 30, lambda p: p.get("state") == "completed")
    check(done is not None, "the export was not downloaded")
    files = os.listdir(downloads)
    check(len(files) == 1, "downloads: %r" % files)
    with open(os.path.join(downloads, files[0])) as f:
        head = f.readline()
    check("ball_speed_mps" in head and "ball_speed_mph" not in head, "the CSV's header: %r" % head)


CHECKS = {"dashboard": check_dashboard, "context_loss": check_context_loss, "shots": check_shots,
          "settings": check_settings, "phone": check_phone, "phone_models": check_phone_models,
          "follow": check_follow}
INTERVALS = {"shots": 1}
EXTRA = {"phone_models": TRACKED_CAMERA}
PREPARE = {"phone_models": model_sources}
NEEDS_TESSERACT = ("dashboard", "shots", "settings", "phone", "phone_models", "follow")


def run_check(browser, check_run):
    """Runs one check on `browser` and prints "ok" when it passes; when it
    fails, the pages' console is printed. The browser is closed either way."""
    try:
        check_run()
    except AssertionError:
        print("the pages' console:\n" + browser.tools.console())
        raise
    finally:
        browser.close()
    print("ok")


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in CHECKS:
        sys.exit(__doc__)
    program, outdir, name = sys.argv[1:]
    if name in NEEDS_TESSERACT and shutil.which("tesseract") is None:
        skip("tesseract is not installed")
    browser = Browser(program, outdir, name, interval=INTERVALS.get(name, 1.5), extra=EXTRA.get(name, ""),
                      prepare=PREPARE.get(name))
    run_check(browser, lambda: CHECKS[name](browser))


if __name__ == "__main__":
    main()
