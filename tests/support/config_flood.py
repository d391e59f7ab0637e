#!/usr/bin/env python3
"""Lines for `mosquitto_pub -l`: a client that floods a device's config
topic. Each second line is a device config of ID's form (as large as SIZE
bytes) naming touch_ components of w1 IDs no line named before, each other
one a text that is no JSON. COUNT lines, EVERY seconds apart.

Usage: config_flood.py ID SIZE COUNT EVERY
"""
import json
import sys
import time

device, size, count, every = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
serial = 1 << 40
for line in range(count):
    if line % 2:
        text = "junk %d, no JSON" % line
    else:
        components = {}
        text = ""
        while len(text) < size:
            serial += 1
            components["touch_01-%012x" % serial] = {"p": "device_automation", "type": "touched"}
            if len(components) % 100 == 0:
                text = json.dumps({"dev": {"ids": [device]}, "o": {"name": "forger"}, "cmps": components},
                                  separators=(",", ":"))
    sys.stdout.write(text + "\n")
    sys.stdout.flush()
    time.sleep(every)
