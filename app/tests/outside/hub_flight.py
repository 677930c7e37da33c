#!/usr/bin/python3
"""Outside checks of the hub's flight model and auto-chip: the real
`brivane --headless` with a mock launch monitor, watched over /skp with a
WebSocket client and driven with curl on loopback.

usage: hub_flight.py BRIVANE CHECK   (CHECK: flight, autochip)
"""

import asyncio
import json
import os
import sys
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import websockets  # noqa: E402

from hub_web import Hub, check, curl, fail, recv_json, run_check  # noqa: E402

SIMULATION = """
[simulation]
auto_chip = true
"""


async def greeting(ws):
    """The /skp greeting up to its bus.sync; the announcements by name."""
    actors = {}
    while True:
        m = await recv_json(ws, 10)
        if m["kind"] == "bus.sync":
            return actors
        if m["kind"] == "bus.actor" and "name" in m:
            actors[m["name"]] = m


async def flight_checks(hub):
    url = "ws://127.0.0.1:%d/skp" % hub.port
    async with websockets.connect(url, max_size=None) as peer:
        actors = await greeting(peer)
        check("Simulation" in actors, "no Simulation actor in the greeting: %r" % list(actors))
        sim = actors["Simulation"]
        check("flight_model" in sim.get("roles", []), "Simulation's roles: %r" % sim)
        sim_id = sim["from"]

        # Each mock shot from its trigger on: finished, then the modeled flight.
        shots = {}
        modeled = []
        until = time.time() + 40
        while time.time() < until and len(modeled) < 2:
            m = await recv_json(peer, 20)
            kind = m["kind"]
            if not kind.startswith("shot."):
                continue
            shot_id = m["key"]["shot_id"]
            if kind == "shot.trigger":
                shots[shot_id] = [(m["from"], kind)]
            elif shot_id in shots:
                shots[shot_id].append((m["from"], kind))
                if kind == "shot.flight" and m["from"] == sim_id:
                    check(m["flight"].get("basis") == "modeled", "flight basis: %r" % m)
                    # Only what the device left out: at least one value.
                    values = set(m["flight"]) - {"basis", "model"}
                    check(values, "modeled flight without values: %r" % m)
                    modeled.append(shot_id)
        check(len(modeled) >= 2, "fewer than two modeled flights: %r" % shots)
        for shot_id in modeled:
            seen = shots[shot_id]
            device = seen[0][0]
            check(device != sim_id, "the flight model triggered a shot: %r" % seen)
            finished = seen.index((device, "shot.finished"))
            flight = seen.index((sim_id, "shot.flight"))
            check(finished < flight, "modeled flight before the shot finished: %r" % seen)
            check(seen.count((sim_id, "shot.flight")) == 1, "more than one modeled flight: %r" % seen)
    check("sim (estimated, beta):" in hub.output(), "the modeled shot was not logged")
    # The model runs on a thread of its own.
    task = "/proc/%d/task" % hub.proc.pid
    names = []
    for tid in os.listdir(task):
        try:
            with open(os.path.join(task, tid, "comm")) as f:
                names.append(f.read().strip())
        except OSError:
            pass
    check(names.count("flight-model") == 1, "threads: %r" % sorted(names))


def check_flight(hub):
    asyncio.run(flight_checks(hub))


async def autochip_checks(hub):
    url = "ws://127.0.0.1:%d/skp" % hub.port
    async with websockets.connect(url, max_size=None) as peer:
        sim_id = (await greeting(peer))["Simulation"]["from"]
        # The solve runs on the server's blocking pool; read the socket
        # meanwhile.
        reply = asyncio.get_running_loop().run_in_executor(
            None, lambda: curl(hub, "/api/auto-chip", "-X", "POST", "-H", "Content-Type: application/json",
                               "-d", '{"yards":3}'))
        chip_id = None
        seen = []
        until = time.time() + 60
        while time.time() < until and "shot.finished" not in seen:
            m = await recv_json(peer, 60)
            if m["kind"] == "bus.actor" and m.get("name") == "Auto-Chip":
                chip_id = m["from"]
                check("launch_monitor" in m.get("roles", []), "Auto-Chip roles: %r" % m)
                check(m.get("device", {}).get("source") == "virtual", "Auto-Chip device: %r" % m)
                continue
            if m["from"] == sim_id and m["kind"] == "shot.flight":
                fail("the flight model modeled the chip again: %r" % m)
            if chip_id is None or m["from"] != chip_id or not m["kind"].startswith("shot."):
                continue
            seen.append(m["kind"])
            key = m["key"]
            if len(seen) == 1:
                shot_id, shot_number = key["shot_id"], key["shot_number"]
            check(key == {"shot_id": shot_id, "shot_number": shot_number}, "keys differ: %r" % m)
        status, headers, body = await reply
        check(status == 200, "POST /api/auto-chip: %d %r" % (status, body))
        answer = json.loads(body, object_pairs_hook=list)
        keys = [k for k, _ in answer]
        check(keys == ["actor", "shot_id", "shot_number", "ball_speed_mph", "launch_elevation", "backspin_rpm"],
              "answer keys %r" % keys)
        answer = dict(answer)
        check(seen == ["shot.trigger", "shot.launch", "shot.flight", "shot.finished"], "auto-chip kinds %r" % seen)
        check(answer["actor"] == "autochip", "answer actor %r" % answer)
        check(answer["shot_id"] == shot_id and answer["shot_number"] == shot_number == 1,
              "answer %r against the bus's %s #%d" % (answer, shot_id, shot_number))
        check(uuid.UUID(shot_id).version == 4 and str(uuid.UUID(shot_id)) == shot_id, "not a UUIDv4: %r" % shot_id)
        check(0.1 <= answer["ball_speed_mph"] <= 60 and answer["launch_elevation"] == 45, "answer %r" % answer)

        # A late modeled flight of the chip would come within a loop turn.
        try:
            while True:
                m = await recv_json(peer, 1)
                check(not (m["from"] == sim_id and m["kind"] == "shot.flight"),
                      "the flight model modeled the chip again: %r" % m)
        except asyncio.TimeoutError:
            pass

    status, _, body = curl(hub, "/api/auto-chip", "-X", "POST", "-H", "Content-Type: application/json",
                           "-d", '{"yards":2}')
    check(status == 400 and json.loads(body) == {"error": "yards must be one of 1, 3, 5"}, "2 yards: %d %r" %
          (status, body))


def check_autochip(hub):
    asyncio.run(autochip_checks(hub))


CHECKS = {"flight": check_flight, "autochip": check_autochip}


def main():
    program, name = sys.argv[1], sys.argv[2]
    # Auto-chip needs no mock shots; a long interval keeps them out of its way.
    run_check(Hub(program, interval=0.5 if name == "flight" else 600, extra=SIMULATION), CHECKS[name], name)


if __name__ == "__main__":
    main()
