#!/usr/bin/python3
"""Latency of the Open Connect link: from the mock monitor finishing a shot to
a fake simulator on loopback receiving it, over 200 shots, beside a plain
loopback TCP round trip on the same machine. Target: p99 under 2 ms, on a
quiet machine and with the hub's cores kept busy by other work.

The start of each shot is the mock's own log line "mock shot #N", written in
the step that puts the shot's messages (trigger to finished) on the bus; the
end is the arrival of the message with `ShotNumber` N at the simulator's
socket: the kernel's receive time of its bytes (SO_TIMESTAMPNS), which is
when the hub's write went through, before the simulator's process got a core
to read it. The time the simulator read it is shown beside: on busy cores
that adds the simulator's own wait for a core, which no hub can shorten.
Both clocks are this machine's wall clock.

With --busy N a second run follows the quiet one, with N busy loops beside
the hub: the hub, the fake simulator and the loopback round trip run on the
cores of --cpus (by default the last N cores this process may use), and the
busy loops are pinned to those cores in turn, as a simulator game keeps a
range PC busy.

Over the default 200 shots the p99 is about the second-slowest shot, so on busy
cores it moves by a millisecond or more from one run to the next; SHOTS=1000
(about five minutes a run) gives a steadier figure.

usage: links_latency.py BRIVANE [SHOTS] [--busy N] [--cpus LIST]
       (a Release build of the hub; LIST as taskset takes it: "8-11" or "2,4,6")
"""

import argparse
import asyncio
import datetime
import os
import re
import socket
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "tests", "outside"))
from hub_links import OC_CLIENT, SO_TIMESTAMPNS, SimulatorStream, recv_stamped  # noqa: E402
from hub_web import Hub, free_port  # noqa: E402

# A mock shot about every 0.3 s: slower than the client's 250 ms spacing, so
# no shot waits in the client's queue.
INTERVAL = 0.15

MOCK_LINE = re.compile(r"^(\S+Z) info .*mock shot #(\d+):", re.M)


async def loopback_round_trips(count=2000):
    """Round trips of one small message over a loopback TCP connection, in ms."""
    async def echo(reader, writer):
        while data := await reader.read(256):
            writer.write(data)
            await writer.drain()
        writer.close()

    server = await asyncio.start_server(echo, "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    times = []
    for _ in range(count):
        start = time.perf_counter()
        writer.write(b'{"ShotNumber":1}\n')
        await writer.drain()
        await reader.readline()
        times.append((time.perf_counter() - start) * 1000)
    writer.close()
    server.close()
    await server.wait_closed()
    return sorted(times)


def quantiles(values):
    """p50, p90 and p99 of sorted values."""
    q = statistics.quantiles(values, n=100)
    return q[49], q[89], q[98]


def parse_cpus(text):
    cpus = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cpus.update(range(int(first), int(last or first) + 1))
    return sorted(cpus)


def busy_loops(count, cpus):
    """`count` processes that spin for ever, each pinned to one of `cpus` in turn."""
    loops = []
    for i in range(count):
        loop = subprocess.Popen([sys.executable, "-c", "while True: pass"])
        os.sched_setaffinity(loop.pid, {cpus[i % len(cpus)]})
        loops.append(loop)
    return loops



class StampedSimulator:
    """The outside checks' fake Open Connect simulator (every shot answered
    200, the first message of a connection with a 201 player answer), read
    with recvmsg on threads of its own so that each shot carries the kernel's
    receive time of the read that completed it."""

    def __init__(self, port):
        self.port = port
        self.shots = []  # (at the socket, read by the simulator, message)
        self.listener = None
        self.threads = []
        self.connections = []
        self.done = threading.Event()

    async def start(self):
        self.listener = socket.create_server(("127.0.0.1", self.port), reuse_port=False)
        self.listener.settimeout(0.2)
        self.threads.append(threading.Thread(target=self.accept, daemon=True))
        self.threads[-1].start()

    async def stop(self):
        self.done.set()
        for thread in self.threads:
            thread.join(5)
        self.listener.close()
        for conn in self.connections:
            conn.close()

    def accept(self):
        while not self.done.is_set():
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            self.connections.append(conn)
            thread = threading.Thread(target=self.serve, args=(conn,), daemon=True)
            self.threads.append(thread)
            thread.start()

    def serve(self, conn):
        conn.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
        conn.settimeout(0.2)
        stream = SimulatorStream()
        while not self.done.is_set():
            try:
                data, stamp, read = recv_stamped(conn)
            except socket.timeout:
                continue
            except OSError:
                return
            if not data:
                return
            for message, shot, answer in stream.feed(data):
                if shot:
                    self.shots.append((stamp, read, message))
                if answer:
                    conn.sendall(answer)


async def run(hub, sim, shots):
    await sim.start()
    until = time.time() + shots * 2 + 30
    while time.time() < until and len(sim.shots) < shots + 1:
        await asyncio.sleep(0.2)
    await sim.stop()


def measure(program, shots):
    """The shot latencies of one hub's run to the simulator's socket and to
    the simulator's read, and the loopback round trips after it, each
    sorted, in ms."""
    port = free_port()
    hub = Hub(program, interval=INTERVAL, extra=OC_CLIENT.format(port=port))
    sim = StampedSimulator(port)
    try:
        asyncio.run(run(hub, sim, shots))
        log = hub.output()
    finally:
        hub.close()

    finished = {int(n): datetime.datetime.fromisoformat(t).timestamp() for t, n in MOCK_LINE.findall(log)}
    # The first shot that reaches the simulator may have waited for the link.
    arrivals = [(m["ShotNumber"], at, read) for at, read, m in sim.shots][1:shots + 1]
    latencies = sorted((at - finished[n]) * 1000 for n, at, _ in arrivals if n in finished)
    reads = sorted((read - finished[n]) * 1000 for n, _, read in arrivals if n in finished)
    if not latencies:
        sys.exit("no shots measured")
    return latencies, reads, asyncio.run(loopback_round_trips())


def main():
    parser = argparse.ArgumentParser(description="Open Connect link latency")
    parser.add_argument("program", help="a Release build of the hub")
    parser.add_argument("shots", nargs="?", type=int, default=200)
    parser.add_argument("--busy", type=int, default=0, metavar="N",
                        help="a second run with N busy loops on the hub's cores")
    parser.add_argument("--cpus", help="the hub's cores (taskset's list); default: the last N allowed")
    args = parser.parse_args()

    cpus = None
    if args.cpus:
        cpus = parse_cpus(args.cpus)
    elif args.busy:
        cpus = sorted(os.sched_getaffinity(0))[-args.busy:]
    if cpus:
        os.sched_setaffinity(0, cpus)  # the hub and the fake simulator inherit it

    runs = [("quiet", 0)] + ([("busy %d" % args.busy, args.busy)] if args.busy else [])
    print("cores: %s" % (",".join(map(str, cpus)) if cpus else "any"))
    print("%-8s %5s | %-31s | %-20s | %s" % ("run", "shots", "shot to simulator ms (p99 < 2)", "read by it ms",
                                           "loopback TCP round trip ms"))
    for name, busy in runs:
        loops = busy_loops(busy, cpus) if busy else []
        try:
            time.sleep(0.5 if loops else 0)
            latencies, reads, loopback = measure(args.program, args.shots)
        finally:
            for loop in loops:
                loop.kill()
                loop.wait()
        shot_q, read_q, loop_q = quantiles(latencies), quantiles(reads), quantiles(loopback)
        print("%-8s %5d | p50 %5.2f p90 %5.2f p99 %5.2f  | p50 %5.2f p99 %5.2f | "
              "p50 %5.2f p90 %5.2f p99 %5.2f  (max %.2f / %.2f / %.2f)" %
              (name, len(latencies), *shot_q, read_q[0], read_q[2], *loop_q, latencies[-1], reads[-1], loopback[-1]))


if __name__ == "__main__":
    main()
