"""The browser build starts in headless Chromium: the page loads the module,
the dashboard's first frame sends its first requests to the page's own
origin and opens the dashboard socket there.

Usage: load_check.py BRIVANE_UI_JS BRIVANE_UI_WASM
Exits 77 (skipped) when Chromium is not installed."""

import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

PAGE = b"""<!doctype html>
<html><head><meta charset="utf-8"><title>brivane</title>
<style>html,body{margin:0;height:100%;overflow:hidden}canvas{display:block;width:100%;height:100%}</style>
<script type="module">
import createModule from "/brivane-ui.js";
window.brivaneUi = await createModule({canvas: document.getElementById("the_canvas_id")});
</script></head><body><canvas id="the_canvas_id"></canvas></body></html>
"""


def started(seen, lock):
    """Whether the dashboard asked for its first data and opened its socket."""
    with lock:
        paths = [p for p, _ in seen]
        socket = ("/api/ws", "websocket") in [(p, u.lower()) for p, u in seen]
    return socket and "/api/settings" in paths and "/api/status" in paths


def main():
    js_path, wasm_path = sys.argv[1], sys.argv[2]
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        print("chromium is not installed")
        return 77
    files = {
        "/": (PAGE, "text/html"),
        "/brivane-ui.js": (open(js_path, "rb").read(), "application/javascript"),
        "/brivane-ui_bg.wasm": (open(wasm_path, "rb").read(), "application/wasm"),
    }
    seen = []
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            with lock:
                seen.append((self.path, self.headers.get("Upgrade", "")))
            body, kind = files.get(self.path, (b'{"error":"not here"}', "application/json"))
            self.send_response(200 if self.path in files else 404)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    with tempfile.TemporaryDirectory() as profile:
        args = [chromium, "--headless", "--use-gl=swiftshader", "--enable-unsafe-swiftshader", "--disable-gpu",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--no-first-run", "--disable-quic", "--user-data-dir=" + profile,
                "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1", "--window-size=1024,768",
                "--remote-debugging-port=0", url]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        # The page runs in real time (with a debugging port headless Chromium
        # stays open, on loopback, until it is ended): compiling the module
        # can take many seconds on a busy core, which a virtual-time budget
        # does not wait for. Chromium is ended as soon as the dashboard has
        # made every request the check looks for, or after two minutes.
        browser = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        errors = []
        drain = threading.Thread(target=lambda: errors.append(browser.stderr.read()), daemon=True)
        drain.start()
        deadline = time.monotonic() + 120
        while browser.poll() is None and time.monotonic() < deadline and not started(seen, lock):
            time.sleep(0.05)
        if browser.poll() is None:
            browser.kill()
        browser.wait()
        drain.join(5)
    server.shutdown()
    stderr = "".join(errors)
    paths = [p for p, _ in seen]
    failures = []
    if "/brivane-ui_bg.wasm" not in paths:
        failures.append("the module was never fetched")
    for wanted in ("/api/settings", "/api/status"):
        if wanted not in paths:
            failures.append("the dashboard never asked for " + wanted)
    if ("/api/ws", "websocket") not in [(p, u.lower()) for p, u in seen]:
        failures.append("the dashboard socket was never opened")
    if failures:
        print("\n".join(failures))
        print("requests:", paths)
        print(stderr[-4000:])
        return 1
    print("the dashboard started; requests:", paths)
    return 0


if __name__ == "__main__":
    sys.exit(main())
