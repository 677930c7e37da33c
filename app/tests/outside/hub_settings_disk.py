#!/usr/bin/python3
"""Outside checks of settings saves that cannot be written or must not be:
the real `brivane --headless` with its settings file on a small tmpfs that
this check mounts, fills up, or turns read-only (full, read_only), and saves
the hub could not run with or that go beyond the settings' bounds, each
refused with the file left as it was and the hub still answering at once
(refused), and the hub's resident memory after refused 10 MB saves (memory).

usage: hub_settings_disk.py BRIVANE CHECK   (CHECK: full, read_only, refused, memory)
Exits with 77 (skipped) when a tmpfs cannot be mounted here (mounting
needs root or CAP_SYS_ADMIN).
"""

import copy
import json
import os
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from hub_memory import resident, sanitized  # noqa: E402
from hub_web import Hub, check, curl, run_check  # noqa: E402

SKIPPED = 77


def mount(*args):
    return subprocess.run(["mount", *args], capture_output=True, text=True)


def settings_of(hub):
    status, _, body = curl(hub, "/api/settings")
    check(status == 200, "GET /api/settings: %d" % status)
    return json.loads(body)


def post(hub, doc):
    status, _, body = curl(hub, "/api/settings?scope=mock_monitor.0", "-H", "Content-Type: application/json",
                           "--data-binary", json.dumps(doc))
    return status, body.decode()


def file_text(hub):
    with open(hub.settings) as f:
        return f.read()


def refused_then_saved(hub, spoil, mend, reason):
    """A rename that cannot be written is answered with the reason and changes
    nothing; once the disk is mended the same rename is saved."""
    before = file_text(hub)
    doc = settings_of(hub)
    doc["mock_monitor"]["0"]["name"] = "Renamed mock"
    spoil()
    try:
        status, body = post(hub, doc)
        check(status == 500, "POST on a spoiled disk: %d %s" % (status, body))
        check(json.loads(body) == {"error": "could not save the settings: " + reason}, "POST answered %r" % body)
        check(file_text(hub) == before, "the settings file changed")
        check(settings_of(hub)["mock_monitor"]["0"]["name"] == "Range mock", "GET shows the unsaved name")
        status, _, _ = curl(hub, "/api/status")
        check(status == 200 and hub.proc.poll() is None, "the hub is not up after the refused save")
    finally:
        mend()
    status, body = post(hub, doc)
    check(status == 200, "POST after the disk was mended: %d %s" % (status, body))
    check('name = "Renamed mock"' in file_text(hub), "the saved file lacks the new name:\n" + file_text(hub))
    check(settings_of(hub)["mock_monitor"]["0"]["name"] == "Renamed mock", "GET lacks the saved name")


def check_full(hub):
    filler = os.path.join(hub.mount, "filler")

    def fill():
        # Fills the file system to its last block.
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
        try:
            for size in (4096, 512, 1):
                try:
                    while True:
                        os.write(fd, b"\0" * size)
                except OSError:
                    pass
        finally:
            os.close(fd)

    refused_then_saved(hub, fill, lambda: os.remove(filler), "No space left on device")


def check_read_only(hub):
    def remount(mode):
        done = mount("-o", "remount," + mode, hub.mount)
        check(done.returncode == 0, "remount %s: %s" % (mode, done.stderr))

    refused_then_saved(hub, lambda: remount("ro"), lambda: remount("rw"), "Read-only file system")


# How long curl waits for the answer to a refused save. Refusing one of the
# bounds' documents below (200,000 golfers, say) takes half a second in an
# optimized build and about 10 s in a sanitized one on a quiet machine, 28 s
# beside other work; how soon it is answered is the settings benchmark's to
# measure (the 16 MiB post below excepted), this check's is that it is
# refused and the hub answers at once afterwards.
REFUSAL_MAX_S = 120           # (and well inside the 300 s the whole check has)


def post_text(hub, text, scope):
    """Posts a settings body from a file (a large one does not fit in an
    argument); curl does not wait for a "100 Continue" first, which the hub
    does not send."""
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        f.write(text)
        path = f.name
    try:
        target = "/api/settings" + ("?scope=" + scope if scope else "")
        status, _, body = curl(hub, target, "-H", "Content-Type: application/json", "-H", "Expect:",
                               "--data-binary", "@" + path, max_time=REFUSAL_MAX_S)
        return status, body.decode()
    finally:
        os.remove(path)


def post_file(hub, doc, scope):
    """Posts the document."""
    return post_text(hub, json.dumps(doc), scope)


STATUS_WITHIN_S = 5.0      # /api/status after a refused save, the middle of five (0.5 ms when idle;
                           # each is a new curl process, which a loaded machine may start late, while
                           # a hub still busy with a refused save would hold it for its whole parse)
LARGE_ANSWERED_S = 20.0    # a 16 MiB post answered (well under a second on a quiet machine; 5.05 s
                           # in a sanitized build on 8 cores, 4 of them busy)


def status_time(hub):
    """The middle time of five GET /api/status."""
    times = []
    for _ in range(5):
        began = time.monotonic()
        status, _, _ = curl(hub, "/api/status")
        times.append(time.monotonic() - began)
        check(status == 200, "GET /api/status: %d" % status)
    return sorted(times)[2]


def check_refused(hub):
    """Saves that would leave the hub unreachable or carry a text or a count
    beyond its bound: each answered 400 with its message, the file byte for
    byte as it was, and the hub still answering on its address at once; and
    a 16 MiB document of a list under a key the hub does not know, answered
    at once."""
    before = file_text(hub)
    doc = settings_of(hub)
    print("GET /api/status before the saves: %.1f ms" % (status_time(hub) * 1000))
    # A port this check holds, so that nothing else can listen there.
    held = socket.socket()
    held.bind(("127.0.0.1", 0))
    held.listen(1)
    held_bind = "127.0.0.1:%d" % held.getsockname()[1]

    def with_bind(bind):
        d = copy.deepcopy(doc)
        d["webserver"]["0"]["bind"] = bind
        return d

    def without_web_server():
        d = copy.deepcopy(doc)
        del d["webserver"]
        return d

    def with_long_name():
        d = copy.deepcopy(doc)
        d["mock_monitor"]["0"]["name"] = "n" * (10 * 1024 * 1024)
        return d

    def edited(edit):
        d = copy.deepcopy(doc)
        edit(d)
        return d

    def many_cards(d):
        d.setdefault("mock_monitor", {}).update({str(i): {"name": "M"} for i in range(1, 20000)})

    cases = [
        ("webserver.0", with_bind("127.0.0.1:99999"), "webserver.0: bind: must be ip:port"),
        (None, with_bind("127.0.0.1:99999"), "webserver.0: bind: must be ip:port"),
        ("webserver.0", with_bind("not an address"), "webserver.0: bind: must be ip:port"),
        # An address of no computer: only ever a text to refuse.
        ("webserver.0", with_bind("192.0.2.1:6207"), "webserver.0: bind: brivane can't listen on 192.0.2.1:6207"),
        ("webserver.0", with_bind("0.0.0.0:0"), "webserver.0: bind: must have a port from 1 to 65535"),
        ("webserver.0", with_bind(held_bind), "webserver.0: bind: brivane can't listen on " + held_bind),
        ("webserver.0", without_web_server(), "the web server can't be removed"),
        ("mock_monitor.0", with_long_name(), "mock_monitor.0: name: must be at most 128 characters long"),
        # Counts beyond their bounds.
        (None, edited(lambda d: d["mock_monitor"].update({"I" * (10 * 1024 * 1024): {"name": "M"}})),
         "mock_monitor: section id: must be at most 255 characters long"),
        ("webserver.0", edited(lambda d: d["webserver"]["0"].update(allowed_hosts=["h%d.example" % i for i in range(200000)])),
         "webserver.0: allowed_hosts: at most 64 items"),
        (None, edited(lambda d: d["webserver"]["0"].update(allowed_origins=["http://o%d.example" % i for i in range(200000)])),
         "webserver.0: allowed_origins: at most 64 items"),
        ("golfers", edited(lambda d: d.update(golfers=[{"name": "G%d" % i} for i in range(200000)])),
         "golfers: at most 1000 golfers"),
        (None, edited(many_cards), "mock_monitor: at most 32 cards of one kind"),
    ]
    try:
        for scope, body, message in cases:
            began = time.monotonic()
            status, answer = post_file(hub, body, scope)
            refused_in = time.monotonic() - began
            check(status == 400, "POST %s: %d %s" % (scope, status, answer[:300]))
            error = json.loads(answer)["error"]
            check(error.startswith(message), "POST %s answered %r, not %r" % (scope, error[:300], message))
            check(file_text(hub) == before, "POST %s changed the settings file" % scope)
            check(hub.proc.poll() is None, "the hub is not up after the refused %s" % scope)
            took = status_time(hub)
            print("refused %r in %.2f s; GET /api/status after it: %.1f ms" % (message, refused_in, took * 1000))
            check(took < STATUS_WITHIN_S, "GET /api/status takes %.2f s after the refused %r" % (took, message))
    finally:
        held.close()
    check(settings_of(hub) == doc, "GET shows other settings after the refused saves")

    # 16 MiB of a list under a key the hub does not know: far more values
    # than a settings document may hold, answered at once.
    head = json.dumps(doc)[:-1] + ', "x": ['
    text = head + ",".join(["0"] * ((16 * 1024 * 1024 - len(head) - 2) // 2)) + "]}"
    began = time.monotonic()
    status, body = post_text(hub, text, None)
    took = time.monotonic() - began
    print("a 16 MiB post of an unknown key's list: %d in %.2f s" % (status, took))
    check(status == 422 and "at most 524288 values" in body, "16 MiB post: %d %r" % (status, body[:300]))
    check(took < LARGE_ANSWERED_S, "a 16 MiB post took %.2f s to answer" % took)
    check(file_text(hub) == before and status_time(hub) < STATUS_WITHIN_S, "the hub after the 16 MiB post")


SAVES = 8
BACK_WITHIN = 30_000_000   # after the refused saves, within 30 MB of the start


def check_memory(hub):
    """Refused saves of a 10 MB name, one after another: what the hub read
    and made of each goes, and its memory comes back to where it was."""
    doc = settings_of(hub)
    doc["mock_monitor"]["0"]["name"] = "n" * (10 * 1000 * 1000)
    time.sleep(2)
    start = resident(hub.proc.pid)
    peak = start
    for _ in range(SAVES):
        status, answer = post_file(hub, doc, None)
        check(status == 400, "POST: %d %s" % (status, answer[:300]))
        peak = max(peak, resident(hub.proc.pid))
    until = time.time() + 20
    after = resident(hub.proc.pid)
    while after - start > BACK_WITHIN and time.time() < until:
        time.sleep(0.5)
        after = resident(hub.proc.pid)
    print("resident: %.1f MB at the start, %.1f MB at the most, %.1f MB after %d refused 10 MB saves"
          % (start / 1e6, peak / 1e6, after / 1e6, SAVES))
    check(after - start <= BACK_WITHIN, "after %d refused saves the hub holds %.1f MB more than at the start"
          % (SAVES, (after - start) / 1e6))


CHECKS = {"full": check_full, "read_only": check_read_only, "refused": check_refused, "memory": check_memory}
NEEDS_TMPFS = ("full", "read_only")


def main():
    program, name = sys.argv[1], sys.argv[2]
    if name == "memory" and sanitized(program):
        # Under AddressSanitizer freed memory waits in the sanitizer's
        # quarantine and its allocator keeps what it got back: none, and
        # give it back every second, so that what is measured is the hub's.
        options = os.environ.get("ASAN_OPTIONS", "")
        os.environ["ASAN_OPTIONS"] = ":".join(
            o for o in (options, "quarantine_size_mb=0", "allocator_release_to_os_interval_ms=1000") if o)
    if name not in NEEDS_TMPFS:
        run_check(Hub(program, interval=60), CHECKS[name], name)
        return
    where = tempfile.mkdtemp(prefix="brivane-outside-disk-")
    done = mount("-t", "tmpfs", "-o", "size=256k", "tmpfs", where)
    if done.returncode != 0:
        os.rmdir(where)
        print("skipped: cannot mount a tmpfs here (needs root or CAP_SYS_ADMIN): " + done.stderr.strip())
        sys.exit(SKIPPED)
    try:
        hub = Hub(program, interval=60, settings_dir=where)
        hub.mount = where
        run_check(hub, CHECKS[name], name)
    finally:
        mount("-o", "remount,rw", where)
        subprocess.run(["umount", where], capture_output=True)
        os.rmdir(where)


if __name__ == "__main__":
    main()
