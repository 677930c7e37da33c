#!/usr/bin/python3
"""What clients that take their time can make the web server hold: the real
`brivane --headless` on loopback, measured from outside with the outside
checks' clients (app/tests/outside/hub_web.py and hub_memory.py, which hold
the bounds; this only measures).

  dashboards N     two /skp peers hold some 8 MB of golfer profiles in the
                   hub's bus state; N dashboards then open /api/ws and never
                   read. Prints the size of a dashboard's snapshot, the hub's
                   resident memory before, at the most while they are open
                   (15 s, past the 10 s write limit) and 5 s after they
                   closed.
  exports N        1,000 shots from a /skp peer are stored; N clients then
                   ask for GET /api/shots/export and never read. Prints the
                   answers' status lines, the resident memory before, at the
                   most while they are open (20 s) and 5 s after they closed.
  slow_bodies S    for S seconds, four clients send a request head with
                   Content-Length: 16777216 and then a byte every 2 s, and a
                   fifth a chunked body that never ends, each opened again at
                   once when the hub answers or closes it; meanwhile a
                   dashboard saves its settings, sets the shot grouping and
                   picks a club, in turn, twice a second. Prints how many of
                   each were answered how.
  refused_posts N  N clients post a 16 MiB settings document each at once,
                   each sending all of its body before it reads the answer,
                   as most HTTP clients do. Prints how many got a whole
                   answer (and which) and how many a broken connection.

usage: bench/web_hold.py BRIVANE CASE N
Build BRIVANE as Release (a build folder of its own, BRIVANE_TESTS=OFF).
"""

import asyncio
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "tests", "outside"))

from hub_memory import (close_answered, hold_snapshot_states, most_resident, resident, store_shots,  # noqa: E402
                        unread_socket, upgrade_request)
from hub_web import Hub, curl, slow_body  # noqa: E402


def mb(n):
    return "%.1f MB" % (n / 1e6)


def case_dashboards(hub, n):
    loop = asyncio.new_event_loop()
    peers, size = loop.run_until_complete(hold_snapshot_states(hub.port))
    time.sleep(2)
    before = resident(hub.proc.pid)
    sockets = [unread_socket(hub.port, upgrade_request("/api/ws")) for _ in range(n)]
    most = most_resident(hub.proc.pid, 15)
    for s in sockets:
        s.close()
    time.sleep(5)
    after = resident(hub.proc.pid)
    print("dashboards %d: snapshot %s; resident %s before, %s at the most, %s 5 s after they closed"
          % (n, mb(size), mb(before), mb(most), mb(after)))
    for ws, reader in peers:
        loop.run_until_complete(ws.close())
        reader.cancel()
    loop.run_until_complete(asyncio.sleep(0))


def case_exports(hub, n):
    loop = asyncio.new_event_loop()
    ws, reader = loop.run_until_complete(store_shots(hub.port, 1000))
    time.sleep(2)
    before = resident(hub.proc.pid)
    sockets = [unread_socket(hub.port, "GET /api/shots/export HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
               for _ in range(n)]
    most = most_resident(hub.proc.pid, 20)
    answers = close_answered(sockets)
    time.sleep(5)
    after = resident(hub.proc.pid)
    print("exports %d of 1000 shots: %s; resident %s before, %s at the most, %s 5 s after they closed"
          % (n, answers, mb(before), mb(most), mb(after)))
    loop.run_until_complete(ws.close())
    reader.cancel()
    loop.run_until_complete(asyncio.sleep(0))


def status_of(sock):
    """The status of the answer on the socket, or what went wrong."""
    data = b""
    try:
        while b"\r\n" not in data:
            got = sock.recv(4096)
            if not got:
                return "closed"
            data += got
    except ConnectionResetError:
        return "reset"
    except socket.timeout:
        return "no answer"
    return data.split(b" ", 2)[1].decode()


def post(port, path, body, timeout=30):
    """Sends all of the post, then reads its answer's status."""
    s = socket.create_connection(("127.0.0.1", port))
    s.settimeout(timeout)
    head = ("POST %s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
            "Connection: close\r\n\r\n" % (path, len(body)))
    try:
        s.sendall(head.encode() + body)
    except (BrokenPipeError, ConnectionResetError):
        s.close()
        return "broken pipe"
    status = status_of(s)
    s.close()
    return status


def case_slow_bodies(hub, seconds):
    stop = threading.Event()
    opened = []
    head = "POST /api/settings HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
    heads = [head + "Content-Length: 16777216\r\n\r\n"] * 4 + [head + "Transfer-Encoding: chunked\r\n\r\n100000\r\n"]
    threads = [threading.Thread(target=slow_body, args=(hub, h.encode(), stop, opened)) for h in heads]
    for t in threads:
        t.start()
    time.sleep(1)
    settings = curl(hub, "/api/settings")[2]
    asks = [("save", "/api/settings", settings), ("grouping", "/api/shots/grouping", b'{"mode":"by_club"}'),
            ("pick", "/api/select", b'{"club":"7I"}')]
    counts = {}
    until = time.time() + seconds
    i = 0
    while time.time() < until:
        what, path, body = asks[i % len(asks)]
        i += 1
        status = post(hub.port, path, body)
        counts.setdefault(what, {})
        counts[what][status] = counts[what].get(status, 0) + 1
        time.sleep(0.5)
    stop.set()
    for t in threads:
        t.join()
    print("slow bodies for %d s (%d connections opened): %s" % (seconds, len(opened), counts))


def case_refused_posts(hub, n):
    doc = b'{"webserver":{"0":{"name":"Web","bind":"nowhere"}},"x":["' + b"s" * (16 * 1024 * 1024 - 4096) + b'"]}'
    results = [None] * n

    def one(i):
        results[i] = post(hub.port, "/api/settings", doc, timeout=120)

    threads = [threading.Thread(target=one, args=(i,)) for i in range(n)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    counts = {}
    for r in results:
        counts[r] = counts.get(r, 0) + 1
    print("refused posts %d: %s" % (n, counts))


CASES = {"dashboards": case_dashboards, "exports": case_exports, "slow_bodies": case_slow_bodies,
         "refused_posts": case_refused_posts}


def main():
    program, case, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
    hub = Hub(program, interval=3600)
    try:
        CASES[case](hub, n)
    finally:
        hub.close()


if __name__ == "__main__":
    main()
