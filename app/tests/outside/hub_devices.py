#!/usr/bin/python3
"""Outside checks of the hub's device cards: the real `brivane --headless`
with a mock launch monitor and a camera card on the built-in test picture.

usage: hub_devices.py BRIVANE CHECK   (CHECK: camera)
"""

import glob
import json
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from hub_web import Hub, check, curl, fail, run_check  # noqa: E402

CAMERA = """
[camera.0]
name = "Face on"
camera = "test-pattern"
mode = "320x240@30"

[replay]
clip_dir = "{clips}"
pre_roll_s = 0.5
post_roll_s = 0.5
"""


def check_camera(hub):
    # Each mock shot is recorded by the camera: its clip is stored in the
    # clip folder and the stored shot lists it under the camera card.
    until = time.time() + 60
    videos = []
    while time.time() < until and not videos:
        status, _, body = curl(hub, "/api/shots")
        check(status == 200, "GET /api/shots: %d" % status)
        for shot in json.loads(body):
            videos = [v for v in shot.get("video", []) if v.get("camera") == "camera.0"]
            if videos:
                break
        time.sleep(0.2)
    if not videos:
        fail("no stored shot lists a clip of the camera:\n" + hub.output())
    video = videos[0]
    check(video["duration_ms"] > 0 and video["fps"] > 0, "clip entry %r" % video)
    clips = glob.glob(os.path.join(hub.clips, "**", "*.avi"), recursive=True)
    check(clips, "no clip file in %s" % hub.clips)
    with open(clips[0], "rb") as f:
        head = f.read(12)
    check(head[:4] == b"RIFF" and head[8:12] == b"AVI ", "not an AVI file: %r" % head)


CHECKS = {"camera": check_camera}


def main():
    program, name = sys.argv[1], sys.argv[2]
    clips = tempfile.mkdtemp(prefix="brivane-outside-clips-")
    try:
        hub = Hub(program, interval=2, extra=CAMERA.format(clips=clips))
        hub.clips = clips
        run_check(hub, CHECKS[name], name)
    finally:
        shutil.rmtree(clips, ignore_errors=True)


if __name__ == "__main__":
    main()
