#!/usr/bin/python3
"""Outside check of body tracking end to end: the real `brivane --headless`
with a mock launch monitor and a camera on the built-in test picture, the
generated models (planted answers, python3-onnx) downloaded through the model
route from an HTTPS server on 127.0.0.1, then every recorded shot tracked,
its pose track and swing report written, graded, and the live route carrying
the pose.

usage: hub_tracking.py BRIVANE CHECK   (CHECK: tracking)
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

try:
    import onnx  # noqa: F401
except ImportError:
    print("skipped: python3-onnx is missing (the models are generated with it)")
    sys.exit(77)

import hub_models  # noqa: E402
from hub_models import DETECTOR, POSE, Hub, Server, addresses  # noqa: E402
from hub_web import check, curl, fail  # noqa: E402

MAKER = os.path.join(hub_models.HERE, "..", "..", "..", "capture", "harlen", "tests", "make_models.py")

# Appended under the models' [body_tracking] table, so its first line is a
# key of that table.
EXTRA = """\
mode = "live"

[mock_monitor.0]
name = "Range mock"
shot_interval_s = 2
arm_delay_s = 0.1
ball_ready_delay_s = 0.1
post_shot_delay_s = 0.1

[camera.0]
name = "Face on"
camera = "test-pattern"
mode = "320x240@30"
position = "golfer_front"

[replay]
clip_dir = "{clips}"
pre_roll_s = 0.5
post_roll_s = 0.5
"""

CAMERA = "camera.0"
SHOTS = 2


class Generated:
    """The served files: the generated detector as it is, the generated pose
    model inside a zip under the real archive's member name."""

    def __init__(self, root):
        made = os.path.join(root, "..", "made")
        subprocess.run(["/usr/bin/python3", MAKER, made], check=True, capture_output=True)
        with open(os.path.join(made, "detector.onnx"), "rb") as f:
            self.detector = f.read()
        with open(os.path.join(made, "pose.onnx"), "rb") as f:
            self.pose = f.read()
        shutil.rmtree(made)
        with open(os.path.join(root, "yolox-tiny.onnx"), "wb") as f:
            f.write(self.detector)
        with zipfile.ZipFile(os.path.join(root, "rtmpose.zip"), "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr(POSE[2], self.pose)


def wait(what, probe, hub, limit=30, step=0.1):
    until = time.time() + limit
    while time.time() < until:
        got = probe()
        if got:
            return got
        time.sleep(step)
    fail("%s never happened:\n%s" % (what, hub.output()))


def keypoint(k):
    return (k["x"], k["y"], k["score"]) if isinstance(k, dict) else tuple(k)


def check_track(track, sidecar, text):
    check(track["version"] == 1 and track["skeleton"] == "halpe26", "%s: head %s" % (text, {
        k: v for k, v in track.items() if k != "frames"}))
    check(track["model"] == POSE[0] and track["detector"] == DETECTOR[0], "%s: models %s/%s" % (
        text, track["model"], track["detector"]))
    check(track["width"] == 320 and track["height"] == 240, "%s: size %sx%s" % (text, track["width"], track["height"]))
    times = [f["t_ns"] for f in sidecar["frames"]]
    check([f["t_ns"] for f in track["frames"]] == times, "%s: %d pose frames for %d clip frames" % (
        text, len(track["frames"]), len(times)))
    for i, frame in enumerate(track["frames"]):
        kps = [keypoint(k) for k in frame.get("keypoints", [])]
        check(len(kps) == 26, "%s: frame %d has %d keypoints" % (text, i, len(kps)))
        check(all(abs(k[2] - 0.8) < 1e-4 for k in kps[:25]) and abs(kps[25][2] + 0.1) < 1e-4,
              "%s: frame %d scores %s" % (text, i, [k[2] for k in kps]))
        dx, dy = kps[1][0] - kps[0][0], kps[1][1] - kps[0][1]
        check(dx > 0 and abs(dy / dx - 1.2) < 1e-3, "%s: frame %d steps %s %s" % (text, i, dx, dy))
        for k in range(25):
            check(abs(kps[k][0] - kps[0][0] - k * dx) < 1e-2 and abs(kps[k][1] - kps[0][1] - k * dy) < 1e-2,
                  "%s: frame %d keypoint %d off the planted line: %s" % (text, i, k, kps[k]))


def shot_videos(hub):
    status, shots = hub.call("GET", "/api/shots")
    check(status == 200, "GET /api/shots: %d" % status)
    out = []
    for shot in shots:
        for v in shot.get("video", []):
            if v.get("camera") == CAMERA:
                out.append((shot["key"]["shot_id"] if "key" in shot else shot["shot_id"], v))
    return out


def check_tracking(program, home, server):
    clips = os.path.join(home, "clips")
    os.makedirs(clips)
    # The generated files are far smaller than the published ones: their
    # addresses give their sizes.
    sized = addresses(server, server.url("rtmpose.zip"), server.url("slow/yolox-tiny.onnx"))
    sized[POSE[0]]["size"] = len(server.files.pose)
    sized[DETECTOR[0]]["size"] = len(server.files.detector)
    hub = Hub(program, home, server, sized, extra=EXTRA.format(clips=clips))
    try:
        status, state = hub.call("GET", "/api/body_tracking/models")
        check(status == 200 and state["state"] == "missing", "before: %d %s" % (status, state))
        # Watched before the models are there, the live view says so.
        status, headers, _ = curl(hub, "/api/cameras/%s/live" % CAMERA)
        check(status in (200, 204) and headers.get("x-pose-state") == "missing" and "x-pose" not in headers,
              "live before the download: %d %s" % (status, headers))
        status, state = hub.call("POST", "/api/body_tracking/models/download")
        check(status == 202 and state["state"] == "downloading", "POST download: %d %s" % (status, state))
        # The detector comes slowly: its progress shows part way.
        partway = hub.poll(lambda s: s["state"] != "downloading" or (
            s["download"]["current"] == 1 and 0 < s["download"]["done"] < s["download"]["total"]), limit=30)
        check(partway["state"] == "downloading", "no progress seen: %s" % partway)
        progress = partway["download"]
        check([f["name"] for f in progress["files"]] == [POSE[0] + ".onnx", DETECTOR[0] + ".onnx"] and
              progress["files"][0]["done"] == progress["files"][0]["total"] > 0 and
              progress["files"][1]["total"] == len(server.files.detector) and
              progress["total"] == sum(f["total"] for f in progress["files"]), "download progress: %s" % progress)
        ready = hub.poll(lambda s: s["state"] != "downloading", limit=30)
        check(ready["state"] == "ready", "after the download: %s\n%s" % (ready, hub.output()))

        # The live route: the models load for the watched camera, then its
        # frames carry the pose.
        def live():
            status, headers, _ = curl(hub, "/api/cameras/%s/live" % CAMERA)
            check(status in (200, 204), "GET live: %d" % status)
            return headers if headers.get("x-pose-state") == "ready" and "x-pose" in headers else None
        headers = wait("a live frame with the pose", live, hub, limit=30, step=0.2)
        check(headers["x-pose"].startswith("{"), "X-Pose: %s" % headers["x-pose"])

        # Every shot recorded after the models were there is tracked.
        def tracked():
            done = [(s, v) for s, v in shot_videos(hub) if v.get("pose") and v.get("swing")]
            return done if len(done) >= SHOTS else None
        done = wait("%d tracked shots" % SHOTS, tracked, hub, limit=40, step=0.3)
        tracks = {}
        for shot_id, video in done:
            text = "shot %s" % shot_id
            check(video.get("analyzed_with") and video["position"] == "golfer_front", "%s: entry %s" % (text, video))
            status, listed = hub.call("GET", "/api/shots/%s/video" % shot_id)
            check(status == 200 and any(v["camera"] == CAMERA for v in listed), "%s: video %d %s" % (
                text, status, listed))
            status, sidecar = hub.call("GET", "/api/shots/%s/video/%s.json" % (shot_id, CAMERA))
            check(status == 200, "%s: sidecar %d" % (text, status))
            status, track = hub.call("GET", "/api/shots/%s/video/%s.pose.json" % (shot_id, CAMERA))
            check(status == 200, "%s: pose track %d" % (text, status))
            check_track(track, sidecar, text)
            # The files lie in the shot's swing folder, the track as served.
            folders = [d for d, _, names in os.walk(clips) if CAMERA + ".pose.json" in names and
                       any(shot_id in line for line in open(os.path.join(d, "shot.json")))]
            check(len(folders) == 1, "%s: swing folders with its track: %s" % (text, folders))
            with open(os.path.join(folders[0], CAMERA + ".pose.json")) as f:
                check(json.load(f) == track, "%s: the served track differs from the file" % text)
            check(os.path.isfile(os.path.join(folders[0], CAMERA + ".swing.json")), "%s: no swing report file" % text)
            tracks[shot_id] = os.path.join(folders[0], CAMERA + ".pose.json")
            status, report = hub.call("GET", "/api/shots/%s/video/%s.swing.json" % (shot_id, CAMERA))
            check(status == 200 and report["version"] == 1 and report["view"] == "face_on", "%s: swing report %d %s" % (
                text, status, report))
            status, grades = hub.call("GET", "/api/shots/%s/grades/%s" % (shot_id, CAMERA))
            check(status == 200 and grades["shot_id"] == shot_id and grades["camera"] == CAMERA and
                  grades["hand"] == "rh", "%s: grades %d %s" % (text, status, grades))
            # A tracked clip asked for again is done; forced, it is queued.
            status, body = hub.call("POST", "/api/shots/%s/video/%s/analyze" % (shot_id, CAMERA))
            check((status, body) == (200, {"state": "done"}), "%s: analyze %d %s" % (text, status, body))

        # Forced, a tracked clip is queued and tracked afresh: a new track
        # file, and the entry marked again.
        shot_id = done[0][0]
        before = os.stat(tracks[shot_id]).st_ino, os.stat(tracks[shot_id]).st_mtime_ns
        status, body = hub.call("POST", "/api/shots/%s/video/%s/analyze?force=1" % (shot_id, CAMERA))
        check((status, body) == (202, {"state": "queued"}), "forced analyze: %d %s" % (status, body))

        def again():
            try:
                now = os.stat(tracks[shot_id])
            except FileNotFoundError:
                return False
            return (now.st_ino, now.st_mtime_ns) != before and any(
                s == shot_id and v.get("pose") and v.get("swing") for s, v in shot_videos(hub))
        # It waits its turn behind the clips of the shots the mock goes on
        # making, each tracked in turn: on a busy machine that takes a while.
        wait("the forced clip tracked again", again, hub, limit=90, step=0.2)
        status, body = hub.call("POST", "/api/shots/unknown/video/%s/analyze" % CAMERA)
        check(status == 404 and body == {"error": "no clip from '%s' for shot 'unknown'" % CAMERA},
              "analyze of an unknown shot: %d %s" % (status, body))
        status, body = hub.call("GET", "/api/shots/unknown/grades/%s" % CAMERA)
        check(status == 404 and body == {"error": "no swing analysis from '%s' for shot 'unknown'" % CAMERA},
              "grades of an unknown shot: %d %s" % (status, body))
    finally:
        hub.close()


def main():
    program, name = sys.argv[1], sys.argv[-1]
    checks = {"tracking": check_tracking}
    home = tempfile.mkdtemp(prefix="brivane-outside-tracking-")
    server = Server(home, files=Generated)
    try:
        checks[name](program, home, server)
    finally:
        server.close()
        shutil.rmtree(home, ignore_errors=True)
    print("ok:", name)


if __name__ == "__main__":
    main()
