#!/usr/bin/python3
"""Delay of the Open Connect server's shots beside a stuck peer: while one
launch-monitor program stops reading its answers (its receive window full)
and holds its connection until the hub closes it, another sends 30 shots 1 s
apart. For each shot: from its send to its last message at a /skp peer and
at an /api/ws client, and to its answer. Target: every shot under 100 ms at
each reader.

The check behind it is the outside check hub_links.py oc_stuck_peer, which
fails only past 1 s (the cost of a server held up by the stuck peer); this
prints the figures and says whether the target is met.

usage: oc_stuck_peer.py BRIVANE   (a Release build of the hub)
"""

import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "tests", "outside"))
from hub_links import check_oc_stuck_peer  # noqa: E402

TARGET = 0.1  # s, the slowest shot at each reader


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    delays = check_oc_stuck_peer(sys.argv[1])
    met = True
    for where, by_shot in delays.items():
        ms = sorted(1000 * d for d in by_shot.values())
        print("%-8s median %6.2f ms  max %6.2f ms  (%d shots)" % (where, statistics.median(ms), ms[-1], len(ms)))
        met = met and ms[-1] <= 1000 * TARGET
    print("target (every shot under %.0f ms at each reader): %s" % (1000 * TARGET, "met" if met else "MISSED"))
    sys.exit(0 if met else 1)


if __name__ == "__main__":
    main()
