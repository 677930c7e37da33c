#!/usr/bin/python3
"""Web server load: 50 WebSocket clients (25 on /skp, 25 on /api/ws) while an
outside launch monitor sends a burst of 1000 shots over /skp, then wrk on
GET /api/status.

Prints the p50/p99/max delivery latency of the shot messages to every client,
the hub's CPU time during the burst, and wrk's requests per second.

usage: bench/web_clients.py BRIVANE [--shots N] [--clients N]
Build BRIVANE as Release (scripts/run-mock.sh's build/run/brivane will do).
"""

import argparse
import asyncio
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import uuid

import websockets

SETTINGS = """\
[webserver.0]
name = "Web"
bind = "127.0.0.1:{port}"
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


def shot_messages(n):
    shot_id = str(uuid.uuid4())
    key = {"shot_id": shot_id, "shot_number": n}
    frm = "bench-monitor"
    return shot_id, [
        {"kind": "shot.trigger", "from": frm, "key": key, "timestamp": int(time.time() * 1000)},
        {"kind": "shot.launch", "from": frm, "key": key,
         "launch": {"launch_speed": "67.1mps", "launch_elevation": 12.5, "launch_azimuth": -1.2,
                    "backspin_rpm": 2650, "sidespin_rpm": -300}},
        {"kind": "shot.finished", "from": frm, "key": key},
    ]


async def client(url, on_message, ready):
    async with websockets.connect(url, max_size=None) as ws:
        ready.set_result(True)
        try:
            async for text in ws:
                on_message(time.perf_counter(), text)
        except websockets.ConnectionClosed:
            pass


async def run(args, port, pid):
    sent = {}
    latencies = []
    base = "ws://127.0.0.1:%d" % port
    expected = args.shots * 3

    def skp_receiver(counter):
        def on(now, text):
            m = json.loads(text)
            key = m.get("key")
            if key and m.get("from") == "bench-monitor":
                t = sent.get((key["shot_id"], m["kind"]))
                if t is not None:
                    latencies.append(now - t)
                    counter[0] += 1
        return on

    def ui_receiver(counter):
        def on(now, text):
            m = json.loads(text)
            body = m.get("skp")
            if body and body.get("from") == "bench-monitor":
                t = sent.get((body["key"]["shot_id"], body["kind"]))
                if t is not None:
                    latencies.append(now - t)
                    counter[0] += 1
        return on

    counters = []
    tasks = []
    loop = asyncio.get_running_loop()
    for i in range(args.clients):
        counter = [0]
        counters.append(counter)
        ready = loop.create_future()
        if i % 2 == 0:
            tasks.append(asyncio.ensure_future(client(base + "/skp", skp_receiver(counter), ready)))
        else:
            tasks.append(asyncio.ensure_future(client(base + "/api/ws", ui_receiver(counter), ready)))
        await ready

    async with websockets.connect(base + "/skp", max_size=None) as monitor:
        await asyncio.sleep(1.0)
        cpu0, wall0 = cpu_seconds(pid), time.perf_counter()
        for n in range(1, args.shots + 1):
            shot_id, messages = shot_messages(n)
            for m in messages:
                sent[(shot_id, m["kind"])] = time.perf_counter()
                await monitor.send(json.dumps(m))
            if n % 20 == 0:
                await asyncio.sleep(0)  # let the clients read
        until = time.perf_counter() + 60
        while time.perf_counter() < until and any(c[0] < expected for c in counters):
            await asyncio.sleep(0.05)
        cpu1, wall1 = cpu_seconds(pid), time.perf_counter()

    for t in tasks:
        t.cancel()
    latencies.sort()
    complete = sum(1 for c in counters if c[0] >= expected)
    if latencies:
        p = lambda q: latencies[min(len(latencies) - 1, int(q * len(latencies)))] * 1000
        print("delivered %d messages to %d clients (%d complete)" % (len(latencies), args.clients, complete))
        print("latency ms: p50 %.2f  p99 %.2f  max %.2f" % (p(0.5), p(0.99), latencies[-1] * 1000))
    print("hub CPU during the burst: %.2f s over %.2f s wall (%.0f%% of one core)" %
          (cpu1 - cpu0, wall1 - wall0, 100 * (cpu1 - cpu0) / max(1e-9, wall1 - wall0)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("brivane")
    ap.add_argument("--shots", type=int, default=1000)
    ap.add_argument("--clients", type=int, default=50)
    args = ap.parse_args()
    home = tempfile.mkdtemp(prefix="brivane-bench-")
    port = free_port()
    settings = os.path.join(home, "hub.toml")
    with open(settings, "w") as f:
        f.write(SETTINGS.format(port=port))
    env = dict(os.environ, HOME=home, BRIVANE_LOG="brivane=warn")
    log = open(os.path.join(home, "hub.log"), "w")
    hub = subprocess.Popen([args.brivane, "--headless", "--config", settings], stdout=log, stderr=subprocess.STDOUT,
                           env=env)
    try:
        until = time.time() + 20
        while time.time() < until:
            try:
                socket.create_connection(("127.0.0.1", port), 0.2).close()
                break
            except OSError:
                time.sleep(0.05)
        asyncio.run(run(args, port, hub.pid))
        if shutil.which("wrk"):
            out = subprocess.run(["wrk", "-t", "4", "-c", "32", "-d", "5s", "http://127.0.0.1:%d/api/status" % port],
                                 capture_output=True, text=True).stdout
            for line in out.splitlines():
                if "Requests/sec" in line or "Latency" in line:
                    print("wrk GET /api/status:", line.strip())
        else:
            print("wrk is not installed")
    finally:
        hub.send_signal(signal.SIGINT)
        hub.wait(20)
        log.close()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
