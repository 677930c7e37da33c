"""Outside check of the flight model's carry, apex and flight time.

Runs the driver given as argv[1], which prints one JSON object a line: a
launch as the hub stores it, the air (altitude in metres, temperature in C)
and the model's carry (m), apex (m) and flight time (s). This script works
out the same shot on its own: the launch converted to SI, the air density
of the standard atmosphere, and the tour ball's drag and Magnus lift
integrated by SciPy's adaptive DOP853 solver at tight tolerances with the
spin decaying continuously. Every figure must agree within 0.5 %.
"""

import json
import math
import subprocess
import sys

import numpy as np
from scipy.integrate import solve_ivp

TOLERANCE = 0.005

RADIUS = 0.021335
MASS = 0.04593
AREA = 0.0014299971341046563
GRAVITY = 9.80665
SPIN_DECAY = 0.04  # 1/s

SPEED_TO_MPS = {"mph": 0.44704, "fps": 0.3048, "mps": 1.0, "kph": 1 / 3.6}


def speed_mps(text):
    for suffix, factor in SPEED_TO_MPS.items():
        if text.endswith(suffix):
            return float(text[: -len(suffix)]) * factor
    raise ValueError("no speed unit in " + text)


def round_half_away(v):
    return math.floor(abs(v) + 0.5) * (1 if v >= 0 else -1)


def spins(launch):
    back, side = launch.get("backspin_rpm"), launch.get("sidespin_rpm")
    if back is not None or side is not None:
        return back or 0, side or 0
    total = launch["total_spin_rpm"]
    axis = launch.get("spin_axis")
    if axis is not None and math.isfinite(axis):
        a = math.radians(axis)
        return round_half_away(total * math.cos(a)), round_half_away(total * math.sin(a))
    return total, 0


def density(altitude_m, temperature_c):
    h = max(altitude_m, 0.0)
    return 1.225 * (1 - 0.0065 * h / 288.15) ** 5.2559 * 288.15 / (temperature_c + 273.15)


def coefficients(s):
    drag = 0.1 + 1.69 * s / (1 + s / 0.24)
    u = s / 0.027
    lift = 0.359 * (1 - math.exp(-s / 0.149)) + 0.0185 * u ** 4 * math.exp(1 - u ** 4)
    return drag, lift


def fly(row):
    launch = row["launch"]
    v = speed_mps(launch["launch_speed"])
    up = math.radians(launch["launch_elevation"])
    aim = math.radians(launch["launch_azimuth"])
    back, side = spins(launch)
    back *= math.pi / 30
    side *= math.pi / 30
    rho = density(row["altitude_m"], row["temperature_c"])
    velocity = [v * math.cos(up) * math.cos(aim), v * math.sin(up), v * math.cos(up) * math.sin(aim)]
    spin = np.array([-back * math.sin(aim), -side, back * math.cos(aim)])

    def rates(t, y):
        vel = y[3:]
        w = spin * math.exp(-SPIN_DECAY * t)
        speed = np.linalg.norm(vel)
        wn = np.linalg.norm(w)
        drag, lift = coefficients(abs(RADIUS * wn / speed))
        q = rho * 0.5 * speed * speed * AREA / MASS
        acc = -drag * q * vel / speed
        if wn > 1e-10:
            c = np.cross(w / wn, vel / speed)
            cn = np.linalg.norm(c)
            if cn > 1e-10:
                acc = acc + lift * q * c / cn
        acc[1] -= GRAVITY
        return np.concatenate([vel, acc])

    def ground(t, y):
        return y[1]

    ground.terminal = True
    ground.direction = -1

    def top(t, y):
        return y[4]

    top.direction = -1

    sol = solve_ivp(rates, (0, 60), [0, 0, 0] + velocity, method="DOP853", rtol=1e-11, atol=1e-11,
                    events=(ground, top))
    land = sol.y_events[0][0]
    apex = max((y[1] for y in sol.y_events[1]), default=0.0)
    return math.hypot(land[0], land[2]), apex, sol.t_events[0][0]


def main():
    out = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout
    rows = [json.loads(line) for line in out.splitlines() if line.strip()]
    if len(rows) != 4:
        print("expected 4 shots from the driver, got", len(rows))
        return 1
    failed = False
    for row in rows:
        theirs = fly(row)
        for what, ours, expected in zip(("carry", "apex", "flight time"),
                                        (row.get("carry"), row.get("apex"), row.get("flight_time")), theirs):
            if ours is None:
                print(f"{row['name']}: {what}: no value from the flight model")
                failed = True
                continue
            rel = abs(ours - expected) / abs(expected)
            mark = "ok" if rel <= TOLERANCE else "MISMATCH"
            failed |= rel > TOLERANCE
            print(f"{row['name']}: {what}: ours {ours:.4f}, SciPy {expected:.4f}, {rel:.2e} {mark}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
