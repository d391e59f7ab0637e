#!/usr/bin/env python3
"""Checks a sequence of one device's discovery configs, as a subscriber got
them in order, against what Home Assistant's MQTT device discovery of each
generation makes of them. One config a line: its JSON, or the time it came
(seconds, as `mosquitto_sub -F '%U %p'` prints it) and its JSON.

What is modelled, from Home Assistant's MQTT discovery code:

- A component is known by its id in "cmps". Each one a config names is
  handled in the order of the config. One whose previous update is still
  being set up (it changed in a config that came less than BUSY seconds
  before) is queued and handled when that is done. 2024.11 up to 2026.8
  then return from the loop: the components after it in that config are
  dropped, never handled. 2026.9 and later go on with the next one.
- Up to 2026.8 a component stays until a config names it by its platform
  alone ({"p": ...}): leaving it out keeps it. From 2026.9 the components
  are those the config holds; one named by its platform alone is ignored
  (deprecated, logged), so it must not be said again and again.
- A device trigger (and an automation made from it) is known by the
  device, its type and its subtype. A trigger whose type and subtype
  another trigger of the device holds is refused ("existing duplicate"),
  in every generation, and keeps what it had.

So: every generation must end with the last config's components as they
stand there; no trigger is refused; no trigger's type and subtype change
while it exists (an automation made on it would wait for a trigger that
never fires after Home Assistant restarts); each withdrawal goes once
(never in two configs in a row), and the last config withdraws nothing.

BUSY stands for the time a changed component takes to be set up again on
Home Assistant's event loop (its subscriptions included, which its MQTT
client sends after a cool-down of 0.1 s); on a busy instance that is
hundreds of milliseconds, so half a second is taken.

Usage: ha_sequence.py CONFIGS_FILE   (exit 1 with the faults said)
"""
import json
import sys

BUSY = 0.5
OLDER = "2024.11 to 2026.8"
NEWER = "2026.9 and later"


def parse(line):
    line = line.strip()
    if line.startswith("{"):
        return None, json.loads(line)
    stamp, _, text = line.partition(" ")
    return float(stamp), json.loads(text)


def withdrawn(component):
    return len(component) == 1


def trigger_pair(component):
    if component.get("p") != "device_automation" or withdrawn(component):
        return None
    return (component.get("type"), component.get("subtype"))


class Generation:
    def __init__(self, name, drops_rest, omission_removes):
        self.name = name
        self.drops_rest = drops_rest
        self.omission_removes = omission_removes
        self.state = {}  # component id -> its config as handled
        self.busy_until = {}  # component id -> when its update is done
        self.queued = []  # (when, cid, component)
        self.faults = []
        self.dropped = []  # what older generations left unhandled (a fault where it is lost)
        self.last = 0.0

    def apply(self, cid, component):
        if withdrawn(component):
            if not self.omission_removes:
                self.state.pop(cid, None)
            return
        pair = trigger_pair(component)
        if pair is not None:
            for other, held in self.state.items():
                if other != cid and trigger_pair(held) == pair:
                    self.faults.append("%s: trigger %s refused: %r is %s's (existing duplicate)"
                                       % (self.name, cid, pair, other))
                    return
        self.state[cid] = component

    def settle(self, until):
        while self.queued and self.queued[0][0] <= until:
            _, cid, component = self.queued.pop(0)
            self.apply(cid, component)

    def receive(self, when, config):
        self.settle(when)
        cmps = config["cmps"]
        for cid, component in cmps.items():
            if when < self.busy_until.get(cid, float("-inf")):
                self.queued.append((self.busy_until[cid], cid, component))
                self.queued.sort(key=lambda q: q[0])
                if self.drops_rest:
                    rest = list(cmps)[list(cmps).index(cid) + 1:]
                    if rest:
                        self.dropped.append("a config %.3f s after the one before had %d components after %s dropped"
                                            % (when - self.last, len(rest), cid))
                    break
                continue
            if self.state.get(cid) != component:
                self.busy_until[cid] = when + BUSY
            self.apply(cid, component)
        if self.omission_removes:
            for cid in [c for c in self.state if c not in cmps]:
                del self.state[cid]
        self.last = when


def check(lines):
    configs = [parse(line) for line in lines if line.strip()]
    faults = []
    if not configs:
        return ["no config at all"]
    # Without times, configs came far apart.
    timed = [(t if t is not None else n * 10.0, c) for n, (t, c) in enumerate(configs)]
    generations = [Generation(OLDER, True, False), Generation(NEWER, False, True)]
    for when, config in timed:
        for generation in generations:
            generation.receive(when, config)
    for generation in generations:
        generation.settle(float("inf"))
        faults += generation.faults
    last = timed[-1][1]["cmps"]
    final = {cid: c for cid, c in last.items() if not withdrawn(c)}
    if any(withdrawn(c) for c in last.values()):
        faults.append("the last config, which stands, still withdraws")
    for generation in generations:
        if generation.state != final:
            kept = sorted(set(generation.state) - set(final))
            lost = sorted(set(final) - set(generation.state))
            differ = sorted(c for c in set(final) & set(generation.state) if final[c] != generation.state[c])
            faults.append("%s ends apart from the last config: kept %s, lacks %s, differs in %s%s"
                          % (generation.name, kept, lost, differ,
                             "".join("; " + d for d in generation.dropped)))
    withdrawn_before = set()
    identity = {}
    for n, (_, config) in enumerate(timed):
        gone = {cid for cid, c in config["cmps"].items() if withdrawn(c)}
        again = gone & withdrawn_before
        if again:
            faults.append("config %d withdraws again what the one before withdrew: %s" % (n, sorted(again)))
        withdrawn_before = gone
        for cid, component in config["cmps"].items():
            pair = trigger_pair(component)
            if pair is None:
                continue
            if cid in identity and identity[cid] != pair:
                faults.append("config %d: trigger %s was %r and is %r: an automation made on it stops firing"
                              % (n, cid, identity[cid], pair))
            identity[cid] = pair
        for cid in gone:
            identity.pop(cid, None)
    return faults


def main():
    with open(sys.argv[1]) as f:
        faults = check(f.readlines())
    for fault in faults:
        print("ha_sequence: " + fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
