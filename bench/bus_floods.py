#!/usr/bin/python3
"""What floods of ordinary messages from many sockets do to the bus of the
real `brivane --headless` on loopback, beside a legitimate peer's shots and
two dashboards that read (the unit tests in app/tests/web_peer_floods_test.cpp
hold the promises; this only measures).

  states N       N /skp peers announce themselves with 200 golfer profiles
                 each, then flip one golfer's name as fast as they can for
                 10 s (reading nothing the hub sends them; from four
                 processes), while another peer sends 20 shots, one every
                 0.5 s.
  commands N     N dashboards send practice.new_block as fast as they can
                 for 10 s, beside the same shots.
  open_shots N   N actors (64 a socket) open shots they never finish as fast
                 as they can for 15 s, beside the same shots; also the flight
                 model thread's processor time.
  departed N     N peers announce themselves with 200 golfer profiles each,
                 flood as in `states`, and close while still flooding; the
                 departed peers' states in a new dashboard's snapshot 30 s
                 later.
  latecomer      four peers fill the bound of all peers' states; a monitor
                 then announces itself with a golfer: whether it is in a new
                 dashboard's snapshot, and still after one of them left.

Each case prints how many of the shots were stored, how many of those with
a modelled flight, the sum of the hub's "dropped N events" lines (and of
which readers), and how many socket shares were warned of.

usage: bench/bus_floods.py BRIVANE CASE [N]
Build BRIVANE as Release (a build folder of its own, BRIVANE_TESTS=OFF).
"""

import asyncio
import json
import multiprocessing
import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "tests", "outside"))

import websockets  # noqa: E402

from hub_memory import announce, curl_json, drain, greeted, shot_messages, snapshot_of  # noqa: E402
from hub_web import Hub  # noqa: E402

SHOTS = 20


def profile(actor, golfer, name):
    return json.dumps({"kind": "golfer.profile", "from": actor, "id": "ext.g%d" % golfer, "name": name})


async def peer(port):
    ws = await websockets.connect("ws://127.0.0.1:%d/skp" % port, max_size=None)
    await greeted(ws)
    return ws


async def dashboard(port):
    ws = await websockets.connect("ws://127.0.0.1:%d/api/ws" % port, max_size=None)
    return ws, asyncio.ensure_future(drain(ws))


async def shoot(port, gap=0.5):
    """The legitimate peer's shots; their ids."""
    ws = await peer(port)
    reader = asyncio.ensure_future(drain(ws))
    actor = "ext-lm"
    await announce(ws, actor)
    ids = []
    for i in range(1, SHOTS + 1):
        messages = shot_messages(actor, i)
        ids.append(json.loads(messages[0])["key"]["shot_id"])
        for m in messages:
            await ws.send(m)
        await asyncio.sleep(gap)
    return ws, reader, ids


async def close_all(*sockets):
    """Closes each (socket, reader) pair."""
    for ws, reader in sockets:
        try:
            await ws.close()
        except websockets.exceptions.ConnectionClosed:
            pass
        reader.cancel()


async def flood(ws, message, seconds):
    """Sends message(n) as fast as the connection takes it (letting the
    other sockets of the loop have their turn now and then)."""
    until = time.time() + seconds
    n = 0
    try:
        while time.time() < until:
            await ws.send(message(n))
            n += 1
            if n % 16 == 0:
                await asyncio.sleep(0)
    except websockets.exceptions.ConnectionClosed:
        pass
    return n


def in_process(floods):
    """Runs the coroutine `floods()` (which gives the number of messages it
    sent) in a process of its own, so that the flooders' own work holds up
    neither the shooter nor the dashboards; a function that waits for it and
    gives that number."""
    reading, writing = multiprocessing.Pipe(False)

    def run():
        writing.send(asyncio.new_event_loop().run_until_complete(floods()))

    process = multiprocessing.Process(target=run)
    process.start()

    def wait():
        sent = reading.recv()
        process.join()
        return sent
    return wait


def stored(port, ids):
    shots = {s.get("shot_id") or s.get("key", {}).get("shot_id"): s for s in curl_json(port, "/api/shots?limit=1000")}
    have = [shots[i] for i in ids if i in shots]
    return len(have), sum(1 for s in have if s.get("flights"))


def report(hub, what, ids):
    time.sleep(3)
    n, flown = stored(hub.port, ids)
    log = hub.output()
    dropped = {}
    for m in re.finditer(r"bus: lagged, dropped (\d+) events(?: \(reader ([^)]*)\))?", log):
        dropped[m.group(2) or "-"] = dropped.get(m.group(2) or "-", 0) + int(m.group(1))
    for m in re.finditer(r"web state updater: lagged, dropped (\d+) events", log):
        dropped["web state updater"] = dropped.get("web state updater", 0) + int(m.group(1))
    shares = len(re.findall(r"sends more than its share of the bus", log))
    print("%s: %d of %d shots stored, %d with a flight; dropped events %s (%d in all); %d shares warned of"
          % (what, n, SHOTS, flown, dropped or "none", sum(dropped.values()), shares))


async def flipping_peers(port, n, seconds, group=0):
    """N peers that announce themselves with 200 golfers each and then flip
    one golfer's name for `seconds`; what they sent."""
    peers = []
    for p in range(n):
        ws = await peer(port)
        actor = "ext-f%d-%d" % (group, p)
        await announce(ws, actor)
        for g in range(200):
            await ws.send(profile(actor, g, "Golfer"))
        # A flooder reads nothing of what the hub sends it.
        peers.append((ws, asyncio.ensure_future(asyncio.sleep(0)), actor))
    sent = await asyncio.gather(*[flood(ws, lambda i, a=actor: profile(a, 0, "Golfer %d" % i), seconds)
                                  for ws, _, actor in peers])
    # Those that close while flooding close without a word more.
    await close_all(*[(ws, r) for ws, r, _ in peers])
    return sum(sent)


async def states_case(hub, n, close_early=False):
    dashboards = [await dashboard(hub.port) for _ in range(2)]
    # Closed early, they end before the shots do.
    # Four processes of flooders, a quarter of the peers each.
    seconds = 5 if close_early else 10
    waits = [in_process(lambda q=q: flipping_peers(hub.port, n // 4 + (q < n % 4), seconds, q)) for q in range(4)]
    await asyncio.sleep(1)
    shooter, reader, ids = await shoot(hub.port)
    await close_all((shooter, reader), *dashboards)
    return ids, sum(wait() for wait in waits)


def case_states(hub, n):
    ids, sent = asyncio.new_event_loop().run_until_complete(states_case(hub, n))
    report(hub, "%d peers flipping a golfer (%d messages)" % (n, sent), ids)


def case_departed(hub, n):
    loop = asyncio.new_event_loop()
    ids, sent = loop.run_until_complete(states_case(hub, n, close_early=True))
    time.sleep(30)
    size, states = loop.run_until_complete(snapshot_of(hub.port))
    left = [s for s in states if s.get("from", "").startswith("ext-f")]
    print("departed %d: %d states of %d departed actors in a new snapshot 30 s after the last left"
          % (n, len(left), len({s["from"] for s in left})))
    report(hub, "departed %d (%d messages)" % (n, sent), ids)


async def asking_dashboards(port, n, seconds):
    flooders = [await dashboard(port) for _ in range(n)]
    sent = await asyncio.gather(*[flood(ws, lambda i: json.dumps(
        {"skp": {"kind": "practice.new_block", "from": "ui", "ref": "b-%d" % i}}), seconds) for ws, _ in flooders])
    await close_all(*flooders)
    return sum(sent)


async def commands_case(hub, n):
    dashboards = [await dashboard(hub.port) for _ in range(2)]
    sent = in_process(lambda: asking_dashboards(hub.port, n, 10))
    await asyncio.sleep(1)
    shooter, reader, ids = await shoot(hub.port)
    await close_all(*dashboards, (shooter, reader))
    return ids, sent()


def case_commands(hub, n):
    ids, sent = asyncio.new_event_loop().run_until_complete(commands_case(hub, n))
    report(hub, "%d dashboards asking for new sets (%d commands)" % (n, sent), ids)


def thread_seconds(pid, name):
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        if comm == name:
            fields = stat[stat.rindex(")") + 2:].split()
            total += (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return total


async def opening_peers(port, n, seconds):
    sockets = []
    for s in range((n + 63) // 64):
        ws = await peer(port)
        sockets.append((ws, asyncio.ensure_future(drain(ws)), s))

    def trigger(i, s):
        actor = "ext-o%d-%d" % (s, i % min(64, n))
        return json.dumps({"kind": "shot.trigger", "from": actor, "key": {"shot_id": "%s-%d" % (actor, i),
                                                                          "shot_number": i % 1000 + 1}})
    sent = await asyncio.gather(*[flood(ws, lambda i, s=s: trigger(i, s), seconds) for ws, _, s in sockets])
    await close_all(*[(ws, r) for ws, r, _ in sockets])
    return sum(sent)


async def open_shots_case(hub, n):
    dashboards = [await dashboard(hub.port) for _ in range(2)]
    before = thread_seconds(hub.proc.pid, "flight-model")
    sent = in_process(lambda: opening_peers(hub.port, n, 15))
    await asyncio.sleep(1)
    shooter, reader, ids = await shoot(hub.port)
    sent = sent()
    cpu = thread_seconds(hub.proc.pid, "flight-model") - before
    await close_all(*dashboards, (shooter, reader))
    return ids, sent, cpu


def case_open_shots(hub, n):
    ids, sent, cpu = asyncio.new_event_loop().run_until_complete(open_shots_case(hub, n))
    report(hub, "%d actors opening shots (%d messages); flight model %.1f s of processor time" % (n, sent, cpu), ids)


async def latecomer_case(hub):
    holders = []
    for p in range(4):
        ws = await peer(hub.port)
        actor = "ext-h%d" % p
        await announce(ws, actor)
        for g in range(2047):
            await ws.send(profile(actor, g, "Golfer"))
        holders.append((ws, asyncio.ensure_future(drain(ws))))
    await asyncio.sleep(3)
    monitor = await peer(hub.port)
    monitor_reader = asyncio.ensure_future(drain(monitor))
    await announce(monitor, "ext-monitor")
    await monitor.send(profile("ext-monitor", 0, "Monitor golfer"))
    await asyncio.sleep(2)

    def monitor_states(states):
        return len([s for s in states if s.get("from") == "ext-monitor"])
    _, states = await snapshot_of(hub.port)
    first = monitor_states(states)
    held = len([s for s in states if s.get("from", "").startswith("ext-")])
    ws, r = holders.pop(0)
    await ws.close()
    r.cancel()
    await asyncio.sleep(3)
    _, states = await snapshot_of(hub.port)
    print("latecomer: %d of its 2 states in a new snapshot beside peers at the bound (%d peers' states), %d "
          "after one of them left" % (first, held, monitor_states(states)))
    await close_all(*holders, (monitor, monitor_reader))


def case_latecomer(hub, _):
    asyncio.new_event_loop().run_until_complete(latecomer_case(hub))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    program, case = sys.argv[1], sys.argv[2]
    n = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    cases = {"states": case_states, "commands": case_commands, "open_shots": case_open_shots,
             "departed": case_departed, "latecomer": case_latecomer}
    if case not in cases:
        sys.exit(__doc__)
    hub = Hub(program, interval=3600)
    try:
        cases[case](hub, n)
    finally:
        hub.close()


if __name__ == "__main__":
    main()
