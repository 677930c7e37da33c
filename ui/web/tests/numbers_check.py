"""The browser build's number texts, run in node: every text must read back
as the very value it was written from and hold no more digits than the
shortest such text (Python's repr gives the shortest digits), and the build's
own reader must have read every text back exactly. (The texts themselves
are checked against the native std::to_chars by skelder's numconv test.)

Usage: numbers_check.py NODE NUMBERS_JS"""

import re
import struct
import subprocess
import sys


def digits(text):
    mantissa = re.split("[eE]", text.lstrip("-"))[0].replace(".", "").lstrip("0").rstrip("0")
    return len(mantissa) or 1


def main():
    node, script = sys.argv[1], sys.argv[2]
    run = subprocess.run([node, script], capture_output=True, text=True, timeout=300)
    if run.returncode != 0:
        print(run.stdout[-2000:], run.stderr[-2000:])
        return 1
    lines = run.stdout.splitlines()
    bad = []
    for line in lines[:-1]:
        bits, text = line.split(" ", 1)
        value = struct.unpack(">d", bytes.fromhex(bits))[0]
        if struct.pack(">d", float(text)) != struct.pack(">d", value):
            bad.append("%s: %s does not read back" % (bits, text))
        elif "." not in text and "e" not in text and text.lstrip("-") != "0":
            # A whole number is written with all its digits, when that is no
            # longer than the shortest scientific text.
            shortest = "%.*e" % (digits(repr(value)) - 1, value)
            if len(text) > len(shortest):
                bad.append("%s: %s is longer than %s" % (bits, text, shortest))
        elif digits(text) > digits(repr(value)):
            bad.append("%s: %s is longer than %s" % (bits, text, repr(value)))
    if lines[-1] != "readback-failures 0":
        bad.append(lines[-1])
    if len(lines) < 20000:
        bad.append("only %d lines" % len(lines))
    if bad:
        print("\n".join(bad[:40]))
        return 1
    print("%d number texts checked" % (len(lines) - 1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
