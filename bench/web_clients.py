#!/usr/bin/python3
"""Web server load: 50 WebSocket clients (25 on /skp, 25 on /api/ws) while an
outside launch monitor sends a burst of 1000 shots over /skp, then wrk on
GET /api/status.

Prints how many clients received every message, the p50/p99/max delivery
latency of the shot messages to every client, the hub's CPU time during the
burst and per delivered message, and wrk's requests per second.

With --relay the same clients run a second time against a plain relay
written with Python's websockets, and the ratio of the two CPU times per
delivered message is printed. The relay is given the very frames the hub
sent (recorded by the first client of each path, paced shot by shot as in
the hub's burst): the hub sends more than the monitor's messages (its own
state and flight messages on /skp, the dashboard's records on /api/ws), so
relaying only the monitor's texts would compare unlike loads. Without
bench_ws_receivers the relay sends each text from a /skp peer on to every
other client as it is.

The clients run in bench_ws_receivers (C++, one process) when it is built
beside BRIVANE: fifty Python clients fill a 15-core machine during the
burst, and their own backlog would be counted as delivery time. With
--python-clients they run in Python processes as before.

usage: bench/web_clients.py BRIVANE [--shots N] [--clients N] [--relay] [--python-clients]
Build BRIVANE as Release (scripts/run-mock.sh's build/run/brivane will do).
"""

import argparse
import asyncio
import contextlib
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


def wait_listening(port, seconds=20):
    """Waits until something accepts connections on the loopback port."""
    until = time.time() + seconds
    while time.time() < until:
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


@contextlib.contextmanager
def headless_hub(brivane, settings_text, port):
    """A headless hub on the settings text, in a home folder of its own,
    listening on the port once the block starts; ended at its end."""
    home = tempfile.mkdtemp(prefix="brivane-bench-")
    path = os.path.join(home, "hub.toml")
    with open(path, "w") as f:
        f.write(settings_text)
    env = dict(os.environ, HOME=home, BRIVANE_LOG="brivane=warn")
    log = open(os.path.join(home, "hub.log"), "w")
    hub = subprocess.Popen([brivane, "--headless", "--config", path], stdout=log, stderr=subprocess.STDOUT, env=env)
    try:
        wait_listening(port)
        yield hub
    finally:
        hub.send_signal(signal.SIGINT)
        hub.wait(20)
        log.close()
        shutil.rmtree(home, ignore_errors=True)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


def thread_cpu_seconds(pid, prefix):
    """CPU time of the process's threads whose name begins with `prefix`."""
    total = 0.0
    ticks = os.sysconf("SC_CLK_TCK")
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                if not f.read().startswith(prefix):
                    continue
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / ticks
        except OSError:
            pass
    return total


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


def worker(port, kinds, expected, ready, go, results):
    """One process with a few clients; sends back (shot_id, kind, time) of
    every bench message each client received."""

    async def one(path):
        seen = []
        async with websockets.connect("ws://127.0.0.1:%d%s" % (port, path), max_size=None) as ws:
            ready.release()
            deadline = None
            while len(seen) < expected:
                try:
                    text = await asyncio.wait_for(ws.recv(), 1.0 if deadline else 120.0)
                except asyncio.TimeoutError:
                    if go.is_set() and (deadline is None or time.perf_counter() > deadline):
                        break
                    continue
                now = time.perf_counter()
                if go.is_set() and deadline is None:
                    deadline = now + 60
                key = bench_key(path, text)
                if key:
                    seen.append((key[0], key[1], now))
        return path, seen

    async def all_clients():
        return await asyncio.gather(*(one(path) for path in kinds))

    results.put(asyncio.run(all_clients()))


# A feed of the relay: what its sender sends goes to the clients of the path.
FEEDS = {"/feed/skp": "/skp", "/feed/ui": "/api/ws"}


def relay(port):
    """The plain relay: a text sent on a feed goes to every client of its
    path; any other text a client sends goes to every other client."""

    async def main():
        clients = {}

        async def handler(ws, path):
            if path in FEEDS:
                async for text in ws:
                    websockets.broadcast([c for c, p in clients.items() if p == FEEDS[path]], text)
                return
            clients[ws] = path
            try:
                if path == "/skp":
                    await ws.send(json.dumps({"kind": "bus.sync", "from": "relay"}))
                else:
                    await ws.send(json.dumps({"snapshot": {}}))
                async for text in ws:
                    websockets.broadcast([c for c in clients if c is not ws], text)
            finally:
                clients.pop(ws, None)

        async with websockets.serve(handler, "127.0.0.1", port, max_size=None):
            await asyncio.Future()

    asyncio.run(main())


def bench_key(path, text):
    """(shot_id, kind) of a bench monitor's message in a frame, else None."""
    try:
        m = json.loads(text)
    except ValueError:
        return None
    body = m.get("skp", m) if path == "/api/ws" and isinstance(m, dict) else m
    if isinstance(body, dict) and body.get("from") == "bench-monitor" and isinstance(body.get("key"), dict):
        return body["key"].get("shot_id"), body.get("kind")
    return None


def load_recording(prefix):
    """The frames the hub sent to one client of each path, with their bench keys."""
    frames = {}
    for path, suffix in (("/skp", ".skp"), ("/api/ws", ".ui")):
        with open(prefix + suffix) as f:
            texts = [line.rstrip("\n") for line in f]
        frames[path] = [(text, bench_key(path, text)) for text in texts]
    return frames


def run(args, port, pid, web_threads=None, record=None, replay=None):
    """One burst to the clients. `record`: a path prefix where the receivers
    keep the frames of the first client of each path; `replay`: frames to
    send through the relay's feeds in place of the monitor's messages."""
    import multiprocessing as mp
    expected = args.shots * 3
    ctx = mp.get_context("fork")
    ready = ctx.Semaphore(0)
    go = ctx.Event()
    results = ctx.Queue()
    paths = ["/skp" if i % 2 == 0 else "/api/ws" for i in range(args.clients)]
    procs = []
    receivers = None
    if args.receivers:
        # The clients in one C++ process (bench_ws_receivers).
        env = dict(os.environ)
        if record:
            env["BENCH_RECORD"] = record
        receivers = subprocess.Popen([args.receivers, str(port), str(expected), str(args.receiver_threads)] + paths,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        if receivers.stdout.readline().strip() != "ready":
            raise SystemExit("the receivers could not connect")
    else:
        per = max(1, args.clients // args.processes)
        for i in range(0, len(paths), per):
            p = ctx.Process(target=worker, args=(port, paths[i:i + per], expected, ready, go, results))
            p.start()
            procs.append(p)
        for _ in paths:
            ready.acquire()

    sent = {}
    # The processor time and the clock when the burst begins.
    began = {}

    def begin():
        began["cpu"], began["wall"] = cpu_seconds(pid), time.perf_counter()
        if web_threads:
            began["web"] = thread_cpu_seconds(pid, web_threads)
        go.set()

    async def replay_burst():
        url = "ws://127.0.0.1:%d" % port
        async with websockets.connect(url + "/feed/skp", max_size=None) as skp, \
                websockets.connect(url + "/feed/ui", max_size=None) as ui:
            await asyncio.sleep(1.0)
            begin()
            receivers.stdin.write("go\n")
            receivers.stdin.flush()
            start = time.perf_counter()
            feeds = [(skp, replay["/skp"]), (ui, replay["/api/ws"])]
            for n in range(1, args.shots + 1):
                for feed, frames in feeds:
                    lo, hi = (n - 1) * len(frames) // args.shots, n * len(frames) // args.shots
                    for text, key in frames[lo:hi]:
                        if key and key not in sent:
                            sent[key] = time.perf_counter()
                        await feed.send(text)
                pause = start + n * args.gap - time.perf_counter()
                if pause > 0:
                    await asyncio.sleep(pause)

    async def burst():
        async with websockets.connect("ws://127.0.0.1:%d/skp" % port, max_size=None) as monitor:
            # The monitor is a /skp peer too: the hub sends it the bus as to
            # any other, and a peer that never reads would fill its socket,
            # hold up its close and count in the hub's work as a stuck peer.
            async def drain():
                with contextlib.suppress(websockets.ConnectionClosed):
                    async for _ in monitor:
                        pass
            reading = asyncio.ensure_future(drain())
            await asyncio.sleep(1.0)
            begin()
            if receivers:
                receivers.stdin.write("go\n")
                receivers.stdin.flush()
            start = time.perf_counter()
            for n in range(1, args.shots + 1):
                shot_id, messages = shot_messages(n)
                for m in messages:
                    sent[(shot_id, m["kind"])] = time.perf_counter()
                    await monitor.send(json.dumps(m))
                # Paced: one shot every `gap` seconds.
                pause = start + n * args.gap - time.perf_counter()
                if pause > 0:
                    await asyncio.sleep(pause)
            await monitor.close()
            await reading

    asyncio.run(replay_burst() if replay else burst())
    cpu0, wall0, web0 = began["cpu"], began["wall"], began.get("web")
    collected = []
    for _ in procs:
        collected.extend(results.get(timeout=200))
    if receivers:
        frames_read = None
        by_client = [(path, []) for path in paths]
        for line in receivers.stdout:
            fields = line.split()
            if fields == ["end"]:
                break
            if fields[0] == "frames":
                frames_read = (int(fields[1]), int(fields[2]))
                continue
            by_client[int(fields[0])][1].append((fields[2], fields[3], float(fields[4])))
        receivers.wait(30)
        collected = by_client
    cpu1, wall1 = cpu_seconds(pid), time.perf_counter()
    web1 = thread_cpu_seconds(pid, web_threads) if web_threads else None
    for p in procs:
        p.join()

    latencies = []
    by_path = {"/skp": [], "/api/ws": []}
    complete = {"/skp": 0, "/api/ws": 0}
    for path, seen in collected:
        if len(seen) >= expected:
            complete[path] += 1
        for shot_id, kind, t in seen:
            t0 = sent.get((shot_id, kind))
            if t0 is not None:
                latencies.append(t - t0)
                by_path[path].append(t - t0)
    latencies.sort()
    print("%d shots (%d messages), one every %.1f ms, to %d clients %s" %
          (args.shots, expected, args.gap * 1000, args.clients,
           "in one C++ process (bench_ws_receivers)" if receivers else "in %d Python processes" % len(procs)))
    print("clients that received every message: /skp %d, /api/ws %d" % (complete["/skp"], complete["/api/ws"]))
    if receivers and frames_read:
        print("frames the clients read: %d (%.1f MB), %.2f per bench message delivered" %
              (frames_read[0], frames_read[1] / 1e6, frames_read[0] / max(1, len(latencies))))
    if latencies:
        p = lambda q: latencies[min(len(latencies) - 1, int(q * len(latencies)))] * 1000
        print("latency ms over %d deliveries: p50 %.2f  p99 %.2f  max %.2f" %
              (len(latencies), p(0.5), p(0.99), latencies[-1] * 1000))
        for path, values in by_path.items():
            values.sort()
            if values:
                q = lambda x: values[min(len(values) - 1, int(x * len(values)))] * 1000
                print("  %s: p50 %.2f  p99 %.2f" % (path, q(0.5), q(0.99)))
    print("server CPU: %.2f s over %.2f s wall (%.0f%% of one core), %.1f us per delivered message" %
          (cpu1 - cpu0, wall1 - wall0, 100 * (cpu1 - cpu0) / max(1e-9, wall1 - wall0),
           1e6 * (cpu1 - cpu0) / max(1, len(latencies))))
    if web_threads:
        # The web server's own threads: the sockets' fan-out, without the
        # flight model and the other actors that every shot also keeps busy.
        print("web server threads CPU: %.2f s, %.1f us per delivered message" %
              (web1 - web0, 1e6 * (web1 - web0) / max(1, len(latencies))))
        return (web1 - web0) / max(1, len(latencies)), (cpu1 - cpu0) / max(1, len(latencies))
    return (cpu1 - cpu0) / max(1, len(latencies))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("brivane")
    ap.add_argument("--shots", type=int, default=1000)
    ap.add_argument("--clients", type=int, default=50)
    ap.add_argument("--processes", type=int, default=10)
    ap.add_argument("--gap", type=float, default=0.002, help="seconds between shots")
    ap.add_argument("--relay", action="store_true", help="compare with a plain Python relay")
    ap.add_argument("--receivers", help="bench_ws_receivers to run the clients in (default: the one built beside "
                    "BRIVANE, when there is one)")
    ap.add_argument("--receiver-threads", type=int, default=4)
    ap.add_argument("--python-clients", action="store_true", help="run the clients in Python processes")
    ap.add_argument("--serve-relay", type=int, help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.serve_relay:
        relay(args.serve_relay)
        return 0
    if args.python_clients:
        args.receivers = None
    elif not args.receivers:
        # BUILD/app/brivane -> BUILD/bench/bench_ws_receivers
        beside = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(args.brivane))), "bench",
                              "bench_ws_receivers")
        args.receivers = beside if os.access(beside, os.X_OK) else None
    port = free_port()
    recording = tempfile.mkdtemp(prefix="brivane-bench-frames-")
    record = os.path.join(recording, "frames") if args.receivers else None
    try:
        bench(args, port, record)
    finally:
        shutil.rmtree(recording, ignore_errors=True)
    return 0


def bench(args, port, record):
    with headless_hub(args.brivane, SETTINGS.format(port=port), port) as hub:
        print("brivane:")
        web_cost, hub_cost = run(args, port, hub.pid, "webserver", record=record)
        if args.relay:
            relay_port = free_port()
            proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), args.brivane,
                                     "--serve-relay", str(relay_port)])
            try:
                wait_listening(relay_port)
                print("plain Python relay%s:" % (", sending the hub's frames" if record else ""))
                relay_cost = run(args, relay_port, proc.pid, replay=load_recording(record) if record else None)
            finally:
                proc.kill()
                proc.wait()
            print("CPU per delivered message / relay's: web server threads %.2f, whole hub %.2f" %
                  (web_cost / max(1e-12, relay_cost), hub_cost / max(1e-12, relay_cost)))
        if shutil.which("wrk"):
            out = subprocess.run(["wrk", "-t", "4", "-c", "32", "-d", "5s", "http://127.0.0.1:%d/api/status" % port],
                                 capture_output=True, text=True).stdout
            for line in out.splitlines():
                if "Requests/sec" in line or "Latency" in line:
                    print("wrk GET /api/status:", line.strip())
        else:
            print("wrk is not installed")


if __name__ == "__main__":
    sys.exit(main())
