#!/usr/bin/python3
"""Text entry on a phone: the browser build (390 x 844 CSS pixels at a
device scale of 3, touch input; one check at a page zoom of 150 %) against
the real `brivane --headless` with a mock launch monitor, in headless
Chromium over its DevTools pipe (app/tests/outside/hub_browser.py). Words
are read on the screenshots with tesseract and tapped at through DevTools'
touch events; what an on-screen keyboard or an input method delivers comes
as DevTools' Input.insertText and Input.imeSetComposition, which reach only
the page's focused editable element.

Checks:
  typing   Settings, the mock's card: a tap on its Name field, then on its
           Camera timing field (a number) leaves the page's editable
           element focused, focused inside the tap's own touchend handler,
           with the keyboard each field takes (inputmode, capitals and
           corrections), and the pointer hovers nothing after the lift
           (the canvas's cursor is no text cursor); text inserted and a
           composition committed reach
           the Name field, a number reaches Camera timing, Enter ends the
           editing (the element loses the focus), and Save stores both on
           the hub
  camera   with a camera on the built-in test picture, the camera's card on
           the Settings page (the Cameras tab never opened) shows the
           camera's live picture, fetching frame after frame; back on the
           navigation, it asks for no more
  keyboard Settings, Replay: its Start before impact field edited to a value
           out of range, so that its error line shows under it; the
           viewport shrunk to 390 x 420 as a keyboard leaves it: the field
           and its error line lie in the visible part (the page's editable
           element follows the field; its data-keep holds the field with
           its lines), and they stay there once the viewport is whole again
  overlay  the same with the layout's viewport whole and the visual
           viewport alone shrunk to 420 tall (a keyboard over the page, as
           Safari and Chrome on phones show it; the page's visualViewport
           is one the check sets): the field and its error line lie in
           its visible part, and once it is whole again the page has moved
           back
  steady   Settings, Global: an edit (Default shot view: By club) brings
           Save and Cancel and leaves the Units drop-down where it was: the
           next tap, where it was before the edit, opens its list, and
           Metric picked there is saved
  emoji    the mock's card: its Name's text selected by the page's own
           script (no input event), then emoji with modifiers and joiners
           typed over it (each selection replaced, every time); the caret
           moved to the start the same way, and a CJK character beyond
           U+FFFF typed there; a tap straight on to Camera timing (the
           element never loses the focus on the way), "0,4" typed as a
           comma locale's decimal pad types it; Save stores the name byte
           for byte and 0.4; the stored name edited again (a tap at its
           end, more emoji typed) is stored whole
  shrink   the mock's card: Camera timing edited, then the layout itself
           shrinks to 390 x 504 and to 390 x 544 (a browser that resizes
           the page for its keyboard): the field's label is read on the
           screenshot and lies in it, with the field and its lines; then
           the phone turned to 844 x 390 while the field is edited: the
           element keeps the focus, and what is typed next is saved
  server   the Web Server card: an edit of its Name brings Save and Cancel
           and moves neither its Name nor its Bind Address
  chip     at a page zoom of 150 % (260 x 563 CSS pixels), the Cameras tab
           on the latest shot with its clip: the Replay chip is whole, its
           outline at its left and right on the screen and above its
           label, and a tap on it opens the shot's replay

usage: phone_text.py BRIVANE OUTDIR CHECK
Exits with 77 (skipped) when the hub was built without the browser build, or
chromium or tesseract is not installed.
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "app", "tests",
                                "outside"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from hub_browser import PHONE_SCALE, Browser, check_arguments, phone_page, run_check, settings_document, \
    wait_saved  # noqa: E402
from hub_web import check, fail  # noqa: E402
from hub_window import test_picture  # noqa: E402
from phone_replay import CAMERA, Phone, column, pixel_row, wait_clips  # noqa: E402

# The Settings tab's gear in the phone's tab row, in CSS pixels.
SETTINGS_TAB = (243, 78)
# Where the page notes whether a focus came inside a touchend's handler:
# set in the capture phase, cleared in the bubble phase after the page's own
# handler (which was added first).
WATCH_FOCUS = """(() => {
  window.checkTouching = false;
  window.checkFocused = [];
  window.addEventListener('touchend', () => { window.checkTouching = true; }, true);
  window.addEventListener('touchend', () => { window.checkTouching = false; }, false);
  document.addEventListener('focusin', (e) => {
    window.checkFocused.push([e.target.tagName, window.checkTouching]);
  }, true);
  return true;
})()"""
# The focused element's kind and the keyboard it asks for.
FOCUSED = """(() => {
  const el = document.activeElement;
  const editable = !!el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.isContentEditable);
  return {editable: editable, tag: el ? el.tagName : null,
          inputmode: editable ? el.getAttribute('inputmode') : null,
          autocapitalize: editable ? el.getAttribute('autocapitalize') : null,
          autocorrect: editable ? el.getAttribute('autocorrect') : null,
          value: editable ? el.value : null};
})()"""


def settings_card(page, nav_word):
    """The Settings tab, then its navigation's entry: the card's page."""
    until = time.time() + 60
    while time.time() < until and page.seek("settings", "GENERAL", limit=3) is None:
        page.click(*SETTINGS_TAB)
    entry = page.find("nav", nav_word, limit=30)
    page.click_word(entry)


def tap_field(page, name, label, dx=150):
    """A tap on the field right of (or under) `label`'s word, `dx` right of
    the label's left, on its line; what the page's focused element is then."""
    word = page.find(name, label, limit=30)
    page.click(word[1] + dx, word[2] + word[4] / 2)
    return page.tools.evaluate(FOCUSED)


def wait_value(tools, wanted, limit=10):
    until = time.time() + limit
    focused = tools.evaluate(FOCUSED)
    while time.time() < until and focused["value"] != wanted:
        time.sleep(0.2)
        focused = tools.evaluate(FOCUSED)
    check(focused["value"] == wanted, "the editable element holds %r, not %r" % (focused["value"], wanted))


def check_typing(browser, page):
    tools = browser.tools
    port = browser.hub.port
    before = settings_document(port)["mock_monitor"]["0"]
    name = before["name"]
    settings_card(page, "mock")
    page.find("card", "TELEMETRY", limit=30)
    tools.evaluate(WATCH_FOCUS)

    # The Name field: a tap right of its text puts the cursor at its end.
    focused = tap_field(page, "name-field", "Name:", dx=260)
    check(focused["editable"], "after a tap on the Name field the focus is on %r" % focused)
    check(focused["inputmode"] == "text" and focused["autocapitalize"] != "off",
          "the Name field's keyboard: %r" % focused)
    wait_value(tools, name)
    touching = tools.evaluate("window.checkFocused")
    check(touching and all(t for _, t in touching), "the focus was not given inside the touchend: %r" % touching)
    # An on-screen keyboard's text, then an input method's composition and
    # its commit.
    tools.send("Input.insertText", {"text": "XYZ"})
    wait_value(tools, name + "XYZ")
    tools.send("Input.imeSetComposition", {"text": "q", "selectionStart": 1, "selectionEnd": 1})
    wait_value(tools, name + "XYZq")
    tools.send("Input.insertText", {"text": "Q"})
    wait_value(tools, name + "XYZQ")
    time.sleep(0.5)

    # A number field: the same element, with a decimal keyboard.
    focused = tap_field(page, "timing-field", "timing:", dx=150)
    check(focused["editable"], "after a tap on Camera timing the focus is on %r" % focused)
    check(focused["inputmode"] == "decimal" and focused["autocapitalize"] == "off" and focused["autocorrect"] == "off",
          "Camera timing's keyboard: %r" % focused)
    # A touch is no hover: after the lift nothing is under the pointer (the
    # page shows ImGui's cursor, a text field's over a field it hovers).
    cursor = tools.evaluate("document.getElementById('the_canvas_id').style.cursor")
    check(cursor != "text", "after the tap the pointer still hovers the field: cursor %r" % cursor)
    tools.send("Input.insertText", {"text": "0.25"})
    wait_value(tools, "0.25")
    # Enter ends the editing: the element lets the keyboard go.
    for kind in ("rawKeyDown", "keyUp"):
        tools.send("Input.dispatchKeyEvent", {"type": kind, "key": "Enter", "code": "Enter",
                                              "windowsVirtualKeyCode": 13, "nativeVirtualKeyCode": 13})
    until = time.time() + 10
    while time.time() < until and tools.evaluate(FOCUSED)["editable"]:
        time.sleep(0.2)
    check(not tools.evaluate(FOCUSED)["editable"], "after Enter the focus stays on %r" % tools.evaluate(FOCUSED))

    page.click_save("save")
    wait_saved(port, lambda s: s["mock_monitor"]["0"].get("name") == name + "XYZQ" and
               s["mock_monitor"]["0"].get("impact_lead_s") == 0.25, "the typed name and camera timing")


def live_requests(tools):
    """How many frames of camera.0's live picture the page asked for so far."""
    tools.event("Network.responseReceived", 0.5, lambda p: False)  # keeps what arrives meanwhile
    return sum(1 for e in tools.events if e["method"] == "Network.requestWillBeSent" and
               "/api/cameras/camera.0/live" in e["params"]["request"]["url"])


def check_camera(browser, page):
    tools = browser.tools
    tools.send("Network.enable")
    settings_card(page, "Face")
    # The test picture's pixels fill the card's picture area.
    until = time.time() + 60
    pixels = 0
    while time.time() < until and pixels < 20000:
        time.sleep(0.5)
        pixels = test_picture(browser.shot("card"), (390 * 3, 844 * 3, 0, 0))
    check(pixels >= 20000, "the camera's card shows %d test-picture pixels" % pixels)
    asked = live_requests(tools)
    check(asked >= 2, "the card asked for %d frames" % asked)
    print("the card shows %d test-picture pixels after %d frames asked for" % (pixels, asked))

    # The page's back control: the card and its picture go.
    back = page.find("back", "TELEMETRY")
    until = time.time() + 30
    while time.time() < until and page.seek("nav", "GENERAL", limit=3) is None:
        page.click(50, back[2] - 95)
    check(page.seek("nav", "GENERAL", limit=3) is not None, "the navigation did not come back")
    time.sleep(1)
    left = live_requests(tools)
    time.sleep(3)
    later = live_requests(tools)
    check(later - left <= 1, "without the card the page asked for %d more frames" % (later - left))


# Where the focused element (the field being edited) and the field with
# the lines that go with it lie, and the visual viewport's part of the page.
IN_SIGHT = """(() => {
  const el = document.activeElement;
  if (!el || el.tagName !== 'INPUT') return null;
  const r = el.getBoundingClientRect();
  const keep = (el.getAttribute('data-keep') || '').split(' ').map(Number);
  const vv = window.visualViewport;
  return {field: [r.top, r.bottom], keep: [keep[1], keep[1] + keep[3]],
          visible: [vv.offsetTop, vv.offsetTop + vv.height]};
})()"""


def wait_in_sight(tools, what, limit=20):
    until = time.time() + limit
    seen = None
    while time.time() < until:
        seen = tools.evaluate(IN_SIGHT)
        # Within half a pixel: the field and its lines are measured apart.
        if seen is not None and seen["visible"][0] <= seen["keep"][0] + 0.5 and \
                seen["keep"][1] <= seen["visible"][1] + 0.5 and seen["keep"][0] <= seen["field"][0] + 0.5 and \
                seen["field"][1] <= seen["keep"][1] + 0.5:
            return seen
        time.sleep(0.3)
    fail("%s: the field and its lines are not in the visible part: %r" % (what, seen))


def edit_start_before_impact(browser, page):
    """The Replay card's Start before impact field edited past its range,
    its error line under it, lying below 420 px from the top."""
    tools = browser.tools
    settings_card(page, "Replay")
    focused = tap_field(page, "impact-field", "impact:", dx=150)
    check(focused["editable"] and focused["inputmode"] == "decimal", "Start before impact: %r" % focused)
    tools.send("Input.insertText", {"text": "5"})  # past 10 s: the error line shows under it
    time.sleep(1)
    wait_value(tools, focused["value"] + "5")
    whole = tools.evaluate(IN_SIGHT)
    check(whole is not None and whole["keep"][1] > 420 and whole["keep"][1] - whole["field"][1] > 5,
          "the field with its error line ends at %r: no keyboard of 424 px would cover it" % whole)


def check_keyboard(browser, page):
    tools = browser.tools
    edit_start_before_impact(browser, page)
    tools.send("Emulation.setDeviceMetricsOverride", {"width": 390, "height": 420, "deviceScaleFactor": 3,
                                                      "mobile": True})
    seen = wait_in_sight(tools, "at 390 x 420")
    print("at 390 x 420 the field with its error line lies at %r of %r" % (seen["keep"], seen["visible"]))
    tools.send("Emulation.setDeviceMetricsOverride", {"width": 390, "height": 844, "deviceScaleFactor": 3,
                                                      "mobile": True})
    wait_in_sight(tools, "back at 390 x 844")


# A visual viewport whose height the check sets (none: the window's), as a
# keyboard over the page leaves it.
VISUAL_VIEWPORT = """(() => {
  const fake = new EventTarget();
  let height = null;
  const shown = () => (height === null ? window.innerHeight : height);
  Object.defineProperties(fake, {
    offsetTop: {get: () => 0}, offsetLeft: {get: () => 0}, pageTop: {get: () => 0}, pageLeft: {get: () => 0},
    width: {get: () => window.innerWidth}, height: {get: shown}, scale: {get: () => 1}});
  Object.defineProperty(window, 'visualViewport', {value: fake, configurable: true});
  window.checkKeyboard = (h) => { height = h; fake.dispatchEvent(new Event('resize')); return true; };
})()"""


def check_overlay(browser, page):
    tools = browser.tools
    edit_start_before_impact(browser, page)
    tools.evaluate("checkKeyboard(420)")
    seen = wait_in_sight(tools, "under a keyboard 424 px tall")
    print("with 420 px in sight the field with its error line lies at %r of %r, the page moved by %r" %
          (seen["keep"], seen["visible"], tools.evaluate("document.getElementById('the_canvas_id').style.transform")))
    check(tools.evaluate("innerHeight") == 844, "the layout viewport changed")
    tools.evaluate("checkKeyboard(null)")
    until = time.time() + 20
    while time.time() < until and tools.evaluate("document.getElementById('the_canvas_id').style.transform") != "":
        time.sleep(0.3)
    moved = tools.evaluate("document.getElementById('the_canvas_id').style.transform")
    check(moved == "", "with the keyboard gone the page stays moved: %r" % moved)
    wait_in_sight(tools, "with the keyboard gone")


def check_steady(browser, page):
    tools = browser.tools
    settings_card(page, "Global")
    units = page.find("global", "Imperial", limit=30)
    # Default shot view: By club, an edit that brings Save and Cancel.
    page.click_word(page.find("global", "club", after="By"))
    page.find("edited", "Cancel", limit=30)
    moved = page.find("edited", "Imperial")
    print("with Save and Cancel shown the Units drop-down moved by %.1f CSS px" % (moved[2] - units[2]))
    check(abs(moved[2] - units[2]) < 3, "Save and Cancel moved the Units drop-down from %r to %r" % (units, moved))
    # The next tap, where the drop-down was before the edit, opens it.
    metric = page.open_menu("units-menu", lambda: (units[1] + units[3] / 2, units[2] + units[4] / 2), "Metric")
    page.click_word(metric)
    page.click_save("save")
    wait_saved(browser.hub.port, lambda s: s.get("default_units") == "metric", "metric units")
    check(tools.evaluate("document.activeElement.tagName") != "INPUT", "a drop-down left the keyboard open")


# The focused element's selection set by the page's own script, as a
# phone's select-all, long press or arrow keys set it: no input event.
SELECT = """(() => { const el = document.activeElement; el.select(); return el.value; })()"""
CARET = """((at) => { const el = document.activeElement; el.setSelectionRange(at, at); return el.selectionStart; })(%d)"""
# Counts the page's editable element losing the focus.
WATCH_BLUR = """(() => {
  window.checkBlurs = 0;
  document.addEventListener('focusout', (e) => {
    if (e.target.tagName === 'INPUT') window.checkBlurs += 1;
  }, true);
  return true;
})()"""


def utf16(text):
    """The length of `text` in UTF-16 units, as the page's element counts."""
    return len(text.encode("utf-16-le")) // 2


def replace_selected(tools, text, value):
    """The element's text selected by script, `text` typed over it."""
    tools.evaluate(SELECT)
    time.sleep(0.15)  # a few frames go by, as between a phone's select-all and a key
    tools.send("Input.insertText", {"text": text})
    wait_value(tools, value)


def check_emoji(browser, page):
    tools = browser.tools
    port = browser.hub.port
    settings_card(page, "mock")
    page.find("card", "TELEMETRY", limit=30)
    tools.evaluate(WATCH_BLUR)
    focused = tap_field(page, "name-field", "Name:", dx=260)
    check(focused["editable"], "after a tap on the Name field the focus is on %r" % focused)
    # Each selection made with no input event is the one the next text replaces.
    for i in range(5):
        replace_selected(tools, "x%d" % i, "x%d" % i)
    golfer = "\u26f3\U0001f3cc\ufe0f\u200d\u2640\ufe0f Ana"  # flag, golfer: woman (joiner and selectors)
    replace_selected(tools, golfer, golfer)
    tools.evaluate(CARET % 0)
    time.sleep(0.15)
    tools.send("Input.insertText", {"text": "\U0002000b"})  # a CJK character beyond U+FFFF
    name = "\U0002000b" + golfer
    wait_value(tools, name)
    # Straight on to a number field: the element keeps the focus.
    focused = tap_field(page, "timing-field", "timing:", dx=150)
    check(focused["editable"] and focused["inputmode"] == "decimal", "Camera timing: %r" % focused)
    blurs = tools.evaluate("window.checkBlurs")
    check(blurs == 0, "the element lost the focus %d time(s) from the Name to Camera timing" % blurs)
    replace_selected(tools, "0,4", "0,4")
    page.click_save("save")
    wait_saved(port, lambda s: s["mock_monitor"]["0"].get("name") == name and
               s["mock_monitor"]["0"].get("impact_lead_s") == 0.4, "the name %r and camera timing 0.4" % name)

    # The stored name edited: the field holds it whole, and more is added.
    focused = tap_field(page, "name-again", "Name:", dx=200)
    check(focused["editable"], "after a tap on the Name field the focus is on %r" % focused)
    wait_value(tools, name)
    tools.evaluate(CARET % utf16(name))
    time.sleep(0.15)
    tools.send("Input.insertText", {"text": " Bo \U0001f44d\U0001f3fd"})  # thumbs up, skin tone
    edited = name + " Bo \U0001f44d\U0001f3fd"
    wait_value(tools, edited)
    page.click_save("save-again")
    wait_saved(port, lambda s: s["mock_monitor"]["0"].get("name") == edited, "the edited name %r" % edited)


def timing_in_sight(page, what):
    """The label of Camera timing on the screenshot, the field and its
    lines in the visible part."""
    word = page.find(what, "timing:", limit=10)
    seen = wait_in_sight(page.tools, what)
    height = page.tools.evaluate("innerHeight")
    check(word[2] + word[4] <= height, "%s: the label ends at %.1f of %d" % (what, word[2] + word[4], height))
    return seen


def check_shrink(browser, page):
    tools = browser.tools
    port = browser.hub.port
    settings_card(page, "mock")
    page.find("card", "TELEMETRY", limit=30)
    focused = tap_field(page, "timing-field", "timing:", dx=150)
    check(focused["editable"], "after a tap on Camera timing the focus is on %r" % focused)
    replace_selected(tools, "0.4", "0.4")
    for height in (504, 544):
        tools.send("Emulation.setDeviceMetricsOverride", {"width": 390, "height": height, "deviceScaleFactor": 3,
                                                          "mobile": True})
        time.sleep(1)
        seen = timing_in_sight(page, "at 390 x %d" % height)
        print("at 390 x %d the field with its lines lies at %r" % (height, seen["keep"]))
        time.sleep(2)
        timing_in_sight(page, "at 390 x %d, 3 s on" % height)
    tools.send("Emulation.setDeviceMetricsOverride", {"width": 390, "height": 844, "deviceScaleFactor": 3,
                                                      "mobile": True})
    time.sleep(1)
    timing_in_sight(page, "back at 390 x 844")
    moved = tools.evaluate("document.getElementById('the_canvas_id').style.transform")
    check(moved == "", "with the page whole again it stays moved: %r" % moved)

    # A turn while the field is edited keeps the edit.
    for width, height in ((844, 390), (390, 844)):
        tools.send("Emulation.setDeviceMetricsOverride", {"width": width, "height": height, "deviceScaleFactor": 3,
                                                          "mobile": True})
        time.sleep(2)
        focused = tools.evaluate(FOCUSED)
        check(focused["editable"], "turned to %d x %d, the focus is on %r" % (width, height, focused))
        tools.send("Input.insertText", {"text": "5"})
        wait_value(tools, focused["value"] + "5")
        if width > height:
            wait_in_sight(tools, "turned to %d x %d" % (width, height))
    page.click_save("save")
    wait_saved(port, lambda s: s["mock_monitor"]["0"].get("impact_lead_s") == 0.455, "camera timing 0.455")


def check_server(browser, page):
    tools = browser.tools
    settings_card(page, "Web")
    name = page.find("card", "Name:", limit=30)
    bind = page.find("card", "Bind", limit=30)
    focused = tap_field(page, "name-field", "Name:", dx=260)
    check(focused["editable"], "after a tap on the Name field the focus is on %r" % focused)
    tools.send("Input.insertText", {"text": "X"})
    wait_value(tools, focused["value"] + "X")
    page.find("edited", "Cancel", limit=30)
    for word, label in ((name, "Name:"), (bind, "Bind")):
        moved = page.find("edited", label)
        print("with Save and Cancel shown %s moved by %.1f CSS px" % (label, moved[2] - word[2]))
        check(abs(moved[2] - word[2]) < 3, "Save and Cancel moved %s from %r to %r" % (label, word, moved))


# A page zoom of 150 % on the phone: its CSS pixels are half as large again.
ZOOMED = (260, 563, PHONE_SCALE * 1.5)
# Light green: the chip's outline and label, not the pane's greys.
GREEN = lambda p: p[1] > 150 and p[1] > p[0] + 60  # noqa: E731


def greens(raw, first, last):
    """The pixels of an RGB run between `first` and `last` that are green."""
    return [i for i in range(max(first, 0), min(last, len(raw) // 3)) if GREEN(raw[3 * i:3 * i + 3])]


def check_chip(browser, page):
    width, height, scale = ZOOMED
    replay = page.find("header", "Replay", limit=60)
    _, left, top, w, h = replay
    middle = top + h / 2
    # The chip's outline on its label's middle line: at its left and right,
    # both on the screen (a chip cut at the pane's scrollbar has no right
    # edge), and above its label.
    line = pixel_row(page.path, middle, scale)
    right = greens(line, int((left + w + 2) * scale), int(width * scale))
    check(right, "the Replay chip has no right edge on the screen (cut at %.1f of %d CSS px)" % (left + w, width))
    outline = greens(line, 0, int(width * scale))
    above = greens(column(page.path, left + w / 2, scale), int((top - 25) * scale), int((top - 2) * scale))
    check(above, "the Replay chip has no outline above its label at %r" % (replay,))
    print("the Replay chip is %.1f CSS px wide, its right edge at %.1f of %d" %
          ((outline[-1] - outline[0] + 1) / scale, right[-1] / scale, width))
    # A tap on it opens the shot's replay, with its Close button.
    for _ in range(3):
        page.click(left + w / 2, middle)
        if page.seek("replay", "Close", limit=30) is not None:
            return
    fail("a tap on the Replay chip opened no replay: %r" % [w[0] for w in page.last])


def clips_first(browser):
    """The mock's shots with the camera's clips before the page opens, on
    the Cameras tab: it opens on the latest shot with its clip."""
    wait_clips(browser, 2)
    browser.tools.send("Page.addScriptToEvaluateOnNewDocument", {"source": (
        "try { localStorage.setItem('brivane/ui.json', JSON.stringify({shots_pane: 'cameras'})); } catch (e) {}")})


CHECKS = {"typing": check_typing, "camera": check_camera, "keyboard": check_keyboard, "overlay": check_overlay,
          "steady": check_steady, "chip": check_chip, "emoji": check_emoji, "shrink": check_shrink,
          "server": check_server}
PREPARE = {"overlay": VISUAL_VIEWPORT}
EXTRA = {"camera": CAMERA.format(mode="320x240@30"), "chip": CAMERA.format(mode="640x480@30")}
SCREENS = {"chip": ZOOMED}
BEFORE = {"chip": clips_first}


def main():
    program, outdir, name = check_arguments(CHECKS, __doc__)
    browser = Browser(program, outdir, "phone-text-" + name, interval=3, extra=EXTRA.get(name, ""))
    phone_page(browser.tools)
    page = Phone(browser)
    if name in SCREENS:
        width, height, page.scale = SCREENS[name]
        browser.tools.send("Emulation.setDeviceMetricsOverride", {"width": width, "height": height,
                                                                  "deviceScaleFactor": page.scale, "mobile": True})
    if name in PREPARE:
        browser.tools.send("Page.addScriptToEvaluateOnNewDocument", {"source": PREPARE[name]})
    if name in BEFORE:
        BEFORE[name](browser)
    browser.start()
    run_check(browser, lambda: CHECKS[name](browser, page))


if __name__ == "__main__":
    main()
