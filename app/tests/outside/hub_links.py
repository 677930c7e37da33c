#!/usr/bin/python3
"""Outside checks of the hub's simulator links: the real `brivane --headless`
with a mock launch monitor, against small peers of our own on loopback that
speak the published protocols:

- oc_client: a fake simulator taking GSPro Open Connect messages (concatenated
  JSON objects, answered with 200 and a 201 player answer) receives every shot
  at least 250 ms apart, heartbeats every 10 s, and the hub reconnects after
  the simulator restarts;
- oc_nan: a /skp peer's shot whose ball and club speeds are no number
  ("nanmph") and that has no azimuth reaches the fake simulator with 0 in
  their place: every value of BallData and ClubData is a number;
- oc_server: a fake launch-monitor program sends shots to the hub's Open
  Connect server, whole, two in one write and split across writes, and they
  appear on the bus socket /skp; a stray `[`, `"` or `{"a":"` before a shot
  loses nothing, and a value left open (`{"a":`, `{"a":[`) holds no shot
  back, also as a connection's first bytes; while 30 silent connections from
  127.0.0.1 are reopened as fast as the hub closes them, a sender from
  127.0.0.2 that waits 20 ms before its first message gets 10 of 10 shots
  answered; with every place held by peers of 127.0.0.3 and .4 that said one
  heartbeat each and fell quiet, a sender from 127.0.0.5 is served once
  they have been quiet for 21 s;
- oc_stuck_peer: beside a launch-monitor program that stops reading its
  answers (its receive window full) and holds its connection until the hub
  closes it, reconnecting then, another sends 30 shots 1 s apart: each
  shot is answered within 1 s of its send (the kernel's receive time of the
  answer; a server held up by the stuck peer would cost the 2 s the hub
  gives its answers before it closes it) and its messages reach a /skp peer
  and an /api/ws client within 1.5 s (as the check's readers get to them;
  the figures, milliseconds, are bench/oc_stuck_peer.py's), no heartbeat
  of the hub's own actors is missed on /skp (gaps under 3.5 s, beats every
  2 s), and no actor is withdrawn;
- pureplay: a fake Pureplay Connect server completes Hello and Heartbeat and
  receives shots as BallData frames.

usage: hub_links.py BRIVANE CHECK   (CHECK: oc_client, oc_nan, oc_server, oc_stuck_peer, pureplay)
"""

import asyncio
import json
import math
import multiprocessing
import os
import selectors
import socket
import struct
import sys
import threading
import time
import uuid

import crcmod.predefined
import websockets

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hub_web import Hub, check, fail, free_port  # noqa: E402

MPH = 0.44704

# The mock monitor shoots every 0.2 s after short arm and ready delays.
FAST_MOCK = 0.2
MOCK = "Range mock"


def speed_mph(launch):
    """A bus launch speed (a number and its unit, "54.9mps") in mph."""
    text = launch["launch_speed"]
    for unit, factor in (("mph", 1.0), ("mps", 1 / MPH), ("kph", 1 / 3.6 / MPH), ("fps", 0.3048 / MPH)):
        if text.endswith(unit):
            return float(text[:-len(unit)]) * factor
    fail("launch speed %r has no known unit" % text)


async def skp_peer(hub):
    """A /skp client past its greeting, which it keeps as `greeting`."""
    ws = await websockets.connect("ws://127.0.0.1:%d/skp" % hub.port, max_size=None)
    ws.greeting = []
    while True:
        m = json.loads(await asyncio.wait_for(ws.recv(), 10))
        ws.greeting.append(m)
        if m["kind"] == "bus.sync":
            return ws


class SkpLog:
    """Everything a /skp client receives, read in the background."""

    def __init__(self, ws):
        self.ws = ws
        now = time.time()
        self.messages = [(now, m) for m in getattr(ws, "greeting", [])]
        self.task = asyncio.ensure_future(self.read())

    async def read(self):
        try:
            async for text in self.ws:
                self.messages.append((time.time(), json.loads(text)))
        except websockets.ConnectionClosed:
            pass

    def named(self, name):
        """The bus ids of the actors announced under `name`."""
        return {m["from"] for _, m in self.messages if m["kind"] == "bus.actor" and m.get("name") == name}

    def of(self, kind, name=None, but=None):
        """The messages of a kind, from the actor called `name` or from any
        actor but the one called `but`."""
        want = self.named(name) if name else None
        skip = self.named(but) if but else set()
        return [(t, m) for t, m in self.messages
                if m["kind"] == kind and (want is None or m.get("from") in want) and m.get("from") not in skip]

    async def close(self):
        await self.ws.close()
        await self.task


# --- Open Connect: the fake simulator ------------------------------------------

# Linux's value; the socket module does not name it everywhere.
SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)


def recv_stamped(sock, size=65536):
    """One read of `sock`, which has SO_TIMESTAMPNS set: its bytes, the
    kernel's receive time of them (when the peer's write went through, before
    this process got a core to read it) and the time they were read."""
    data, ancillary, _, _ = sock.recvmsg(size, socket.CMSG_SPACE(16))
    read = time.time()
    stamp = read
    for level, kind, value in ancillary:
        if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS and len(value) >= 16:
            seconds, nanoseconds = struct.unpack("qq", value[:16])
            stamp = seconds + nanoseconds / 1e9
    return data, stamp, read


class SimulatorStream:
    """What a GSPro Open Connect simulator reads on one connection: the
    concatenated JSON objects so far, each with the answer it gets (200 for a
    shot, a 201 player answer also for the connection's first message)."""

    def __init__(self):
        self.decoder = json.JSONDecoder()
        self.text = ""
        self.first = True

    def feed(self, data):
        """The messages `data` completes, each as (message, is a shot, answer bytes)."""
        self.text += data.decode()
        out = []
        while True:
            self.text = self.text.lstrip()
            try:
                message, end = self.decoder.raw_decode(self.text)
            except ValueError:
                return out  # not whole yet
            self.text = self.text[end:]
            options = message["ShotDataOptions"]
            shot = options["ContainsBallData"] and not options["IsHeartBeat"]
            answer = b'{"Code":200,"Message":"Shot received successfully"}' if shot else b""
            if self.first:
                self.first = False
                answer += b'{"Code":201,"Message":"GSPro Player Information","Player":{"Handed":"LH","Club":"I7"}}'
            out.append((message, shot, answer))


class FakeSimulator:
    """A GSPro Open Connect simulator: reads concatenated JSON objects, answers
    every shot with 200 and the first message of each connection with a 201
    player answer."""

    def __init__(self, port):
        self.port = port
        self.connections = 0
        self.shots = []       # (arrival time, message)
        self.heartbeats = []  # arrival times
        self.server = None
        self.writers = []

    async def start(self):
        self.server = await asyncio.start_server(self.serve, "127.0.0.1", self.port, reuse_address=True)

    async def stop(self):
        self.server.close()
        for w in self.writers:
            w.close()
        await self.server.wait_closed()
        self.writers = []

    async def serve(self, reader, writer):
        self.connections += 1
        self.writers.append(writer)
        stream = SimulatorStream()
        while True:
            data = await reader.read(65536)
            if not data:
                break
            for message, shot, answer in stream.feed(data):
                now = time.time()
                check(message["DeviceID"] and message["APIversion"] == "1", "odd message %r" % message)
                if message["ShotDataOptions"]["IsHeartBeat"]:
                    self.heartbeats.append(now)
                if shot:
                    self.shots.append((now, message))
                writer.write(answer)
                await writer.drain()
        writer.close()


OC_CLIENT = """
[openconnect_client.0]
name = "Fake GSPro"
address = "127.0.0.1:{port}"
"""


async def oc_client_checks(hub, sim):
    log = SkpLog(await skp_peer(hub))
    await sim.start()

    # Every finished mock shot reaches the simulator, in order, 250 ms apart.
    until = time.time() + 60
    while time.time() < until and (len(sim.shots) < 12 or len(sim.heartbeats) < 2):
        await asyncio.sleep(0.2)
    check(len(sim.shots) >= 12, "the simulator got %d shots" % len(sim.shots))
    check(len(sim.heartbeats) >= 2, "the simulator got %d heartbeats" % len(sim.heartbeats))
    gaps = [b[0] - a[0] for a, b in zip(sim.shots, sim.shots[1:])]
    check(min(gaps) >= 0.24, "shots closer than 250 ms: %r" % sorted(gaps)[:3])
    beat_gaps = [b - a for a, b in zip(sim.heartbeats, sim.heartbeats[1:])]
    check(all(9.0 <= g <= 11.5 for g in beat_gaps), "heartbeat gaps %r" % beat_gaps)
    numbers = [m["ShotNumber"] for _, m in sim.shots]
    check(numbers == sorted(set(numbers)), "shot numbers not rising: %r" % numbers)

    # The same shots as the bus: ball speeds of the monitor's launches, in
    # order (the /skp peer may get a shot's launch after the simulator).
    sim_speeds = [round(m["BallData"]["Speed"], 1) for _, m in sim.shots]

    def bus_speeds():
        return [round(speed_mph(m["launch"]), 1) for m in (m for _, m in log.of("shot.launch", name=MOCK))]

    def on_the_bus(speeds):
        return sim_speeds[0] in speeds and len(speeds) - speeds.index(sim_speeds[0]) >= len(sim_speeds)

    until = time.time() + 30
    while time.time() < until and not on_the_bus(bus_speeds()):
        await asyncio.sleep(0.1)
    speeds = bus_speeds()
    start = speeds.index(sim_speeds[0]) if sim_speeds[0] in speeds else fail(
        "first simulator shot %r not on the bus %r" % (sim_speeds[0], speeds))
    check(speeds[start:start + len(sim_speeds)] == sim_speeds,
          "simulator speeds %r differ from the bus %r" % (sim_speeds, speeds[start:]))

    # The 201 player answer became a golfer selection on the bus.
    selects = [m for _, m in log.of("golfer.select", name="Fake GSPro")]
    check(any(s.get("club") == "7I" and s.get("handedness") == "lh" for s in selects),
          "no golfer.select for the player answer: %r" % selects)

    # The simulator restarts: the hub connects again and goes on sending.
    await sim.stop()
    gone_at = len(sim.shots)
    await asyncio.sleep(1.5)
    await sim.start()
    until = time.time() + 30
    while time.time() < until and len(sim.shots) < gone_at + 3:
        await asyncio.sleep(0.2)
    check(sim.connections >= 2, "no new connection after the restart")
    check(len(sim.shots) >= gone_at + 3, "no shots after the restart")
    await sim.stop()
    await log.close()


def check_oc_client(program):
    port = free_port()
    hub = Hub(program, interval=FAST_MOCK, extra=OC_CLIENT.format(port=port))
    try:
        asyncio.run(oc_client_checks(hub, FakeSimulator(port)))
    finally:
        hub.close()


# --- Open Connect: values that are no number ----------------------------------------

NAN_PEER = "nan-monitor-peer"
NAN_VLA = 33.25  # tells the peer's shot from the mock's


async def oc_nan_checks(hub, sim):
    await sim.start()
    # A shot goes out only on a link that is up.
    until = time.time() + 60
    while time.time() < until and "openconnect_client.0: connected to" not in hub.output():
        await asyncio.sleep(0.1)
    peer = await skp_peer(hub)
    await peer.send(json.dumps({"kind": "bus.actor", "from": NAN_PEER, "name": "NaN monitor", "skp": "0.3.0",
                                "heartbeat": 30, "roles": ["monitor"], "blockers": []}))
    key = {"shot_id": str(uuid.uuid4()), "shot_number": 1}
    for message in (
            {"kind": "shot.trigger", "key": key, "timestamp": int(time.time() * 1000)},
            {"kind": "shot.launch", "key": key,
             "launch": {"launch_speed": "nanmph", "launch_elevation": NAN_VLA, "backspin_rpm": 2650,
                        "sidespin_rpm": -300}},
            {"kind": "shot.club", "key": key, "club": {"club_speed": "nanmph", "path": 1.5}},
            {"kind": "shot.finished", "key": key}):
        await peer.send(json.dumps(dict(message, **{"from": NAN_PEER})))

    def peer_shots():
        return [m for _, m in sim.shots if m["BallData"]["VLA"] == NAN_VLA]

    until = time.time() + 60
    while time.time() < until and not peer_shots():
        await asyncio.sleep(0.1)
    shots = peer_shots()
    check(shots, "the peer's shot never reached the simulator (%d shots did):\n%s" % (len(sim.shots), hub.output()))
    ball, club = shots[0]["BallData"], shots[0]["ClubData"]
    for part, values in (("BallData", ball), ("ClubData", club)):
        for name, value in values.items():
            check(isinstance(value, (int, float)) and math.isfinite(value),
                  "%s.%s is %r, no number: %r" % (part, name, value, shots[0]))
    check(ball["Speed"] == 0 and ball["HLA"] == 0 and ball["BackSpin"] == 2650 and club["Speed"] == 0 and
          club["Path"] == 1.5, "the shot as sent: %r" % shots[0])
    await peer.close()
    await sim.stop()


def check_oc_nan(program):
    port = free_port()
    hub = Hub(program, interval=3600, extra=OC_CLIENT.format(port=port))
    try:
        asyncio.run(oc_nan_checks(hub, FakeSimulator(port)))
    finally:
        hub.close()


# --- Open Connect: the fake launch-monitor program --------------------------------

OC_SERVER_NAME = "Outside monitor"
OC_SERVER = """
[openconnect_server.0]
name = "%s"
bind = "127.0.0.1:{port}"
""" % OC_SERVER_NAME


def gspro_shot(number, speed):
    return json.dumps({
        "DeviceID": "Outside LM", "Units": "Yards", "ShotNumber": number, "APIversion": "1",
        "BallData": {"Speed": speed, "SpinAxis": -2.5, "TotalSpin": 3000.0, "BackSpin": 2997.0,
                     "SideSpin": -131.0, "HLA": 1.5, "VLA": 12.25},
        "ClubData": {"Speed": 100.0, "AngleOfAttack": -1.0, "FaceToTarget": 0.5, "Lie": 0, "Loft": 14.0,
                     "Path": 1.0, "SpeedAtImpact": 99.0, "VerticalFaceImpact": 0, "HorizontalFaceImpact": 0,
                     "ClosureRate": 0},
        "ShotDataOptions": {"ContainsBallData": True, "ContainsClubData": True, "LaunchMonitorIsReady": True,
                            "LaunchMonitorBallDetected": True, "IsHeartBeat": False},
    }, separators=(",", ":")).encode()


def split_answers(text):
    """The whole JSON objects at the front of `text`, and what follows them."""
    decoder = json.JSONDecoder()
    answers = []
    while text.strip():
        try:
            answer, end = decoder.raw_decode(text.lstrip())
        except ValueError:
            break
        text = text.lstrip()[end:]
        answers.append(answer)
    return answers, text


async def read_answers(reader, count, limit=10):
    text = ""
    answers = []
    until = time.time() + limit
    while len(answers) < count and time.time() < until:
        try:
            data = await asyncio.wait_for(reader.read(65536), until - time.time())
        except (ConnectionError, asyncio.TimeoutError):
            break
        if not data:
            break
        more, text = split_answers(text + data.decode())
        answers += more
    return answers


async def oc_server_checks(hub, port):
    log = SkpLog(await skp_peer(hub))
    reader, writer = None, None
    until = time.time() + 20
    while writer is None:
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", port)
        except OSError:
            if time.time() > until:
                fail("the hub's Open Connect server never listened")
            await asyncio.sleep(0.1)

    speeds = [150.5, 151.5, 152.5, 153.5]
    # Whole, then two in one write, then one split across three writes.
    writer.write(gspro_shot(1, speeds[0]))
    await writer.drain()
    writer.write(gspro_shot(2, speeds[1]) + gspro_shot(3, speeds[2]))
    await writer.drain()
    split = gspro_shot(4, speeds[3])
    for part in (split[:10], split[10:100], split[100:]):
        writer.write(part)
        await writer.drain()
        await asyncio.sleep(0.15)
    answers = await read_answers(reader, 4)
    shot_answers = [a for a in answers if a.get("Code") == 200]
    check(len(shot_answers) == 4, "answers %r" % answers)
    check(all(a["Message"] == "Shot received" for a in shot_answers), "answers %r" % answers)

    until = time.time() + 10
    while time.time() < until and len(log.of("shot.finished")) < 4:
        await asyncio.sleep(0.1)
    launches = [m for _, m in log.of("shot.launch", but=MOCK)]
    check([round(speed_mph(m["launch"]), 1) for m in launches] == speeds, "launches on /skp: %r" % launches)
    for m in launches:
        uuid.UUID(m["key"]["shot_id"], version=4)
        check(m["launch"]["launch_elevation"] == 12.25, "launch %r" % m)
    numbers = [m["key"]["shot_number"] for m in launches]
    check(numbers == [1, 2, 3, 4], "shot numbers %r" % numbers)
    clubs = [m for _, m in log.of("shot.club", but=MOCK)]
    check(len(clubs) == 4, "club messages %r" % clubs)

    # A peer that leaves is followed by the next one at once.
    writer.close()
    await asyncio.sleep(0.3)
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    writer.write(gspro_shot(9, 140.0))
    await writer.drain()
    answers = await read_answers(reader, 1)
    check(any(a.get("Code") == 200 for a in answers), "no answer on the second connection: %r" % answers)

    # A stray byte or two before a shot on the same connection; a stray
    # left open ({"a": or {"a":[) holds nothing back.
    strays = {20: b"[", 21: b'"', 22: b'{"a":"', 23: b'{"a":', 24: b'{"a":['}
    for number, stray in strays.items():
        writer.write(stray)
        await writer.drain()
        await asyncio.sleep(0.05)
        writer.write(gspro_shot(number, 120.0 + number))
        await writer.drain()
        answers = await read_answers(reader, 1, limit=3)
        check(any(a.get("Message") == "Shot received" for a in answers),
              "no answer to the shot after %r: %r" % (stray, answers))
    def numbers():
        return {m["key"]["shot_number"] for _, m in log.of("shot.launch", but=MOCK)}
    until = time.time() + 10
    while time.time() < until and not set(strays) <= numbers():
        await asyncio.sleep(0.1)
    check(set(strays) <= numbers(), "shots after strays missing on /skp: %r" % sorted(numbers()))
    writer.close()
    # The same as a connection's first bytes.
    for stray in (b'{"a":', b'{"a":['):
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        writer.write(stray + gspro_shot(30, 125.0))
        await writer.drain()
        answers = await read_answers(reader, 1, limit=3)
        check(any(a.get("Message") == "Shot received" for a in answers),
              "no answer to a first shot after %r: %r" % (stray, answers))
        writer.close()

    # One address reopening silent connections takes no other address's place.
    crowd = SilentCrowd(port, 30)
    crowd.start()
    try:
        through = await shots_from("127.0.0.2", port, 10)
    finally:
        crowd.stop()
    check(crowd.reopened >= 100, "the crowd reopened only %d connections" % crowd.reopened)
    check(through == 10, "%d of 10 shots through beside the crowd (%d reopenings)" % (through, crowd.reopened))

    # Two addresses hold every place with peers that said one heartbeat and
    # fell quiet: past two missed heartbeats, a sender from a third is served.
    quiet = []
    for address in ["127.0.0.3"] * 4 + ["127.0.0.4"] * 4:
        reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=(address, 0))
        writer.write(SHORT_MESSAGE)
        await writer.drain()
        answers = await read_answers(reader, 1, limit=3)
        check(any(a.get("Message") == "Heartbeat received" for a in answers), "no answer from %s" % address)
        quiet.append(writer)
    await asyncio.sleep(QUIET_AFTER_SPEAKING + 1)
    through = await shots_from("127.0.0.5", port, 1)
    check(through == 1, "a sender from 127.0.0.5 was refused beside quiet peers holding every place")
    for writer in quiet:
        writer.close()
    await log.close()


class SilentCrowd(threading.Thread):
    """Keeps `count` connections from 127.0.0.1 open that never send a byte,
    reopening each as soon as the hub closes it."""

    def __init__(self, port, count):
        super().__init__(daemon=True)
        self.port = port
        self.count = count
        self.reopened = 0
        self.done = threading.Event()

    def dial(self, sel):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=5, source_address=("127.0.0.1", 0))
        s.setblocking(False)
        sel.register(s, selectors.EVENT_READ)

    def run(self):
        sel = selectors.DefaultSelector()
        for _ in range(self.count):
            self.dial(sel)
        while not self.done.is_set():
            for key, _ in sel.select(0.05):
                try:
                    data = key.fileobj.recv(16)
                except BlockingIOError:
                    continue
                except OSError:
                    data = b""
                if not data:  # closed by the hub
                    sel.unregister(key.fileobj)
                    key.fileobj.close()
                    self.reopened += 1
                    self.dial(sel)
        for key in list(sel.get_map().values()):
            key.fileobj.close()

    def stop(self):
        self.done.set()
        self.join()


async def shots_from(address, port, count):
    """Shots from a sender bound to `address`, each on a new connection whose
    first message comes 20 ms after connecting; how many were answered."""
    through = 0
    for number in range(100, 100 + count):
        reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=(address, 0))
        await asyncio.sleep(0.02)
        writer.write(gspro_shot(number, 130.0))
        try:
            await writer.drain()
        except ConnectionError:
            pass
        answers = await read_answers(reader, 1, limit=3)
        through += any(a.get("Message") == "Shot received" for a in answers)
        writer.close()
    return through


# How long a peer that spoke may stay quiet before a newcomer may take its place, s.
QUIET_AFTER_SPEAKING = 20


def check_oc_server(program):
    port = free_port()
    hub = Hub(program, interval=3600, extra=OC_SERVER.format(port=port))
    try:
        asyncio.run(oc_server_checks(hub, port))
    finally:
        hub.close()


# --- Open Connect: a launch-monitor program that stops reading -------------------

# From a shot's send to its answer, s, by the kernel's receive time of the
# answer: far above what a slow or busy machine adds (a sanitized hub on two
# cores beside two busy loops took up to about 100 ms), far below the 2 s a
# server held up by the stuck peer would cost.
ANSWER_BOUND = 1.0
# From a shot's send to its last message at the /skp peer and the dashboard
# socket, s, as the check's own readers get a core to read them: on two
# loaded cores those reads came up to a second after the hub's answer. A
# server held up by the stuck peer shows in the answer's time.
READER_BOUND = 1.5
# The longest gap between two heartbeats of one actor on /skp, s. The hub
# beats every 2 s, so a missed beat leaves a gap of about 4 s (and a peer
# forgets an actor after 6 s); late beats on loaded cores came up to 2.8 s
# apart at the reader.
BEAT_BOUND = 3.5


# The shortest message the hub answers, shorter than its answer
# ({"Code":200,"Message":"Heartbeat received"}), so that a peer that does not
# read fills the hub's send buffer sooner than the hub's receive buffer.
SHORT_MESSAGE = b'{"DeviceID":"s","ShotNumber":0}'
STUCK_RATE = 5000  # the stuck peer's messages a second: ~3 MB of answers (what
                   # Linux lets a loopback send buffer grow to) in 14 s


def stuck_peer(port, done, closings):
    """Runs in a process of its own: connects with a small receive buffer,
    sends short messages at STUCK_RATE, never reads an answer, and holds the
    connection until the hub closes it; then again. `closings` counts the
    connections the hub closed."""
    batch = SHORT_MESSAGE * (STUCK_RATE // 100)
    while not done.is_set():
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        try:
            s.connect(("127.0.0.1", port))
            due = time.monotonic()
            while not done.is_set():
                s.sendall(batch)
                due += 0.01
                time.sleep(max(0.0, due - time.monotonic()))
        except OSError:
            with closings.get_lock():
                closings.value += 1
        s.close()


def send_shots(port, count, sent, answered):
    """A well-behaved sender on its own thread: `count` shots 1 s apart on one
    connection, each shot's send time in `sent` and its answer's in `answered`
    (by shot number): the kernel's receive time of the answer, so that what
    the sender's own process waits for a core on loaded cores is not
    counted."""
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    s.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
    text = ""
    for i in range(count):
        number = 500 + i
        sent[number] = time.time()
        s.sendall(gspro_shot(number, 140.0 + i / 10))
        while number not in answered:
            data, at, _ = recv_stamped(s)
            if not data:
                fail("the hub closed the sender's connection")
            answers, text = split_answers(text + data.decode())
            if any(a.get("Message") == "Shot received" for a in answers):
                answered[number] = at
        time.sleep(max(0.0, sent[number] + 1.0 - time.time()))
    s.close()


async def oc_stuck_peer_checks(hub, port, closings):
    """Returns each shot's delay at each reader, s: {where: {shot: delay}}."""
    skp = SkpLog(await skp_peer(hub))
    ui_ws = await websockets.connect("ws://127.0.0.1:%d/api/ws" % hub.port, max_size=None)
    check("snapshot" in json.loads(await asyncio.wait_for(ui_ws.recv(), 10)), "/api/ws: no snapshot")
    ui = SkpLog(ui_ws)  # read the same way: every message with its arrival time
    own = {m["from"] for m in skp.ws.greeting if m["kind"] == "bus.actor"}
    check(own, "no actor in the /skp greeting")
    began = time.time()

    sent, answered = {}, {}
    count = 30
    await asyncio.get_running_loop().run_in_executor(None, send_shots, port, count, sent, answered)
    await asyncio.sleep(0.5)
    ended = time.time()
    await skp.close()
    await ui.close()
    check(closings.value >= 1, "the hub never closed the stuck peer")

    # The shot's messages are those of the server's card (the flight model's
    # flight follows them on its own time).
    card = skp.named(OC_SERVER_NAME)
    check(card, "no actor %r on /skp" % OC_SERVER_NAME)

    def last_arrivals(messages, body_of):
        """By shot number: when the last of the card's messages of the shot arrived."""
        out = {}
        for at, m in messages:
            body = body_of(m)
            if (body and body.get("from") in card and body.get("kind", "").startswith("shot.")
                    and body.get("key", {}).get("shot_number") in sent):
                n = body["key"]["shot_number"]
                out[n] = max(out.get(n, 0), at)
        return out

    skp_at = last_arrivals(skp.messages, lambda m: m)
    ui_at = last_arrivals(ui.messages, lambda m: m.get("skp"))
    late = []
    for n, at in sorted(sent.items()):
        for where, arrivals, bound in (("/skp", skp_at, READER_BOUND), ("/api/ws", ui_at, READER_BOUND),
                                       ("answer", answered, ANSWER_BOUND)):
            if n not in arrivals:
                late.append("%d: none on %s" % (n, where))
            elif arrivals[n] - at > bound:
                late.append("%d: %.0f ms on %s" % (n, 1000 * (arrivals[n] - at), where))
    finished = {m["key"]["shot_number"] for _, m in skp.of("shot.finished")} & set(sent)

    # The hub's own heartbeats keep their cadence, and no actor left.
    gaps = []
    longest_gap = 0
    for actor in sorted(own):
        beats = [began] + [at for at, m in skp.messages
                           if m["kind"] == "bus.actor" and m["from"] == actor and at >= began] + [ended]
        worst = max(b - a for a, b in zip(beats, beats[1:]))
        longest_gap = max(longest_gap, worst)
        if worst > BEAT_BOUND:
            gaps.append("%s: %.2f s" % (actor, worst))
    gone = [m for _, m in skp.messages if m["kind"] == "bus.actor" and m.get("removed")]
    gone += [m["skp"] for _, m in ui.messages
             if m.get("skp", {}).get("kind") == "bus.actor" and m["skp"].get("removed")]
    faults = []
    if late:
        faults.append("shots late beside the stuck peer (of %d): %s" % (count, ", ".join(late)))
    if len(finished) != count:
        faults.append("%d of %d shots finished on /skp" % (len(finished), count))
    if gaps:
        faults.append("heartbeat gaps on /skp over %.1f s: %s" % (BEAT_BOUND, ", ".join(gaps)))
    if gone:
        faults.append("actors withdrawn: %r" % gone)
    check(not faults, "; ".join(faults))
    delays = {where: {n: arrivals[n] - sent[n] for n in sent}
              for where, arrivals in (("/skp", skp_at), ("/api/ws", ui_at), ("answer", answered))}
    print("oc_stuck_peer: slowest shot %s; longest heartbeat gap %.2f s; the stuck peer closed %d times"
          % (", ".join("%.1f ms on %s" % (1000 * max(d.values()), w) for w, d in delays.items()),
             longest_gap, closings.value))
    return delays


def check_oc_stuck_peer(program):
    """Runs the stuck-peer checks against a hub of its own; returns their delays."""
    port = free_port()
    hub = Hub(program, interval=3600, extra=OC_SERVER.format(port=port))
    fork = multiprocessing.get_context("fork")
    done, closings = fork.Event(), fork.Value("i", 0)
    stuck = fork.Process(target=stuck_peer, args=(port, done, closings), daemon=True)
    try:
        hub.wait_for("listening on 127.0.0.1:%d" % port)
        stuck.start()
        return asyncio.run(oc_stuck_peer_checks(hub, port, closings))
    finally:
        done.set()
        if stuck.pid is not None:  # started
            stuck.join(10)
            if stuck.is_alive():
                stuck.kill()
        hub.close()


# --- Pureplay Connect: the fake Pureplay ---------------------------------------------

CRC32C = crcmod.predefined.mkCrcFun("crc-32c")

PUREPLAY = """
[pureplay.0]
name = "Fake Pureplay"
address = "127.0.0.1:{port}"
"""


def frame(kind, payload=b""):
    head = struct.pack("<BBBBBH", 0x50, 0x4C, 1, 0, kind, len(payload))
    return head + payload + struct.pack("<I", CRC32C(head + payload))


class FrameStream:
    """Frames from a byte stream; every frame's CRC must hold."""

    def __init__(self, reader):
        self.reader = reader
        self.buffer = b""

    async def next(self, limit=10):
        until = time.time() + limit
        while True:
            if len(self.buffer) >= 7:
                check(self.buffer[:2] == b"PL", "stray bytes %r" % self.buffer[:16])
                length = struct.unpack_from("<H", self.buffer, 5)[0]
                if len(self.buffer) >= 11 + length:
                    whole = self.buffer[:11 + length]
                    self.buffer = self.buffer[11 + length:]
                    crc = struct.unpack_from("<I", whole, 7 + length)[0]
                    check(crc == CRC32C(whole[:7 + length]), "bad CRC in %s" % whole.hex())
                    return whole[4], whole[7:7 + length]
            left = until - time.time()
            if left <= 0:
                fail("no frame within %ss" % limit)
            data = await asyncio.wait_for(self.reader.read(65536), left)
            if not data:
                fail("the hub closed the Pureplay connection")
            self.buffer += data


async def pureplay_checks(hub, port):
    log = SkpLog(await skp_peer(hub))
    accepted = asyncio.get_running_loop().create_future()

    async def serve(reader, writer):
        if not accepted.done():
            accepted.set_result((reader, writer))

    server = await asyncio.start_server(serve, "127.0.0.1", port, reuse_address=True)
    reader, writer = await asyncio.wait_for(accepted, 30)
    frames = FrameStream(reader)

    kind, payload = await frames.next()
    check(kind == 0x01, "first frame 0x%02X, not Hello" % kind)
    check(payload[0] == 1, "Hello protocol version %d" % payload[0])
    name_len = payload[3]
    name = payload[4:4 + name_len].decode()
    check(name.startswith("brivane"), "client name %r" % name)

    writer.write(frame(0x81, bytes([1, 0, 0, 0])))  # HelloAck, version 1
    writer.write(frame(0x82))                        # Ping
    await writer.drain()

    heartbeat = None
    shots = []
    until = time.time() + 40
    while time.time() < until and (heartbeat is None or len(shots) < 3):
        kind, payload = await frames.next(20)
        if kind == 0x02:
            check(len(payload) == 3, "Heartbeat of %d bytes" % len(payload))
            heartbeat = payload
        elif kind == 0x10:
            check(len(payload) == 34, "BallData of %d bytes" % len(payload))
            shot_id, fields = struct.unpack_from("<IH", payload)
            values = struct.unpack_from("<7f", payload, 6)
            shots.append((shot_id, fields, values))
    check(heartbeat is not None, "no Heartbeat answered the Ping")
    check(heartbeat[0] in (1, 2) and heartbeat[1] in (0, 1, 3), "Heartbeat %r" % list(heartbeat))
    check(len(shots) >= 3, "BallData frames: %r" % shots)
    check([s[0] for s in shots] == list(range(1, len(shots) + 1)), "shot ids %r" % [s[0] for s in shots])

    # The ball speeds are the monitor's launches, in m/s (the /skp peer may
    # get a shot's launch after the simulator).
    def bus_speeds():
        return [speed_mph(m["launch"]) * MPH for m in (m for _, m in log.of("shot.launch", name=MOCK))]

    def on_the_bus(speed, bus):
        return any(math.isclose(speed, b, rel_tol=1e-5) for b in bus)

    until = time.time() + 30
    while time.time() < until and not all(on_the_bus(values[0], bus_speeds()) for _, _, values in shots):
        await asyncio.sleep(0.1)
    bus = bus_speeds()
    for _, fields, values in shots:
        check(fields & 1, "BallData without ball speed")
        check(on_the_bus(values[0], bus), "ball speed %r m/s not among the bus launches %r" % (values[0], bus))

    writer.close()
    server.close()
    await server.wait_closed()
    await log.close()


def check_pureplay(program):
    port = free_port()
    hub = Hub(program, interval=FAST_MOCK, extra=PUREPLAY.format(port=port))
    try:
        asyncio.run(pureplay_checks(hub, port))
    finally:
        hub.close()


CHECKS = {"oc_client": check_oc_client, "oc_nan": check_oc_nan, "oc_server": check_oc_server, "oc_stuck_peer": check_oc_stuck_peer,
          "pureplay": check_pureplay}


def main():
    program, name = sys.argv[1], sys.argv[2]
    CHECKS[name](program)
    print("ok:", name)


if __name__ == "__main__":
    main()
