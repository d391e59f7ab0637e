#!/usr/bin/env python3
"""A USB serial relay module of the LCUS/CH340 kind, simulated on a
pseudo-terminal: PATH is made a link to its device, and every frame it
takes (A0 CH 01|00 SUM) is logged to LOG as one line

    NANOSECONDS on|off CHANNEL

with the time (CLOCK_MONOTONIC, as Python's time.monotonic_ns) of the
frame's first byte. A frame with a wrong sum is logged as "bad HEX". It
prints "ready" once the link stands, and runs until killed.

Usage: fake_relay.py PATH LOG
"""
import os
import select
import sys
import time
import tty


def main():
    link, log_path = sys.argv[1], sys.argv[2]
    master, slave = os.openpty()
    # The module's own end stays open too, so that the line never hangs up
    # between two programs that open it.
    tty.setraw(slave)
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(os.ttyname(slave), link)
    print("ready", flush=True)
    frame, first = b"", 0
    with open(log_path, "a", buffering=1) as log:
        while True:
            select.select([master], [], [])
            now = time.monotonic_ns()
            try:
                data = os.read(master, 256)
            except OSError:
                continue
            for byte in data:
                if not frame:
                    if byte != 0xA0:
                        log.write("bad %02X\n" % byte)
                        continue
                    first = now
                frame += bytes([byte])
                if len(frame) < 4:
                    continue
                if (frame[0] + frame[1] + frame[2]) & 0xFF != frame[3] or frame[2] > 1:
                    log.write("bad %s\n" % frame.hex().upper())
                else:
                    log.write("%d %s %d\n" % (first, "on" if frame[2] else "off", frame[1]))
                frame = b""


if __name__ == "__main__":
    main()
