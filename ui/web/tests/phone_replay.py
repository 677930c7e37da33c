#!/usr/bin/python3
"""The browser build on a phone (390 x 844 CSS pixels at a device scale of
3, touch input) against the real `brivane --headless` with a mock launch
monitor and a camera card on the built-in test picture, in headless
Chromium over its DevTools pipe (app/tests/outside/hub_browser.py). Words are
read on the screenshots with tesseract and tapped at through DevTools'
touch events.

  table    once the mock's shots have clips, the Shots page's Table view:
           a tap on the replay icon of an older shot's row opens the replay
           of that shot (its title names the row's shot number), and the
           player's Close ends it; the table's rows are at least 40 CSS
           pixels apart, the player's Close button is at least 40 tall,
           and the rows of the open export menu 40 apart

usage: phone_replay.py BRIVANE OUTDIR CHECK
Exits with 77 (skipped) when the hub was built without the browser build, or
chromium or tesseract is not installed.
"""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "app", "tests",
                                "outside"))

from hub_browser import PHONE_SCALE, Browser, Page, check_arguments, phone_page, run_check  # noqa: E402
from hub_web import check, fail  # noqa: E402
from hub_window import clip_count, post_settings, stored_shots  # noqa: E402

# A touch target's least height, in CSS pixels.
TOUCH = 40
CAMERA = """
[camera.0]
name = "Face on"
camera = "test-pattern"
mode = "{mode}"
"""


class Phone(Page):
    """The phone's screenshots read in CSS pixels, and taps; `scale` is the
    device pixels of a CSS pixel."""

    scale = PHONE_SCALE

    def words(self, name, more=False):
        super().words(name, more)
        self.last = [(w[0],) + tuple(v / self.scale for v in w[1:]) for w in self.last]
        return self.last

    def click(self, x, y):
        # The finger rests for a few of the page's frames, short of a long press.
        self.tools.touch("touchStart", x, y)
        time.sleep(0.25)
        self.tools.touch("touchEnd")
        time.sleep(0.4)


def phone(program, outdir, name, mode="640x480@30"):
    """The hub with a camera and the mock shooting, and a phone's page on it."""
    browser = Browser(program, outdir, name, interval=3, extra=CAMERA.format(mode=mode))
    phone_page(browser.tools)
    browser.start()
    return browser, Phone(browser)


def wait_clips(browser, count, limit=120):
    """Until `count` shots have the camera's clip; then the mock stops."""
    port = browser.hub.port
    until = time.time() + limit
    while time.time() < until and clip_count(port) < count:
        time.sleep(0.5)
    check(clip_count(port) >= count, "%d clips of the camera stored" % clip_count(port))
    post_settings(port, lambda s: s["mock_monitor"]["0"].update(enabled=False))


def words(page):
    return [w[0] for w in page.last]


def one_a_line(found):
    """The words top to bottom, one of each line (the screenshot is read
    twice: most words come twice)."""
    kept = []
    for w in sorted(found, key=lambda w: w[2]):
        if not kept or w[2] - kept[-1][2] > 6:
            kept.append(w)
    return kept


def below(page, heading, column):
    """The words under the heading's line that start inside a column
    (left, right), one of each line, top to bottom."""
    left, right = column
    return one_a_line(w for w in page.last if w[2] > heading[2] + heading[4] and left <= w[1] < right)


def table(page):
    """The Table view, opened from the Cards / Table switch: its header's
    Replay and Ball words."""
    for _ in range(3):
        page.click_word(page.find("cards", "Table", limit=60))
        until = time.time() + 60
        while time.time() < until:
            ws = page.words("table")
            replay = [w for w in ws if w[0] == "Replay" and w[2] > 300]
            ball = [w for w in ws if w[0] == "Ball" and replay and abs(w[2] - replay[0][2]) < 12]
            if replay and ball:
                return replay[0], ball[0]
            time.sleep(0.3)
    fail("no table header with Replay and Ball: %r" % words(page))


def shot_of(port, mph):
    """The number of the stored shot whose ball speed shows as `mph`."""
    def shown(shot):
        return float(shot["launch"]["launch_speed"].removesuffix("mps")) / 0.44704
    return min(stored_shots(port), key=lambda shot: abs(shown(shot) - mph))["shot_number"]


def light_run(path, x, y0, y1):
    """The middle of the first run of light pixels (an icon's strokes) in
    the screenshot's column at x between y0 and y1, in CSS pixels; None
    when there is none."""
    raw = column(path, x)
    found = [r for r in range(int(y0 * PHONE_SCALE), min(int(y1 * PHONE_SCALE), len(raw) // 3))
             if max(raw[3 * r:3 * r + 3]) > 110]
    if not found:
        return None
    run = [found[0]]
    for r in found[1:]:
        if r - run[-1] > 2:
            break
        run.append(r)
    return (run[0] + run[-1]) / 2 / PHONE_SCALE


def column(path, x, scale=PHONE_SCALE):
    """The screenshot's column of pixels at x (CSS pixels), RGB."""
    return subprocess.run(["/usr/bin/convert", path, "-crop", "1x100000+%d+0" % int(x * scale), "+repage",
                           "-depth", "8", "rgb:-"], capture_output=True).stdout


def pixel_row(path, y, scale=PHONE_SCALE):
    """The screenshot's row of pixels at y (CSS pixels), RGB."""
    return subprocess.run(["/usr/bin/convert", path, "-crop", "100000x1+0+%d" % int(y * scale), "+repage",
                           "-depth", "8", "rgb:-"], capture_output=True).stdout


def border(path, x, y, step):
    """From (x, y) in CSS pixels, inside a button's fill, the first row up
    (step -1) or down (+1) in the screenshot's column at x where the fill
    ends; in CSS pixels."""
    py = int(y * PHONE_SCALE)
    raw = column(path, x)
    rows = len(raw) // 3
    background = raw[3 * py:3 * py + 3]
    r = py
    while 0 < r < rows - 1:
        r += step
        pixel = raw[3 * r:3 * r + 3]
        if max(abs(a - b) for a, b in zip(pixel, background)) > 12:
            return r / PHONE_SCALE
    return None


def button_height(page, word):
    """The height of the fill around a button's label, in CSS pixels."""
    _, left, top, width, height = word
    # Between the label's lines of letters: above and below its middle.
    x = left + width / 2
    up = border(page.path, x, top - 2, -1)
    down = border(page.path, x, top + height + 2, 1)
    check(up is not None and down is not None, "no outline around %r" % (word,))
    return down - up


def pitch(rows):
    """The least distance between the tops of successive rows' words."""
    return min(b[2] - a[2] for a, b in zip(rows, rows[1:]))


def check_table(browser, page):
    wait_clips(browser, 3)
    replay, ball = table(page)
    # The rows' ball speeds under the Ball header.
    rows = [w for w in below(page, ball, (ball[1] - 10, ball[1] + ball[3] + 30)) if re.fullmatch(r"\d+\.\d", w[0])]
    check(len(rows) >= 2, "the table's rows: %r" % words(page))
    row_pitch = pitch(rows)
    print("table rows %.1f CSS px apart" % row_pitch)
    check(row_pitch >= TOUCH, "table rows %.1f CSS px apart" % row_pitch)

    # A row of an older shot than the latest, which the cards show.
    latest = max(shot["shot_number"] for shot in stored_shots(browser.hub.port))
    older = [(row, shot_of(browser.hub.port, float(row[0]))) for row in rows]
    row, number = next((r, n) for r, n in older if n != latest)
    x = replay[1] + replay[3] / 2
    y = light_run(page.path, x, row[2] - 4, row[2] + row_pitch - 4)
    check(y is not None, "no replay icon in row %r" % (row,))
    for _ in range(3):
        page.click(x, y)
        if page.seek("replay", "#%d" % number, after="Shot", limit=60) is not None:
            break
    else:
        fail("a tap on the replay icon of shot %d's row opened no replay of it: %r" % (number, words(page)))
    # The player's Close button.
    close = page.find("replay", "Close")
    height = button_height(page, close)
    print("Close button %.1f CSS px tall" % height)
    check(height >= TOUCH, "the replay's Close button is %.1f CSS px tall" % height)
    page.click_word(close)
    until = time.time() + 60
    while time.time() < until and page.seek("closed", "Close", limit=1) is not None:
        time.sleep(0.3)
    check("Close" not in words(page), "the replay stays open after Close")

    # The export menu, from the icon right of the list's count: its rows.
    shots = page.find("export", "SHOTS", limit=60)
    count = min((w for w in page.last if w[1] > shots[1] + shots[3] and abs(w[2] - shots[2]) < 6),
                key=lambda w: w[1])
    icon = (390 - 94, count[2] + count[4] / 2)
    page.open_menu("export-menu", lambda: icon, "JSONL")
    entries = one_a_line(w for w in page.last if w[0].lower() in ("csv", "jsonl"))
    check(len(entries) >= 2, "the export menu: %r" % words(page))
    menu_pitch = pitch(entries)
    print("export menu rows %.1f CSS px apart" % menu_pitch)
    check(menu_pitch >= TOUCH, "the export menu's rows are %.1f CSS px apart" % menu_pitch)


CHECKS = {"table": check_table}


def main():
    program, outdir, name = check_arguments(CHECKS, __doc__)
    browser, page = phone(program, outdir, "phone-" + name)
    run_check(browser, lambda: CHECKS[name](browser, page))


if __name__ == "__main__":
    main()
