#!/usr/bin/python3
"""Outside checks of the body-tracking model routes: the real `brivane
--headless` fetching its model files from an HTTPS server on 127.0.0.1 with a
CA made for the run (the addresses file in the hub's models folder points at
it), driven by curl.

- download: both files of the model choice are downloaded and verified;
- failures: a wrong digest and a stalled server leave nothing behind;
- addresses: an addresses file that is a folder, a link to one or a FIFO
  (which no one writes) is not usable: the hub starts, warns and names the
  file when a download is asked for, as it does without one; a size in the
  file above what a download may hold is refused, and one a byte short of
  the served file (with its digest) fails the download and keeps nothing;
  a settings post with `min_score` null reads it as absent.

usage: hub_models.py BRIVANE CHECK   (CHECK: download, failures, addresses)
"""

import hashlib
import io
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from hub_web import HubLog, check, curl, fail, free_port  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "..", "..", "capture", "harlen", "tests", "support", "https_server.py")

SETTINGS = """\
[webserver.0]
name = "Web"
bind = "127.0.0.1:{port}"

[body_tracking]
model = "rtmpose-s"
"""

POSE = ("rtmpose-s-halpe26", 22793379,
        "20230831/rtmpose_onnx/rtmpose-s_simcc-body7_pt-body7-halpe26_700e-256x192-7f134165_20230605/end2end.onnx")
DETECTOR = ("yolox-tiny", 20219662)


def pattern(size, seed):
    block = hashlib.sha256(bytes([seed])).digest() * 2048  # 64 KiB
    return (block * (size // len(block) + 1))[:size]


class Files:
    """The served files: the detector as it is, the pose model inside a zip."""

    def __init__(self, root):
        self.pose = pattern(POSE[1], 1)
        self.detector = pattern(DETECTOR[1], 2)
        with open(os.path.join(root, "yolox-tiny.onnx"), "wb") as f:
            f.write(self.detector)
        with zipfile.ZipFile(os.path.join(root, "rtmpose.zip"), "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("20230831/readme.txt", "models")
            z.writestr(POSE[2], self.pose)


class Server:
    def __init__(self, home, files=Files):
        self.work = os.path.join(home, "server")
        self.root = os.path.join(home, "served")
        os.makedirs(self.work)
        os.makedirs(self.root)
        self.files = files(self.root)
        self.proc = subprocess.Popen(["/usr/bin/python3", SERVER, self.work, self.root], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE)
        self.port = int(self.proc.stdout.readline())
        self.ca = os.path.join(self.work, "ca.pem")

    def url(self, path):
        return "https://127.0.0.1:%d/%s" % (self.port, path)

    def close(self):
        self.proc.stdin.close()
        self.proc.terminate()
        self.proc.wait(10)


class Hub(HubLog):
    def __init__(self, program, home, server, addresses, extra=""):
        self.home = home
        self.port = free_port()
        self.models = os.path.join(home, ".local", "share", "brivane", "models")
        os.makedirs(self.models)
        # The addresses: a record written as the file, or a function that
        # puts something else in its place (None: no file).
        self.sources = os.path.join(self.models, "sources.json")
        if callable(addresses):
            addresses(self.sources)
        elif addresses is not None:
            with open(self.sources, "w") as f:
                json.dump(addresses, f)
        self.settings = os.path.join(home, "hub.toml")
        with open(self.settings, "w") as f:
            f.write(SETTINGS.format(port=self.port) + extra)
        self.log_path = os.path.join(home, "hub.log")
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"), CURL_CA_BUNDLE=server.ca,
                   NO_PROXY="127.0.0.1")
        # The camera service's own log targets are not at info by default.
        env["BRIVANE_LOG"] = "brivane=info,brivane_cameras=debug"
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen([program, "--headless", "--config", self.settings], stdout=self.log,
                                     stderr=subprocess.STDOUT, env=env)
        self.base = "http://127.0.0.1:%d" % self.port
        self.wait_for("web server listening on", limit=60)

    def call(self, method, path):
        out = subprocess.run(["/usr/bin/curl", "-s", "-S", "--noproxy", "*", "--max-time", "30", "-X", method,
                              "-w", "\n%{http_code}", self.base + path], capture_output=True, check=True).stdout
        body, _, status = out.rpartition(b"\n")
        return int(status), json.loads(body) if body else None

    def poll(self, done, limit=120):
        until = time.time() + limit
        while time.time() < until:
            status, state = self.call("GET", "/api/body_tracking/models")
            check(status == 200, "GET models: %d" % status)
            if done(state):
                return state
            time.sleep(0.1)
        fail("the models never reached the state wanted:\n%s\n%s" % (state, self.output()))

    def close(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                code = self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                fail("hub did not stop on SIGINT:\n" + self.output())
            check(code == 0, "hub exit code %d:\n%s" % (code, self.output()))
        self.log.close()


def sha(data):
    return hashlib.sha256(data).hexdigest()


def addresses(server, pose_url, detector_url, pose_sha=None, detector_sha=None):
    return {POSE[0]: {"url": pose_url, "sha256": pose_sha or sha(server.files.pose)},
            DETECTOR[0]: {"url": detector_url, "sha256": detector_sha or sha(server.files.detector)}}


def leftovers(hub):
    return sorted(n for n in os.listdir(hub.models) if ".part-" in n)


def check_download(program, home, server):
    hub = Hub(program, home, server, addresses(server, server.url("rtmpose.zip"), server.url("yolox-tiny.onnx")))
    try:
        status, state = hub.call("GET", "/api/body_tracking/models")
        check(status == 200 and state["state"] == "missing", "before: %d %s" % (status, state))
        check(state["model"] == "rtmpose-s" and state["dir"] == hub.models, "model and folder: %s" % state)
        check([f["host"] for f in state["files"]] == ["127.0.0.1:%d" % server.port] * 2, "hosts: %s" % state)
        status, state = hub.call("POST", "/api/body_tracking/models/download")
        check(status in (200, 202), "POST download: %d %s" % (status, state))
        if status == 202:
            check(state["state"] in ("downloading", "ready"), "after POST: %s" % state)
        ready = hub.poll(lambda s: s["state"] != "downloading")
        check(ready["state"] == "ready", "after the download: %s\n%s" % (ready, hub.output()))
        check(all(f["present"] for f in ready["files"]), "files: %s" % ready)
        for name, data in ((POSE[0], server.files.pose), (DETECTOR[0], server.files.detector)):
            with open(os.path.join(hub.models, name + ".onnx"), "rb") as f:
                check(sha(f.read()) == sha(data), "%s differs from the served bytes" % name)
        check(leftovers(hub) == [], "partial files left: %s" % leftovers(hub))
        hub.wait_for("body tracking: RTMPose-s downloaded in", limit=60)
        status, state = hub.call("POST", "/api/body_tracking/models/download")
        check(status == 200 and state["state"] == "ready", "POST with every file there: %d %s" % (status, state))
    finally:
        hub.close()


def check_failures(program, home, server):
    # A wrong digest: the download fails with the mismatch and leaves nothing.
    hub = Hub(program, os.path.join(home, "a"), server,
              addresses(server, server.url("rtmpose.zip"), server.url("yolox-tiny.onnx"), pose_sha="0" * 64))
    try:
        status, state = hub.call("POST", "/api/body_tracking/models/download")
        check(status == 202, "POST download: %d %s" % (status, state))
        failed = hub.poll(lambda s: s["state"] != "downloading")
        check(failed["state"] == "failed", "after a wrong digest: %s" % failed)
        check(failed["error"].startswith("model `rtmpose-s-halpe26`: SHA-256 mismatch: expected " + "0" * 64),
              "error: %s" % failed)
        check(leftovers(hub) == [] and not os.path.exists(os.path.join(hub.models, POSE[0] + ".onnx")),
              "files left: %s" % os.listdir(hub.models))
    finally:
        hub.close()

    # A stalled server: the download shows, a stop answers missing at once and
    # the partial file goes away.
    hub = Hub(program, os.path.join(home, "b"), server,
              addresses(server, server.url("stall/rtmpose.zip"), server.url("yolox-tiny.onnx")))
    try:
        status, state = hub.call("POST", "/api/body_tracking/models/download")
        check(status == 202 and state["state"] == "downloading", "POST download: %d %s" % (status, state))
        hub.poll(lambda s: s.get("download", {}).get("done", 0) > 0)
        status, again = hub.call("POST", "/api/body_tracking/models/download")
        check(status == 202 and again["state"] == "downloading", "second POST: %d %s" % (status, again))
        status, state = hub.call("DELETE", "/api/body_tracking/models/download")
        check(status == 200 and state["state"] == "missing" and "error" not in state, "DELETE: %d %s" % (status, state))
        hub.wait_for("body tracking: download of RTMPose-s canceled", limit=60)
        until = time.time() + 20
        while leftovers(hub) and time.time() < until:
            time.sleep(0.1)
        check(leftovers(hub) == [], "partial files left: %s" % leftovers(hub))
    finally:
        hub.close()


def failed_download(hub):
    """POST download, then the state once it is no longer downloading."""
    status, state = hub.call("POST", "/api/body_tracking/models/download")
    check(status == 202, "POST download: %d %s" % (status, state))
    return hub.poll(lambda s: s["state"] != "downloading")


def check_addresses(program, home, server):
    def folder(path):
        os.mkdir(path)

    def link(path):
        os.mkdir(path + ".d")
        os.symlink(path + ".d", path)

    # No regular file in its place: the hub starts and serves (a FIFO is
    # never opened to wait for a writer), and a download names the file.
    for n, (kind, prepare) in enumerate((("folder", folder), ("link", link), ("fifo", os.mkfifo))):
        hub = Hub(program, os.path.join(home, "place-%d" % n), server, prepare)
        try:
            hub.wait_for("the model addresses are not usable", limit=30)
            failed = failed_download(hub)
            wanted = "no download address: the addresses file was not usable (reading %s: " % hub.sources
            check(failed["state"] == "failed" and wanted in failed.get("error", ""),
                  "%s in the file's place: %s, wanted %r" % (kind, failed, wanted))
        finally:
            hub.close()

    # No addresses file at all.
    hub = Hub(program, os.path.join(home, "none"), server, None)
    try:
        failed = failed_download(hub)
        check(failed["state"] == "failed" and
              failed.get("error", "").startswith("model `%s`: no download address: there was no addresses file %s"
                                                 % (POSE[0], hub.sources)), "without the file: %s" % failed)
    finally:
        hub.close()

    # A size past what a download may hold: the file is not usable.
    huge = addresses(server, server.url("rtmpose.zip"), server.url("yolox-tiny.onnx"))
    huge[DETECTOR[0]]["size"] = 2 ** 64 - 1
    hub = Hub(program, os.path.join(home, "huge"), server, huge)
    try:
        hub.wait_for("the size of `yolox-tiny` is above 536870912 bytes", limit=30)
        status, state = hub.call("GET", "/api/body_tracking/models")
        check(status == 200 and all(f["size"] < 2 ** 32 for f in state["files"]), "files: %s" % state)
    finally:
        hub.close()

    # A size a byte short of the served file, whose digest the file gives:
    # the download fails and keeps nothing, rather than keeping a file that
    # never verifies.
    short = addresses(server, server.url("rtmpose.zip"), server.url("yolox-tiny.onnx"))
    short[DETECTOR[0]]["size"] = len(server.files.detector) - 1
    hub = Hub(program, os.path.join(home, "short"), server, short)
    try:
        failed = failed_download(hub)
        wanted = "model `yolox-tiny`: the downloaded file is %d bytes, expected %d" % (
            len(server.files.detector), len(server.files.detector) - 1)
        check(failed["state"] == "failed" and failed.get("error") == wanted, "a size a byte short: %s" % failed)
        check(leftovers(hub) == [] and not os.path.exists(os.path.join(hub.models, DETECTOR[0] + ".onnx")),
              "files left: %s" % os.listdir(hub.models))

        # A null min_score is no NaN: it reads as absent.
        status, _, body = curl(hub, "/api/settings")
        doc = json.loads(body)
        doc["body_tracking"] = {"min_score": None, "mode": "historical"}
        status, _, body = curl(hub, "/api/settings?scope=body_tracking", "-H", "Content-Type: application/json",
                               "--data-binary", json.dumps(doc))
        check(status == 200, "a body-tracking save with min_score null: %d %r" % (status, body))
        status, _, body = curl(hub, "/api/settings")
        check(json.loads(body).get("body_tracking") == {"mode": "historical"}, "saved: %r" % body)
    finally:
        hub.close()


def main():
    program, name = sys.argv[1], sys.argv[-1]
    checks = {"download": check_download, "failures": check_failures, "addresses": check_addresses}
    home = tempfile.mkdtemp(prefix="brivane-outside-models-")
    server = Server(home)
    try:
        checks[name](program, home, server)
    finally:
        server.close()
        shutil.rmtree(home, ignore_errors=True)
    print("ok:", name)


if __name__ == "__main__":
    main()
