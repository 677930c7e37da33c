#!/usr/bin/python3
"""Web server load with live camera views: 50 viewers long-poll
GET /api/cameras/{actor}/live (test-picture cameras, whose runners publish
at most 15 live frames a second) beside 25 /skp clients, while an outside
launch monitor sends a burst of 1000 shots over /skp.

Prints the p50/p99/max delivery latency of the shot messages to the /skp
clients, the frames per second each viewer got, the live answers by status,
and the time of GET /api/status sent during the burst.

usage: bench/web_live.py BRIVANE [--shots N] [--viewers N] [--skp N] [--processes N]
Build BRIVANE as Release (scripts/run-mock.sh's build/run/brivane will do).
"""

import argparse
import asyncio
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_clients  # noqa: E402  (its shot burst and /skp clients)

import websockets  # noqa: E402

# At most 8 requests wait on one camera: the viewers are spread over
# cameras so that every one of them can wait.
VIEWERS_PER_CAMERA = 7


def settings(port, cameras):
    text = '[webserver.0]\nname = "Web"\nbind = "127.0.0.1:%d"\n' % port
    for i in range(cameras):
        text += '\n[camera.%d]\nname = "Camera %d"\ncamera = "test-pattern"\nmode = "320x240@30"\n' % (i, i)
    return text


async def http_get(reader, writer, target):
    writer.write(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % target).encode())
    await writer.drain()
    head = await reader.readuntil(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        if ":" in line:
            k, v = line.split(":", 1)
            headers[k.strip().lower()] = v.strip()
    length = int(headers.get("content-length", "0"))
    if length:
        await reader.readexactly(length)
    return status, headers


def viewer_worker(port, actors, seconds, ready, go, results):
    """One process with a few viewers; sends back per viewer the frames got
    and the answers by status."""

    async def one(actor):
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        after = 0
        frames = 0
        statuses = {}
        ready.release()
        while not go.is_set():
            await asyncio.sleep(0.01)
        end = time.perf_counter() + seconds
        while time.perf_counter() < end:
            status, headers = await http_get(reader, writer, "/api/cameras/%s/live?after=%d" % (actor, after))
            statuses[status] = statuses.get(status, 0) + 1
            if status == 200:
                frames += 1
                after = int(headers["x-frame-seq"])
            elif status == 503:
                await asyncio.sleep(0.05)
        writer.close()
        return frames / seconds, statuses

    async def all_viewers():
        return await asyncio.gather(*(one(a) for a in actors))

    results.put(asyncio.run(all_viewers()))


def run(args, port, pid):
    import multiprocessing as mp
    ctx = mp.get_context("fork")
    ready = ctx.Semaphore(0)
    go = ctx.Event()
    results = ctx.Queue()
    view_results = ctx.Queue()

    # The /skp clients, in processes of their own (web_clients' worker): a
    # Python process decoding several clients' messages falls behind the hub
    # and its backlog would be counted as delivery time.
    expected = args.shots * 3
    skp_paths = ["/skp"] * args.skp
    per = max(1, args.skp // max(1, args.processes))
    procs = []
    for i in range(0, len(skp_paths), per):
        p = ctx.Process(target=web_clients.worker, args=(port, skp_paths[i:i + per], expected, ready, go, results))
        p.start()
        procs.append(p)
    actors = ["camera.%d" % (i // VIEWERS_PER_CAMERA) for i in range(args.viewers)]
    vprocs = []
    for i in range(0, len(actors), 10):
        p = ctx.Process(target=viewer_worker, args=(port, actors[i:i + 10], args.seconds, ready, go, view_results))
        p.start()
        vprocs.append(p)
    for _ in range(len(skp_paths) + len(actors)):
        ready.acquire()

    sent = {}
    status_times = []

    async def status_probe(stop):
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        while not stop.is_set():
            t0 = time.perf_counter()
            await http_get(reader, writer, "/api/status")
            status_times.append(time.perf_counter() - t0)
            await asyncio.sleep(0.1)
        writer.close()

    async def burst():
        async with websockets.connect("ws://127.0.0.1:%d/skp" % port, max_size=None) as monitor:
            await asyncio.sleep(1.0)
            go.set()
            # The viewers settle on their frame rate first.
            await asyncio.sleep(2.0)
            stop = asyncio.Event()
            probe = asyncio.create_task(status_probe(stop))
            start = time.perf_counter()
            for n in range(1, args.shots + 1):
                shot_id, messages = web_clients.shot_messages(n)
                for m in messages:
                    sent[(shot_id, m["kind"])] = time.perf_counter()
                    await monitor.send(web_clients.json.dumps(m))
                pause = start + n * args.gap - time.perf_counter()
                if pause > 0:
                    await asyncio.sleep(pause)
            stop.set()
            await probe

    cpu0, wall0 = web_clients.cpu_seconds(pid), time.perf_counter()
    asyncio.run(burst())
    collected = []
    for _ in procs:
        collected.extend(results.get(timeout=200))
    viewers = []
    for _ in vprocs:
        viewers.extend(view_results.get(timeout=200))
    cpu1, wall1 = web_clients.cpu_seconds(pid), time.perf_counter()
    for p in procs + vprocs:
        p.join()

    latencies = []
    complete = 0
    for path, seen in collected:
        complete += len(seen) >= expected
        for shot_id, kind, t in seen:
            t0 = sent.get((shot_id, kind))
            if t0 is not None:
                latencies.append(t - t0)
    latencies.sort()
    q = lambda xs, f: xs[min(len(xs) - 1, int(f * len(xs)))] * 1000
    print("%d shots (%d messages), one every %.1f ms, to %d /skp clients; %d live viewers on %d cameras" %
          (args.shots, expected, args.gap * 1000, args.skp, args.viewers, len(set(actors))))
    print("/skp clients that received every message: %d of %d" % (complete, args.skp))
    if latencies:
        print("shot delivery ms over %d deliveries: p50 %.2f  p99 %.2f  max %.2f" %
              (len(latencies), q(latencies, 0.5), q(latencies, 0.99), latencies[-1] * 1000))
    fps = sorted(v[0] for v in viewers)
    statuses = {}
    for _, s in viewers:
        for k, v in s.items():
            statuses[k] = statuses.get(k, 0) + v
    if fps:
        print("live frames per second per viewer: min %.1f  median %.1f  max %.1f; answers %s" %
              (fps[0], fps[len(fps) // 2], fps[-1], dict(sorted(statuses.items()))))
    if status_times:
        status_times.sort()
        print("GET /api/status during the burst ms: p50 %.2f  max %.2f" %
              (q(status_times, 0.5), status_times[-1] * 1000))
    print("hub CPU: %.2f s over %.2f s wall (%.0f%% of one core)" %
          (cpu1 - cpu0, wall1 - wall0, 100 * (cpu1 - cpu0) / max(1e-9, wall1 - wall0)))
    with open("/proc/%d/status" % pid) as f:
        threads = [line.split()[1] for line in f if line.startswith("Threads:")]
    print("hub threads at the end: %s" % (threads[0] if threads else "?"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("brivane")
    ap.add_argument("--shots", type=int, default=1000)
    ap.add_argument("--viewers", type=int, default=50)
    ap.add_argument("--skp", type=int, default=25)
    ap.add_argument("--processes", type=int, default=25, help="processes the /skp clients are spread over")
    ap.add_argument("--gap", type=float, default=0.002, help="seconds between shots")
    ap.add_argument("--seconds", type=float, default=8.0, help="how long each viewer watches")
    args = ap.parse_args()
    port = web_clients.free_port()
    cameras = (args.viewers + VIEWERS_PER_CAMERA - 1) // VIEWERS_PER_CAMERA
    with web_clients.headless_hub(args.brivane, settings(port, cameras), port) as hub:
        run(args, port, hub.pid)


if __name__ == "__main__":
    sys.exit(main())
