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
from hub_window import Shots, bar_height, shot_count, wait_charts  # noqa: E402
from screen_words import WordPage, read_words  # noqa: E402

SKIPPED = 77
WIDTH, HEIGHT = 1024, 768
PANEL = bytes([0x15, 0x1D, 0x2A])
START_EVENT = "brivane-ui-started"


def skip(text):
    print("skipped: " + text)
    sys.exit(SKIPPED)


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
                self.events.append(reply)

    def event(self, method, limit, test=lambda params: True):
        """The first event of the name (kept or arriving within the limit)."""
        until = time.time() + limit
        while True:
            for i, e in enumerate(self.events):
                if e["method"] == method and test(e.get("params", {})):
                    return self.events.pop(i)["params"]
            e = self._read(until)
            if e is None:
                return None
            if "method" in e:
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
        target = self.send("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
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

    def touch(self, kind, x=None, y=None):
        """One touch event of a single finger ("touchStart", "touchMove",
        "touchEnd"), in CSS pixels."""
        points = [] if x is None else [{"x": x, "y": y, "radiusX": 4, "radiusY": 4, "force": 1, "id": 1}]
        self.send("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})

    def swipe(self, x0, y0, x1, y1, steps=10):
        """A finger pressed at (x0, y0), moved to (x1, y1) and lifted; each
        step rests a little, so the page's frames see the finger move."""
        self.touch("touchStart", x0, y0)
        time.sleep(0.3)
        for i in range(1, steps + 1):
            self.touch("touchMove", x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps)
            time.sleep(0.1)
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
    """The hub with a mock monitor and Chromium on a page of its own."""

    def __init__(self, program, outdir, name, interval=1.5):
        self.outdir, self.name = outdir, name
        chromium = shutil.which("chromium")
        if chromium is None:
            skip("chromium is not installed")
        self.hub = Hub(program, interval=interval)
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
        started = self.tools.event("Runtime.bindingCalled", limit, lambda p: p["name"] == "brivaneCheckStarted")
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
    address; both in the settings file and the hub's status."""
    browser.start()
    add_cards(Page(browser), browser.hub, browser.hub.port)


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


CHECKS = {"dashboard": check_dashboard, "context_loss": check_context_loss, "shots": check_shots,
          "settings": check_settings, "phone": check_phone}
INTERVALS = {"shots": 1}
NEEDS_TESSERACT = ("dashboard", "shots", "settings", "phone")


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in CHECKS:
        sys.exit(__doc__)
    program, outdir, name = sys.argv[1:]
    if name in NEEDS_TESSERACT and shutil.which("tesseract") is None:
        skip("tesseract is not installed")
    browser = Browser(program, outdir, name, interval=INTERVALS.get(name, 1.5))
    try:
        CHECKS[name](browser)
    except AssertionError:
        print("the page's console:\n" + browser.tools.console())
        raise
    finally:
        browser.close()
    print("ok")


if __name__ == "__main__":
    main()
