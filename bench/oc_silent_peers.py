#!/usr/bin/python3
"""Processor time of the Open Connect server beside silent peers holding
unfinished messages: 7 launch-monitor programs each say one heartbeat, send
just under 1 MiB of a message they never finish and fall silent (connecting
again and doing the same whenever the hub closes them), while an eighth,
honest peer sends a shot every second. Over 30 s: the CPU time of the hub's
Open Connect thread (device:openconn) as a share of one core, and the
honest peer's answer times. Target: under 5% of a core.

The hub closes a peer whose message stays unfinished for 10 s, so over the
30 s each silent peer holds about three such messages in turn.

usage: oc_silent_peers.py BRIVANE   (a Release build of the hub)
"""

import json
import os
import socket
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "tests", "outside"))
from hub_links import OC_SERVER, gspro_shot  # noqa: E402
from hub_web import Hub, free_port  # noqa: E402

SILENT = 7
HELD = 1024 * 1024 - 4096  # bytes of the unfinished message
SECONDS = 30
TARGET = 0.05  # of one core


def heartbeat():
    message = json.loads(gspro_shot(0, 0.0))
    message["DeviceID"] = "silent"
    message["ShotDataOptions"].update(ContainsBallData=False, ContainsClubData=False, IsHeartBeat=True)
    return json.dumps(message, separators=(",", ":")).encode()


def silent_peer(port, source, done, holds):
    """From its own loopback address (the server keeps at most 4 places per
    address): says a heartbeat, sends the unfinished message, waits to be
    closed; again."""
    unfinished = b'{"DeviceID":"silent","Pad":"' + b"x" * (HELD - 28)
    while not done.is_set():
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=5, source_address=(source, 0)) as s:
                s.sendall(heartbeat())
                s.recv(4096)
                s.sendall(unfinished)
                holds[0] += 1
                s.settimeout(0.5)
                while not done.is_set():
                    try:
                        if not s.recv(4096):
                            break  # closed by the hub
                    except socket.timeout:
                        continue
        except OSError:
            time.sleep(0.1)


def openconn_thread(pid):
    for tid in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
            if f.read().strip().startswith("device:openconn"):
                return int(tid)
    sys.exit("no device:openconn thread in the hub")


def cpu_seconds(pid, tid):
    with open("/proc/%d/task/%d/stat" % (pid, tid)) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def honest_peer(port, done, times):
    with socket.create_connection(("127.0.0.1", port), timeout=5, source_address=("127.0.0.30", 0)) as s:
        number = 1
        while not done.is_set():
            start = time.perf_counter()
            s.sendall(gspro_shot(number, 150.0))
            answer = b""
            while b"}" not in answer:
                data = s.recv(4096)
                if not data:
                    return
                answer += data
            times.append((time.perf_counter() - start) * 1000)
            number += 1
            done.wait(1.0)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    port = free_port()
    hub = Hub(sys.argv[1], interval=3600, extra=OC_SERVER.format(port=port))
    done = threading.Event()
    holds, times = [0], []
    threads = []
    try:
        hub.wait_for("listening on 127.0.0.1:%d" % port)
        threads = [threading.Thread(target=silent_peer, args=(port, "127.0.0.%d" % (10 + i), done, holds), daemon=True)
                   for i in range(SILENT)]
        for t in threads:
            t.start()
        while holds[0] < SILENT:
            time.sleep(0.1)
        honest = threading.Thread(target=honest_peer, args=(port, done, times), daemon=True)
        honest.start()
        threads.append(honest)
        tid = openconn_thread(hub.proc.pid)
        before, started = cpu_seconds(hub.proc.pid, tid), time.monotonic()
        time.sleep(SECONDS)
        share = (cpu_seconds(hub.proc.pid, tid) - before) / (time.monotonic() - started)
    finally:
        done.set()
        for t in threads:
            t.join(5)
        hub.close()
    print("unfinished messages held: %d by %d peers" % (holds[0], SILENT))
    print("device:openconn CPU over %d s: %.1f%% of a core (target under %.0f%%)" % (SECONDS, share * 100,
                                                                                      TARGET * 100))
    if times:
        print("honest peer's answers: %d, median %.2f ms, max %.2f ms" % (len(times), statistics.median(times),
                                                                           max(times)))
    print("target met" if share < TARGET else "target missed")


if __name__ == "__main__":
    main()
