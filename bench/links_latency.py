#!/usr/bin/python3
"""Latency of the Open Connect link: from the mock monitor finishing a shot to
a fake simulator on loopback receiving it, over 200 shots.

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
    q = statistics.quantiles(latencies, n=100)
    print("shots measured: %d" % len(latencies))
    print("latency ms: p50 %.2f  p90 %.2f  p99 %.2f  max %.2f  mean %.2f" %
          (q[49], q[89], q[98], latencies[-1], statistics.fmean(latencies)))


if __name__ == "__main__":
    main()
