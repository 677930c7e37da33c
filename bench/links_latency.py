#!/usr/bin/python3
"""Latency of the Open Connect link: from the mock monitor finishing a shot to
a fake simulator on loopback receiving it, over 200 shots, beside a plain
loopback TCP round trip on the same machine. Target: p99 under 2 ms.

The start of each shot is the mock's own log line "mock shot #N", written in
the step that puts the shot's messages (trigger to finished) on the bus; the
end is the arrival of the message with `ShotNumber` N at the simulator. Both
clocks are this machine's wall clock.

usage: links_latency.py BRIVANE [SHOTS]   (a Release build of the hub)
"""

import asyncio
import datetime
import os
import re
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "tests", "outside"))
from hub_links import OC_CLIENT, FakeSimulator  # noqa: E402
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


def summary(values):
    q = statistics.quantiles(values, n=100)
    return "p50 %.2f  p90 %.2f  p99 %.2f  max %.2f  mean %.2f" % (q[49], q[89], q[98], values[-1],
                                                                 statistics.fmean(values))


async def run(hub, sim, shots):
    await sim.start()
    until = time.time() + shots * 2 + 30
    while time.time() < until and len(sim.shots) < shots + 1:
        await asyncio.sleep(0.2)
    await sim.stop()


def main():
    program = sys.argv[1]
    shots = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    port = free_port()
    hub = Hub(program, interval=INTERVAL, extra=OC_CLIENT.format(port=port))
    sim = FakeSimulator(port)
    try:
        asyncio.run(run(hub, sim, shots))
        log = hub.output()
    finally:
        hub.close()

    finished = {int(n): datetime.datetime.fromisoformat(t).timestamp() for t, n in MOCK_LINE.findall(log)}
    # The first shot that reaches the simulator may have waited for the link.
    arrivals = [(m["ShotNumber"], t) for t, m in sim.shots][1:shots + 1]
    latencies = sorted((t - finished[n]) * 1000 for n, t in arrivals if n in finished)
    if not latencies:
        sys.exit("no shots measured")
    print("shots measured: %d" % len(latencies))
    print("latency ms: %s (target p99 < 2)" % summary(latencies))
    print("loopback TCP round trip ms: %s" % summary(asyncio.run(loopback_round_trips())))


if __name__ == "__main__":
    main()
