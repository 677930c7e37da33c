#!/usr/bin/python3
"""Outside check of the WiFi radar card: the real `brivane --headless` with a
`mevo` section pointing at the scripted radar on 127.0.0.1; every shot the
radar plays reaches a /skp client as trigger, launch, the device's flight,
the flight model's flight from "Simulation" and finished, under one UUIDv4
shot id.

usage: hub_radar.py BRIVANE FAKE_RADAR [xi]
"""

import asyncio
import os
import subprocess
import sys
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hub_links import SkpLog, skp_peer  # noqa: E402
from hub_web import Hub, check  # noqa: E402

RADAR = """
[mevo.0]
name = "Range radar"
address = "127.0.0.1:{port}"
"""

SHOTS = 3


async def radar_checks(hub, radar):
    log = SkpLog(await skp_peer(hub))
    hub.wait_for("mevo.0: connected to", limit=30)

    for n in range(SHOTS):
        # Armed again after the previous shot: no blockers on its announcement.
        until = time.time() + 20
        while time.time() < until:
            states = [m for _, m in log.of("bus.actor", name="Range radar")]
            if states and not states[-1].get("blockers"):
                break
            await asyncio.sleep(0.05)
        check(states and not states[-1].get("blockers"), "the radar card never got ready: %r" % states[-1:])
        radar.stdin.write(b"shot\n")
        radar.stdin.flush()
        until = time.time() + 20
        while time.time() < until and len(log.of("shot.finished", name="Range radar")) <= n:
            await asyncio.sleep(0.05)
    # The model's thread yields to the others: on busy cores, and more so in
    # a sanitized build, its flights can come well after the shots.
    until = time.time() + 30
    while time.time() < until and len(log.of("shot.flight", name="Simulation")) < SHOTS:
        await asyncio.sleep(0.05)

    radar_ids = log.named("Range radar")
    model_ids = log.named("Simulation")
    check(radar_ids and model_ids, "announcements: radar %r, model %r" % (radar_ids, model_ids))
    shots = {}
    for _, m in log.messages:
        if m["kind"].startswith("shot.") and m["from"] in radar_ids | model_ids:
            who = "model" if m["from"] in model_ids else "radar"
            shots.setdefault(m["key"]["shot_id"], []).append((who, m["kind"]))
    check(len(shots) == SHOTS, "shots on the bus: %r" % shots)
    for shot_id, seen in shots.items():
        uuid.UUID(shot_id, version=4)
        radar_kinds = [k for who, k in seen if who == "radar"]
        check(radar_kinds[0] == "shot.trigger" and radar_kinds[-1] == "shot.finished", "order %r" % seen)
        check("shot.launch" in radar_kinds and "shot.flight" in radar_kinds, "radar messages %r" % seen)
        check(("model", "shot.flight") in seen, "no modeled flight for %s: %r" % (shot_id, seen))
        device_flight = seen.index(("radar", "shot.flight"))
        model_flight = seen.index(("model", "shot.flight"))
        check(device_flight < model_flight, "the model's flight came first: %r" % seen)
    await log.close()


def main():
    program, fake = sys.argv[1], sys.argv[2]
    radar = subprocess.Popen([fake, *sys.argv[3:]], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        port = int(radar.stdout.readline())
        hub = Hub(program, interval=3600, extra=RADAR.format(port=port))
        try:
            asyncio.run(radar_checks(hub, radar))
        finally:
            hub.close()
    finally:
        radar.stdin.close()
        radar.wait(10)
    print("ok: radar", *sys.argv[3:])


if __name__ == "__main__":
    main()
