#!/usr/bin/env python3
"""Checks a sequence of one device's discovery configs, as a subscriber got
them in order (one JSON a line), against what both generations of Home
Assistant's MQTT discovery do with components that go:

- up to 2026.8 a component stays until a config names it by its platform
  alone ({"p": ...}): leaving it out keeps it;
- from 2026.9 on the components are those the last config holds; one named
  by its platform alone is ignored (deprecated, logged), so it must not be
  said again and again.

So both must end with the last config's components, each withdrawal goes
once (never in two configs in a row), and the last config withdraws nothing.

Usage: ha_sequence.py CONFIGS_FILE   (exit 1 with the faults said)
"""
import json
import sys


def main():
    with open(sys.argv[1]) as f:
        configs = [json.loads(line) for line in f if line.strip()]
    faults = []
    if not configs:
        faults.append("no config at all")
    older = set()  # what 2024.11 to 2026.8 holds
    newer = set()  # what 2026.9 and later hold
    withdrawn_before = set()
    for n, config in enumerate(configs):
        full = {cid for cid, c in config["cmps"].items() if len(c) > 1}
        gone = {cid for cid, c in config["cmps"].items() if len(c) == 1}
        older = (older | full) - gone
        newer = full
        again = gone & withdrawn_before
        if again:
            faults.append("config %d withdraws again what the one before withdrew: %s" % (n, sorted(again)))
        withdrawn_before = gone
    if configs:
        last = configs[-1]["cmps"]
        final = {cid for cid, c in last.items() if len(c) > 1}
        if any(len(c) == 1 for c in last.values()):
            faults.append("the last config, which stands, still withdraws")
        if older != final:
            faults.append("up to 2026.8 keeps components the reader left: %s" % sorted(older - final))
        if newer != final:
            faults.append("2026.9 and later hold %s" % sorted(newer))
    for fault in faults:
        print("ha_sequence: " + fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
