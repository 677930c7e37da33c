#!/usr/bin/python3
"""Outside checks of settings saves that cannot be written or must not be:
the real `brivane --headless` with its settings file on a small tmpfs that
this check mounts, fills up, or turns read-only (full, read_only), and saves
the hub could not run with, each refused with the file left as it was and the
hub still answering (refused).

usage: hub_settings_disk.py BRIVANE CHECK   (CHECK: full, read_only, refused)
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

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


def post_file(hub, doc, scope):
    """Posts the document from a file: a large one does not fit in an
    argument."""
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(doc, f)
        path = f.name
    try:
        target = "/api/settings" + ("?scope=" + scope if scope else "")
        status, _, body = curl(hub, target, "-H", "Content-Type: application/json", "--data-binary", "@" + path)
        return status, body.decode()
    finally:
        os.remove(path)


def check_refused(hub):
    """Saves that would leave the hub unreachable or carry a text beyond its
    limit: each answered 400 with its message, the file byte for byte as it
    was, and the hub still answering on its address."""
    before = file_text(hub)
    doc = settings_of(hub)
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
    ]
    try:
        for scope, body, message in cases:
            status, answer = post_file(hub, body, scope)
            check(status == 400, "POST %s: %d %s" % (scope, status, answer[:300]))
            error = json.loads(answer)["error"]
            check(error.startswith(message), "POST %s answered %r, not %r" % (scope, error[:300], message))
            check(file_text(hub) == before, "POST %s changed the settings file" % scope)
            status, _, _ = curl(hub, "/api/status")
            check(status == 200 and hub.proc.poll() is None, "the hub is not up after the refused %s" % scope)
    finally:
        held.close()
    check(settings_of(hub) == doc, "GET shows other settings after the refused saves")


CHECKS = {"full": check_full, "read_only": check_read_only, "refused": check_refused}
NEEDS_TMPFS = ("full", "read_only")


def main():
    program, name = sys.argv[1], sys.argv[2]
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
