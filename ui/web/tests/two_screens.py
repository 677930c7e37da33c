#!/usr/bin/python3
"""Two dashboards on one hub, each saving a change of its own: the browser
build twice (two pages of one headless Chromium) against the real
`brivane --headless` with a mock launch monitor and its settings file in a
temporary folder. Screen A saves a change, screen B (which has fetched the
settings A saved) then saves a change of its own in another field or golfer;
the hub's settings keep both. Words are read on the screenshots with
tesseract and the pages clicked and typed at through DevTools' input events
(app/tests/outside/hub_browser.py).

Checks:
  golfers   B has a new golfer "Dixon" not yet saved; A adds golfer
            "Quill" and saves; B saves: the hub has both golfers, and A's
            open golfer card still shows Quill
  tracking  A saves body tracking's Minimum score 0.5; B saves Replay's
            Keep clips 30: the hub has both
  units     on metric settings, A saves Imperial units; B saves Simulation
            at 20 (degrees Celsius, as B's metric screen shows them): the
            hub has imperial units and 20 C

usage: two_screens.py BRIVANE OUTDIR CHECK
Exits with 77 (skipped) when the hub was built without the browser build, or
chromium or tesseract is not installed.
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "app", "tests",
                                "outside"))

from hub_browser import Browser, Page, check_arguments, run_check, settings_document, settings_fetched, wait_saved  # noqa: E402
from hub_settings_cards import plus_of  # noqa: E402
from hub_web import check, fail  # noqa: E402
from hub_window import post_settings  # noqa: E402

# The value column of the Settings page's cards 1024 wide: a field's
# box begins right of this.
VALUE_COLUMN = 560


class Screen:
    """One of the two pages: its session, and its words and input."""

    def __init__(self, browser, name, session):
        self.browser, self.name, self.session = browser, name, session
        self.page = Page(browser)

    def use(self):
        self.browser.tools.session = self.session
        return self.page

    def settings(self):
        """The Settings tab (third of the bar), clicked until its navigation shows."""
        page = self.use()
        until = time.time() + 120
        while time.time() < until and not page.shows(self.name + "-settings", "GENERAL"):
            page.click(124, 26)
        check(any(w[0] == "GENERAL" for w in page.last), "%s: no Settings page: %r" % (self.name, words(page)))
        return page

    def card(self, nav_word, heading):
        """A card of the navigation opened: clicked until its heading shows
        right of the navigation."""
        page = self.settings()
        for _ in range(3):
            page.click_word(nav(page, self.name + "-nav", nav_word))
            if right_word(page, self.name + "-card", heading, limit=30):
                return page
        fail("%s: the %s card did not open: %r" % (self.name, heading, words(page)))

    def save(self):
        """Clicks the card's Save; the time just before the click."""
        page = self.use()
        check(page.seek(self.name + "-card-buttons", "Cancel", limit=60) is not None,
              "%s: no Save and Cancel: %r" % (self.name, words(page)))
        asked = time.time()
        page.click_save(self.name + "-save")
        return asked


def words(page):
    return [w[0] for w in page.last]


def same(word, wanted):
    """A label read with or without its colon, a box's text with or without
    the text cursor after it (read as a bar or a bracket)."""
    return word.rstrip(":").strip("|[]!") == wanted.rstrip(":")


def nav(page, step, wanted):
    """The word in the navigation (the page's left column)."""
    until = time.time() + 60
    while time.time() < until:
        for w in page.words(step):
            if w[0] == wanted and w[1] < 200 and w[2] > 60:
                return w
        time.sleep(0.3)
    fail("%s: no %r in the navigation: %r" % (step, wanted, words(page)))


def right_word(page, step, wanted, limit=60):
    """The word right of the navigation (a card's heading or row), or None."""
    until = time.time() + limit
    while time.time() < until:
        for w in page.words(step):
            if same(w[0], wanted) and w[1] >= 240:
                return w
        time.sleep(0.3)
    return None


def field(page, step, label):
    """The first word in the value column on the line of the row labelled
    `label` (a box's contents)."""
    row = right_word(page, step, label)
    check(row is not None, "%s: no row %r: %r" % (step, label, words(page)))
    line = [w for w in page.last if w[1] >= VALUE_COLUMN and abs(w[2] - row[2]) < 8]
    check(line, "%s: nothing in the value column of %r: %r" % (step, label, words(page)))
    return min(line, key=lambda w: w[1])


def wait_field(page, step, label, wanted, limit=60):
    """Until the value column of the row shows `wanted`."""
    until = time.time() + limit
    seen = None
    while time.time() < until:
        seen = field(page, step, label)[0]
        if same(seen, wanted):
            return
        time.sleep(0.3)
    fail("%s: %r shows %r, not %r" % (step, label, seen, wanted))


def set_field(page, step, label, text):
    page.replace_text(field(page, step, label), text)
    wait_field(page, step + "-typed", label, text)


def refetched(screen, since, limit=120):
    """Until the screen has fetched the settings again after `since`, as a
    dashboard does when another one has saved. Not a verdict: a screen that
    fetched none within the limit goes on, and what its save then keeps of
    the other's change is checked as always."""
    tools = screen.browser.tools
    if settings_fetched(tools, screen.session, since, since + limit) is None:
        print("%s fetched no settings within %d s of the other screen's save" % (screen.name, limit))


def two_screens(browser):
    """Screens A and B, both started on the hub's page, their requests watched."""
    tools = browser.tools
    screens = []
    for name in ("a", "b"):
        screens.append(Screen(browser, name, tools.session if not screens else tools.open_page()))
        tools.send("Network.enable")
        # Tall enough for the navigation to list both golfers under its
        # Golfers heading.
        tools.send("Emulation.setDeviceMetricsOverride",
                   {"width": 1024, "height": 1000, "deviceScaleFactor": 1, "mobile": False})
        browser.start()
    return screens


def golfer_names(settings):
    return sorted(g.get("name", "") for g in settings.get("golfers", []))


def new_golfer(screen, name):
    """The Golfers heading's add button: a new golfer's card, named."""
    page = screen.settings()
    heading = nav(page, screen.name + "-golfers", "GOLFERS")
    page.click(*plus_of(heading))
    check(right_word(page, screen.name + "-golfer-card", "Gender:") is not None,
          "%s: no new golfer's card: %r" % (screen.name, words(page)))
    set_field(page, screen.name + "-golfer", "Name:", name)


def check_golfers(browser):
    a, b = two_screens(browser)
    port = browser.hub.port
    new_golfer(b, "Dixon")
    new_golfer(a, "Quill")
    asked = a.save()
    wait_saved(port, lambda s: golfer_names(s) == ["Quill"], "golfer Quill", limit=120)
    refetched(b, asked)
    asked = b.save()
    wait_saved(port, lambda s: golfer_names(s) == ["Dixon", "Quill"], "golfers Quill and Dixon", limit=120)
    # A fetches the settings again: its navigation lists Dixon, and its open
    # card is still Quill's.
    refetched(a, asked)
    page = a.use()
    nav(page, "a-dixon", "Dixon")
    wait_field(page, "a-card", "Name:", "Quill")
    check(golfer_names(settings_document(port)) == ["Dixon", "Quill"], "golfers: %r" % settings_document(port))


def check_tracking(browser):
    a, b = two_screens(browser)
    port = browser.hub.port
    # B's change is begun before A saves.
    set_field(b.card("Replay", "Keep"), "b-keep", "Keep", "30")
    set_field(a.card("Body", "Minimum"), "a-score", "Minimum", "0.5")
    asked = a.save()
    wait_saved(port, lambda s: s.get("body_tracking", {}).get("min_score") == 0.5, "Minimum score 0.5", limit=120)
    refetched(b, asked)
    b.save()
    wait_saved(port, lambda s: s.get("replay", {}).get("keep_shots") == 30, "Keep clips 30", limit=120)
    settings = settings_document(port)
    check(settings.get("body_tracking", {}).get("min_score") == 0.5,
          "body tracking after B's save: %r" % settings.get("body_tracking"))


def celsius(settings):
    return settings.get("simulation", {}).get("temperature_c")


def check_units(browser):
    port = browser.hub.port
    post_settings(port, lambda s: s.update(default_units="metric"))
    a, b = two_screens(browser)
    # B's change, in degrees Celsius on its metric screen, is begun before
    # A saves.
    set_field(b.card("Simulation", "Temperature:"), "b-temperature", "Temperature:", "20")
    page = a.card("Global", "Units:")
    units = field(page, "a-units", "Units:")
    check(units[0] == "Metric", "A's units show %r" % units[0])
    page.click_word(units)
    picked = [w for w in page.words("a-units-menu") if w[0] == "Imperial"]
    until = time.time() + 60
    while not picked and time.time() < until:
        picked = [w for w in page.words("a-units-menu") if w[0] == "Imperial"]
    check(picked, "A's units menu: %r" % words(page))
    page.click_word(picked[0])
    wait_field(page, "a-imperial", "Units:", "Imperial")
    asked = a.save()
    wait_saved(port, lambda s: s.get("default_units") == "imperial", "imperial units", limit=120)
    refetched(b, asked)
    b.save()
    # 20 C, whatever rounding a conversion to and from Fahrenheit on the
    # way gave it.
    wait_saved(port, lambda s: celsius(s) is not None and abs(celsius(s) - 20) < 0.05, "Simulation at 20 C", limit=120)
    settings = settings_document(port)
    check(settings.get("default_units") == "imperial", "units after B's save: %r" % settings.get("default_units"))


CHECKS = {"golfers": check_golfers, "tracking": check_tracking, "units": check_units}


def main():
    program, outdir, name = check_arguments(CHECKS, __doc__)
    browser = Browser(program, outdir, "two-screens-" + name, interval=1000)
    run_check(browser, lambda: CHECKS[name](browser))


if __name__ == "__main__":
    main()
