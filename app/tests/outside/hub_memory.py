#!/usr/bin/python3
"""Outside check of what peers' messages may cost the hub in memory: the real
`brivane --headless`, a `/skp` peer that floods it with 60 KB `x.note`
messages at 100 a second for 30 s while a dashboard and a second peer read
everything and one dashboard and one peer never read; the hub's resident
memory (VmRSS of /proc/PID/status) is read all along.

usage: hub_memory.py BRIVANE CHECK   (CHECK: note_flood)

The hub holds at most 32 MiB of peers' messages (8 MiB each in the bus ring,
the dashboard feed and the two socket endpoints' text caches). Under
AddressSanitizer freed memory waits in the sanitizer's quarantine and its
allocator keeps what it got back, so this check runs such a hub with no
quarantine and with its free memory given back every second: what it then
measures is the hub's own memory (its shadow bytes included, an eighth more).
"""

import asyncio
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import websockets  # noqa: E402

from hub_web import Hub, check, recv_json, run_check  # noqa: E402

MIB = 1024 * 1024
HELD_BOUND = 32 * MIB       # what peers' messages may hold in all
BACK_WITHIN = 20_000_000    # a minute after the flood, within 20 MB of the start
NOTE_BYTES = 60_000
RATE = 100                  # messages a second
FLOOD_S = 30
AFTER_S = 60


def sanitized(program):
    out = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
    return "libasan" in out


def resident(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


async def drain(ws):
    """Reads everything the hub sends until the connection ends."""
    try:
        while True:
            await ws.recv()
    except websockets.exceptions.ConnectionClosed:
        pass


async def greeted(ws):
    while (await recv_json(ws, 10))["kind"] != "bus.sync":
        pass


async def flood_checks(hub, slack):
    skp = "ws://127.0.0.1:%d/skp" % hub.port
    ui = "ws://127.0.0.1:%d/api/ws" % hub.port
    pid = hub.proc.pid

    flooder = await websockets.connect(skp, max_size=None)
    await greeted(flooder)
    reader = await websockets.connect(skp, max_size=None)
    await greeted(reader)
    dashboard = await websockets.connect(ui, max_size=None)
    check(list(await recv_json(dashboard, 10)) == ["snapshot"], "no snapshot")
    # Readers that stop after their greeting, until the hub's write deadline
    # closes them: each keeps its place in the ring meanwhile.
    stuck_peer = await websockets.connect(skp, max_size=None, max_queue=1, read_limit=2 ** 12)
    stuck_dashboard = await websockets.connect(ui, max_size=None, max_queue=1, read_limit=2 ** 12)
    readers = [asyncio.ensure_future(drain(ws)) for ws in (flooder, reader, dashboard)]

    # What the hub takes when nothing happens.
    await asyncio.sleep(3)
    start = resident(pid)
    samples = []

    async def watch(until):
        while time.time() < until:
            samples.append(resident(pid))
            await asyncio.sleep(0.25)

    pad = "n" * NOTE_BYTES
    began = time.time()
    watcher = asyncio.ensure_future(watch(began + FLOOD_S + 5))
    for i in range(RATE * FLOOD_S):
        due = began + i / RATE
        now = time.time()
        if due > now:
            await asyncio.sleep(due - now)
        await flooder.send(json.dumps({"kind": "x.note", "from": "outside-note", "i": i, "text": pad}))
    sent_s = time.time() - began
    await watcher
    peak = max(samples)

    await asyncio.sleep(AFTER_S)
    after = resident(pid)
    check(hub.proc.poll() is None, "the hub ended during the flood:\n" + hub.output())

    print("resident: %.1f MB at the start, %.1f MB at the most during the flood (%d messages in %.1f s), "
          "%.1f MB a minute after; %d readers fell behind" % (start / 1e6, peak / 1e6, RATE * FLOOD_S, sent_s,
                                                              after / 1e6, hub.output().count("messages behind")))
    check(peak - start <= HELD_BOUND + slack,
          "the flood took the hub from %.1f MB to %.1f MB (bound %.1f MB and %.1f MB besides)"
          % (start / 1e6, peak / 1e6, HELD_BOUND / 1e6, slack / 1e6))
    check(after - start <= BACK_WITHIN,
          "a minute after the flood the hub holds %.1f MB, %.1f MB more than at the start"
          % (after / 1e6, (after - start) / 1e6))

    for ws in (flooder, reader, dashboard, stuck_peer, stuck_dashboard):
        await ws.close()
    for task in readers:
        task.cancel()


def main():
    program, name = sys.argv[1], sys.argv[2]
    # Besides the messages held, the hub's heap holds messages on their way
    # through it (being read, parsed and written) and the room glibc's
    # per-thread arenas keep.
    slack = 8 * MIB
    if sanitized(program):
        options = os.environ.get("ASAN_OPTIONS", "")
        os.environ["ASAN_OPTIONS"] = ":".join(
            o for o in (options, "quarantine_size_mb=0", "allocator_release_to_os_interval_ms=1000") if o)
        # Shadow memory and the redzones around each block.
        slack += HELD_BOUND // 4
    checks = {"note_flood": lambda hub: asyncio.run(flood_checks(hub, slack))}
    run_check(Hub(program, interval=3600), checks[name], name)


if __name__ == "__main__":
    main()
