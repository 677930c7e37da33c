"""The dashboard's screenshots read word by word with tesseract, and the
pointer and keyboard put on the places found: shared by the window's checks
(xdotool on Xvfb) and the browser build's (Chromium's DevTools input)."""

import os
import subprocess
import time

from hub_web import fail

# Tesseract's worker threads wait for each other by spinning: on a busy
# machine one reading then takes minutes instead of a second. One thread
# reads a screenshot quickly enough.
TESSERACT_ENV = dict(os.environ, OMP_THREAD_LIMIT="1")


# The readings of a screenshot: (scale, extra options of convert).
# Two always: the grey picture twice its size, and the same cut to black
# and white, which reads light text on the dark menus better.
READINGS = ((2, []), (2, ["-threshold", "50%"]))
# One more for a word looked for and not read yet: the picture at its own
# size, cut to black and white. Tesseract reads the large words of a
# two-part switch at a phone's scale (a filled part beside a plain one,
# "Cards | Table") only so.
MORE_READINGS = ((1, ["-threshold", "50%"]),)


def read_words(path, readings=READINGS):
    """(text, left, top, width, height) of each word tesseract reads on the
    screenshot, in its points."""
    found = []
    for n, (scale, extra) in enumerate(readings):
        big = path[:-4] + "-words%d.png" % n
        subprocess.run(["/usr/bin/convert", path, "-colorspace", "Gray", "-resize", "%d%%" % (100 * scale),
                        "-negate"] + extra + [big], check=True)
        out = subprocess.run(["tesseract", big, "-", "--psm", "11", "tsv"], capture_output=True,
                             text=True, env=TESSERACT_ENV).stdout
        for line in out.splitlines()[1:]:
            f = line.split("\t")
            if len(f) == 12 and f[11].strip():
                left, top, width, height = (int(v) / scale for v in f[6:10])
                found.append((f[11].strip(), left, top, width, height))
    return found


class WordPage:
    """Finds words on the screenshots and clicks and types at them. A
    subclass takes the screenshots (`take(name)`: the picture's path, or
    None while there is none yet) and drives the input (`click(x, y)`,
    `key(keys)` with xdotool's key names, `type_text(text)`, `focus()`)."""

    last = []
    path = None  # the last screenshot read

    def words(self, name, more=False):
        """The words of a new screenshot; with `more`, also those of the
        reading for words not read yet (MORE_READINGS)."""
        self.path = self.take(name)
        self.last = read_words(self.path, READINGS + MORE_READINGS if more else READINGS) if self.path else []
        return self.last

    def seek(self, name, wanted, after=None, limit=15, any_case=False):
        """The first word `wanted` (following the word `after` on its line,
        when given) once a screenshot shows it; None when none did within
        the limit. With any_case a word read in other letter cases counts
        (tesseract reads some capitals as small letters on some pictures)."""
        until = time.time() + limit
        missed = False
        while time.time() < until:
            ws = self.words(name, more=missed)
            missed = True
            for i, w in enumerate(ws):
                if w[0] != wanted and not (any_case and w[0].lower() == wanted.lower()):
                    continue
                if after is None or (i > 0 and ws[i - 1][0] == after and abs(ws[i - 1][2] - w[2]) < 6):
                    return w
            time.sleep(0.3)
        return None

    def find(self, name, wanted, after=None, limit=15):
        """`seek`, failing the check when the word never shows."""
        w = self.seek(name, wanted, after, limit)
        if w is None:
            fail("%s: no %r in %r" % (name, wanted, [w[0] for w in self.last]))
        return w

    def open_menu(self, name, opener, wanted, after=None, tries=3):
        """Clicks at `opener()` (x, y, looked up again before each click)
        until a screenshot shows the word `wanted` of the menu it opens: a
        click that a busy window took before it was ready, or that the page
        moved away from, is given again."""
        for _ in range(tries):
            self.click(*opener())
            w = self.seek(name, wanted, after, limit=8)
            if w is not None:
                return w
        fail("%s: no %r in %r" % (name, wanted, [w[0] for w in self.last]))

    def click_save(self, name):
        """Clicks the card's Save, which sits just right of its Cancel (a
        disabled Save is too faint to read, and the lock hint under them
        begins with the same word); where Cancel's small type is not read,
        just left of the guide's link, which follows Save, or above the lock
        hint's middle."""
        cancel = self.seek(name, "Cancel", limit=8)
        if cancel is not None:
            self.click(cancel[1] + cancel[3] + 39, cancel[2] + cancel[4] / 2)
            return
        docs = self.seek(name, "Docs", limit=3)
        if docs is not None:
            self.click(docs[1] - 48, docs[2] + docs[4] / 2)
            return
        # Else over the lock hint's "cancel" ("Save or cancel your changes",
        # set right under Save).
        hint = self.find(name, "cancel", after="or")
        self.click(hint[1] + hint[3] / 2, hint[2] - 14)

    def shows(self, name, wanted):
        return any(w[0] == wanted for w in self.words(name))

    def click_word(self, word, dx=0):
        _, left, top, width, height = word
        self.click(left + width / 2 + dx, top + height / 2)

    def replace_text(self, word, text):
        """Clicks into the box that shows `word` and types `text` over all of it."""
        self.click_word(word)
        self.focus()
        self.key("ctrl+a")
        self.key("BackSpace")
        self.type_text(text)
        # The pointer leaves the box, so that its hint, drawn below it, does
        # not cover the line under it.
        self.move(400, 600)
        time.sleep(0.4)
