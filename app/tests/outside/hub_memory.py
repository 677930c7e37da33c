#!/usr/bin/python3
"""Outside check of what peers' messages may cost the hub in memory: the real
`brivane --headless`, a `/skp` peer that floods it with 60 KB `x.note`
messages at 100 a second for 30 s while a dashboard and a second peer read
everything and one dashboard and one peer never read; the hub's resident
memory (VmRSS of /proc/PID/status) is read all along.

usage: hub_memory.py BRIVANE CHECK
       (CHECK: note_flood, state_flood, unread_sockets, unread_exports)

state_flood: one `/skp` peer announces 100,000 distinct golfer profiles
for one actor, then 20,000 more spread over 64 actors: the hub keeps
what one actor and one connection may hold in its bus state and drops the
rest with one warning naming the peer, a new dashboard's snapshot holds no
more than that, and the hub's resident memory stays within the same bounds
as above; a dashboard opening 5,000 practice blocks leaves at most 1,000
of them in GET /api/blocks.

unread_sockets: beside two peers whose states make an 8 MB snapshot, 100
dashboards open /api/ws and never read; unread_exports: 200 clients ask
for the export of 1,000 stored shots and never read. What the hub holds
for them stays within its bounds, and it is given back once they are gone.

The hub holds at most 32 MiB of peers' messages (8 MiB each in the bus ring,
the dashboard feed and the two socket endpoints' text caches). Under
AddressSanitizer freed memory waits in the sanitizer's quarantine and its
allocator keeps what it got back, so this check runs such a hub with no
quarantine and with its free memory given back every second: what it then
measures is the hub's own memory (its shadow bytes included, an eighth more).
"""

import asyncio
import base64
import json
import os
import socket
import subprocess
import sys
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import websockets  # noqa: E402

from hub_web import Hub, check, recv_json, run_check  # noqa: E402

MIB = 1024 * 1024
HELD_BOUND = 32 * MIB       # what peers' messages may hold in all
BACK_WITHIN = 20_000_000    # a minute after the flood, within 20 MB of the start
# What a sanitized hub may keep besides once the clients are gone: its
# allocator gives back only whole free pages. On a loaded machine it kept
# 34 MB more for a minute and on after a hundred unread dashboards, where
# the optimised hub, which this check also runs against, is back at once.
back_slack = 0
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


# What one connection and one actor may hold in the bus state (ws.hpp).
PEER_STATES = 4096
ACTOR_STATES = 2048
STATES_BYTES = 8 * MIB
FLOOD_STATES = 100_000
SPREAD_STATES = 20_000
BLOCKS = 1000
NEW_BLOCKS = 5_000


async def snapshot_of(port):
    async with websockets.connect("ws://127.0.0.1:%d/api/ws" % port, max_size=None) as ws:
        text = await asyncio.wait_for(ws.recv(), 60)
    return len(text), json.loads(text)["snapshot"]["states"]


def curl_json(port, path):
    out = subprocess.run(["/usr/bin/curl", "-s", "-S", "--noproxy", "*", "--max-time", "60",
                          "http://127.0.0.1:%d%s" % (port, path)], capture_output=True, check=True).stdout
    return json.loads(out)


async def state_flood_checks(hub, slack):
    pid = hub.proc.pid
    skp = "ws://127.0.0.1:%d/skp" % hub.port
    peer = await websockets.connect(skp, max_size=None)
    await greeted(peer)
    reader = asyncio.ensure_future(drain(peer))
    # Another peer hears what the hub took of the flood, and its end.
    listener = await websockets.connect(skp, max_size=None)
    await greeted(listener)

    async def until_done():
        while True:
            m = json.loads(await listener.recv())
            if m["kind"] == "x.done":
                return

    heard = asyncio.ensure_future(until_done())
    await asyncio.sleep(3)
    start = resident(pid)
    samples = []
    done = False

    async def watch():
        while not done:
            samples.append(resident(pid))
            await asyncio.sleep(0.25)

    watcher = asyncio.ensure_future(watch())
    began = time.time()

    def profile(actor, i):
        return json.dumps({"kind": "golfer.profile", "from": actor, "id": "flood.g%d" % i, "name": "Golfer %d" % i})

    # One actor, then 64.
    actors = ["flood-%02d" % n for n in range(64)]
    async def announce():
        for actor in actors:
            await peer.send(json.dumps({"kind": "bus.actor", "from": actor, "name": "Flood", "skp": "0.3.0",
                                        "heartbeat": 20, "roles": ["monitor"], "blockers": []}))

    # Announced again as it goes: an actor silent for a minute would be
    # forgotten with its states, whatever the bounds.
    await announce()
    for i in range(FLOOD_STATES):
        if i % 5000 == 0:
            await announce()
        await peer.send(profile(actors[0], i))
    for i in range(SPREAD_STATES):
        if i % 5000 == 0:
            await announce()
        await peer.send(profile(actors[i % len(actors)], FLOOD_STATES + i))
    await peer.send(json.dumps({"kind": "x.done", "from": actors[0]}))
    sent_s = time.time() - began
    await asyncio.wait_for(heard, 600)
    size, states = await snapshot_of(hub.port)
    done = True
    await watcher
    peak = max(samples)
    flood = [m for m in states if m.get("from", "").startswith("flood-")]
    first = [m for m in flood if m["from"] == actors[0]]
    warnings = hub.output().count("holds as many states in the hub as it may")
    print("state flood: %d profiles sent in %.1f s; the snapshot holds %d of the peer's states (%d of its first "
          "actor), %.1f MB; resident %.1f MB at the start, %.1f MB at the most" % (
              FLOOD_STATES + SPREAD_STATES, sent_s, len(flood), len(first), size / 1e6, start / 1e6, peak / 1e6))
    check(hub.proc.poll() is None, "the hub ended during the flood:\n" + hub.output())
    check(len(flood) <= PEER_STATES, "the snapshot holds %d states of one peer" % len(flood))
    check(len(first) <= ACTOR_STATES, "the snapshot holds %d states of one actor" % len(first))
    check(size <= 2 * STATES_BYTES, "a new dashboard's snapshot is %.1f MB" % (size / 1e6))
    check(warnings == 1, "%d warnings of the bound:\n%s" % (warnings, hub.output()[-3000:]))
    check(peak - start <= HELD_BOUND + STATES_BYTES + slack, "the flood took the hub from %.1f MB to %.1f MB" % (
        start / 1e6, peak / 1e6))

    # Gone with its connection: its states go.
    await peer.close()
    await listener.close()
    reader.cancel()
    until = time.time() + 30
    while time.time() < until:
        _, states = await snapshot_of(hub.port)
        if not any(m.get("from", "").startswith("flood-") for m in states):
            break
        await asyncio.sleep(0.2)
    check(not any(m.get("from", "").startswith("flood-") for m in states), "the peer's states stayed")

    # Practice blocks from a dashboard that opens new ones without pause (a
    # new session each, as an empty block's new set changes nothing), read
    # once its last one is answered and no more come.
    async with websockets.connect("ws://127.0.0.1:%d/api/ws" % hub.port, max_size=None, ping_interval=None) as ui:
        await recv_json(ui, 30)
        answered = asyncio.Event()

        async def read():
            async for text in ui:
                if '"practice.new_block"' in text and '"ref":"last"' in text.replace(" ", ""):
                    answered.set()

        ui_reader = asyncio.ensure_future(read())
        for i in range(NEW_BLOCKS):
            await ui.send(json.dumps({"skp": {"kind": "practice.new_block", "from": "ui", "ref": "b%d" % i,
                                              "new_session": True}}))
        await ui.send(json.dumps({"skp": {"kind": "practice.new_block", "from": "ui", "ref": "last",
                                          "new_session": True}}))
        await asyncio.wait_for(answered.wait(), 300)
        ui_reader.cancel()
    seen = []
    while len(seen) < 2 or seen[-1] != seen[-2]:
        await asyncio.sleep(0.5)
        blocks = curl_json(hub.port, "/api/blocks")["blocks"]
        seen.append((len(blocks), blocks[-1]["id"] if blocks else None))
    print("blocks after %d new ones: %d (session %d)" % (NEW_BLOCKS + 1, len(blocks), blocks[-1]["session"]))
    check(len(blocks) <= BLOCKS, "GET /api/blocks holds %d blocks" % len(blocks))
    check(blocks[-1]["open"], "the newest block is not open: %r" % blocks[-1])


# What the hub may have queued for its socket clients besides the messages
# they share (queued.hpp), and how long a client that never reads keeps
# a socket (the write limit) or a download (the HTTP write limit) open.
QUEUED_BOUND = 64 * MIB
UNREAD_DASHBOARDS = 100
UNREAD_EXPORTS = 200


def unread_socket(port, request):
    """A connection that sends `request` and then reads nothing: a receive
    buffer of 4 KiB, so that what the hub sends stays with the hub."""
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.connect(("127.0.0.1", port))
    s.sendall(request.encode())
    return s


def upgrade_request(path):
    key = base64.b64encode(os.urandom(16)).decode()
    return ("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (path, key))


def close_answered(sockets):
    """Closes the connections; how many of them were answered with each
    status line ("none": nothing came)."""
    answers = {}
    for s in sockets:
        s.settimeout(1)
        try:
            line = s.recv(64).split(b"\r\n")[0].decode() or "none"
        except OSError:
            line = "none"
        answers[line] = answers.get(line, 0) + 1
        s.close()
    return answers


async def resident_back(pid, start, seconds=30):
    """The hub's resident memory once it is back within BACK_WITHIN of
    `start`, or after `seconds` (what closed connections held is let go
    as the hub finds them closed, later on a busy machine); and how long
    that took."""
    began = time.time()
    while True:
        after = resident(pid)
        if after - start <= BACK_WITHIN + back_slack or time.time() - began >= seconds:
            return after, time.time() - began
        await asyncio.sleep(0.25)


def most_resident(pid, seconds):
    most = 0
    until = time.time() + seconds
    while time.time() < until:
        most = max(most, resident(pid))
        time.sleep(0.1)
    return most


async def announce(ws, actor):
    await ws.send(json.dumps({"kind": "bus.actor", "from": actor, "name": "Outside", "skp": "0.3.0",
                              "heartbeat": 3600, "roles": ["monitor"], "blockers": []}))


async def hold_snapshot_states(port):
    """Two peers, each holding as much as one connection may in the bus
    state (8 MiB weighed as on the bus: 140 golfer profiles of 30 kB): a new
    dashboard's snapshot is some 8 MB. The peers and their readers, and the
    snapshot's size."""
    peers = []
    for a in range(2):
        ws = await websockets.connect("ws://127.0.0.1:%d/skp" % port, max_size=None)
        await greeted(ws)
        peers.append((ws, asyncio.ensure_future(drain(ws))))
        actor = "outside-golfers-%d" % a
        await announce(ws, actor)
        for i in range(140):
            await ws.send(json.dumps({"kind": "golfer.profile", "from": actor, "id": "g%d.%d" % (a, i),
                                      "name": "n" * 30_000}))
    sizes = [0]
    for _ in range(100):
        sizes.append((await snapshot_of(port))[0])
        if sizes[-1] > 7_900_000 and sizes[-1] == sizes[-2]:
            break
        await asyncio.sleep(0.2)
    return peers, sizes[-1]


def shot_messages(actor, number):
    """The texts of one shot of the actor, with a new id: its trigger, a
    launch the flight model models and its finish."""
    key = {"shot_id": str(uuid.uuid4()), "shot_number": number}
    return [json.dumps(m) for m in (
        {"kind": "shot.trigger", "from": actor, "key": key, "timestamp": int(time.time() * 1000)},
        {"kind": "shot.launch", "from": actor, "key": key,
         "launch": {"launch_speed": "67.1mps", "launch_elevation": 12.5, "launch_azimuth": -1.2,
                    "backspin_rpm": 2650, "sidespin_rpm": -300}},
        {"kind": "shot.finished", "from": actor, "key": key})]


async def store_shots(port, count):
    """A peer's `count` shots, stored; the peer and its reader."""
    ws = await websockets.connect("ws://127.0.0.1:%d/skp" % port, max_size=None)
    await greeted(ws)
    reader = asyncio.ensure_future(drain(ws))
    actor = "outside-monitor"
    await announce(ws, actor)
    for i in range(1, count + 1):
        for m in shot_messages(actor, i):
            await ws.send(m)
        if i % 50 == 0:
            await asyncio.sleep(0.05)
    stored = 0
    for _ in range(300):
        stored = len(curl_json(port, "/api/shots?limit=%d" % count))
        if stored >= count:
            break
        await asyncio.sleep(0.2)
    check(stored >= count, "%d of %d shots stored" % (stored, count))
    return ws, reader


async def unread_sockets_checks(hub, slack):
    """Dashboards that open /api/ws and never read, beside peers whose states
    make an 8 MB snapshot: they share one snapshot, what the hub queues for
    them stays within its bound, a dashboard that reads gets its snapshot
    meanwhile, and the memory is given back once they are gone."""
    pid = hub.proc.pid
    peers, size = await hold_snapshot_states(hub.port)
    check(size > 7_500_000, "the snapshot is %.1f MB" % (size / 1e6))
    await asyncio.sleep(2)
    start = resident(pid)
    sockets = [unread_socket(hub.port, upgrade_request("/api/ws")) for _ in range(UNREAD_DASHBOARDS)]
    await asyncio.sleep(1)
    reading, _ = await snapshot_of(hub.port)
    # Past the 10 s write limit that closes them.
    peak = await asyncio.get_running_loop().run_in_executor(None, most_resident, pid, 12)
    for s in sockets:
        s.close()
    after, took = await resident_back(pid, start)
    print("unread dashboards: %d beside a %.1f MB snapshot; resident %.1f MB at the start, %.1f MB at the most, "
          "%.1f MB %.1f s after they closed" % (UNREAD_DASHBOARDS, size / 1e6, start / 1e6, peak / 1e6, after / 1e6,
                                                took))
    check(reading >= size * 0.99, "a dashboard that reads got a snapshot of %d bytes, not %d" % (reading, size))
    check(peak - start <= QUEUED_BOUND + slack, "unread dashboards took the hub from %.1f MB to %.1f MB"
          % (start / 1e6, peak / 1e6))
    check(after - start <= BACK_WITHIN + back_slack,
          "the hub holds %.1f MB more after the dashboards left" % ((after - start) / 1e6))
    for ws, reader in peers:
        await ws.close()
        reader.cancel()


async def unread_exports_checks(hub, slack):
    """Downloads of 1,000 stored shots that are never read: the hub copies
    none of the history for them and sends only a few of them at once (the
    others are refused with 503), and it holds no more once they are gone."""
    pid = hub.proc.pid
    peer, reader = await store_shots(hub.port, 1000)
    await asyncio.sleep(2)
    start = resident(pid)
    sockets = [unread_socket(hub.port, "GET /api/shots/export HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
               for _ in range(UNREAD_EXPORTS)]
    peak = await asyncio.get_running_loop().run_in_executor(None, most_resident, pid, 15)
    answers = close_answered(sockets)
    after, took = await resident_back(pid, start)
    print("unread exports: %d of 1,000 shots (%r); resident %.1f MB at the start, %.1f MB at the most, %.1f MB "
          "%.1f s after they closed" % (UNREAD_EXPORTS, answers, start / 1e6, peak / 1e6, after / 1e6, took))
    check(peak - start <= 16 * MIB + slack, "unread exports took the hub from %.1f MB to %.1f MB"
          % (start / 1e6, peak / 1e6))
    check(after - start <= BACK_WITHIN + back_slack, "the hub holds %.1f MB more after the exports closed"
          % ((after - start) / 1e6))
    check(answers.get("HTTP/1.1 200 OK", 0) >= 1, "answers %r" % answers)
    await peer.close()
    reader.cancel()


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
        global back_slack
        back_slack = HELD_BOUND
    checks = {"note_flood": lambda hub: asyncio.run(flood_checks(hub, slack)),
              "state_flood": lambda hub: asyncio.run(state_flood_checks(hub, slack)),
              "unread_sockets": lambda hub: asyncio.run(unread_sockets_checks(hub, slack)),
              "unread_exports": lambda hub: asyncio.run(unread_exports_checks(hub, slack))}
    run_check(Hub(program, interval=3600), checks[name], name)


if __name__ == "__main__":
    main()
