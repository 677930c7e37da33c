#!/usr/bin/python3
"""Outside checks of settings saves that cannot be written: the real
`brivane --headless` with its settings file on a small tmpfs that this
check mounts, fills up, or turns read-only.

usage: hub_settings_disk.py BRIVANE CHECK   (CHECK: full, read_only)
Exits with 77 (skipped) when a tmpfs cannot be mounted here (mounting
needs root or CAP_SYS_ADMIN).
"""

import json
import os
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


CHECKS = {"full": check_full, "read_only": check_read_only}


def main():
    program, name = sys.argv[1], sys.argv[2]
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
