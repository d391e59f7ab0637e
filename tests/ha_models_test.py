#!/usr/bin/env python3
"""The checkers that stand for Home Assistant (support/ha_schema.py,
support/ha_sequence.py) on tables of configs: what Home Assistant refuses
or loses must fail them, what it takes must pass. The failing sequences are
those the reader sent before triggers were known by the key's w1 ID and
configs were spaced."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import ha_schema  # noqa: E402
import ha_sequence  # noqa: E402

A, B, C = "01-00000000000a", "01-00000000000b", "01-00000000000c"


def config(triggers, withdrawn=(), **top):
    """A device config: triggers is [(w1, subtype)]."""
    cmps = {"key": {"p": "event", "name": "Key", "unique_id": "k_key", "state_topic": "t/event",
                    "event_types": ["known"]},
            "tag": {"p": "tag", "topic": "t/event"}}
    for w1, subtype in triggers:
        cmps["touch_" + w1] = {"p": "device_automation", "automation_type": "trigger", "topic": "t/event",
                               "type": "touched", "subtype": subtype, "payload": w1}
    for w1 in withdrawn:
        cmps["touch_" + w1] = {"p": "device_automation"}
    result = {"dev": {"ids": ["k"], "name": "K"}, "o": {"name": "kestrova-read"}, "cmps": cmps}
    result.update(top)
    return result


def lines(*timed):
    import json
    return ["%.3f %s" % (when, json.dumps(c)) for when, c in timed]


class Sequence(unittest.TestCase):
    CASES = [
        # what, sequence, a fault that must be said (None: passes)
        ("a rename changed the subtype",
         lines((0, config([(A, "Bob")])), (2, config([(A, "Robert")]))), "stops firing"),
        ("a swap of two names in one edit",
         lines((0, config([(A, "Bob"), (B, "Carol")])), (2, config([(A, "Carol"), (B, "Bob")]))),
         "existing duplicate"),
        ("a chain of renames in one edit",
         lines((0, config([(A, "Bob"), (C, "Carol")])), (2, config([(A, "Carol"), (C, "Caroline")]))),
         "existing duplicate"),
        ("two edits 26 ms apart",
         lines((0, config([(A, A)])), (5, config([(A, A), (B, B)])), (5.026, config([(A, A), (B, B), (C, C)]))),
         "dropped"),
        ("a withdrawal right behind the config of a connection",
         lines((0, config([(A, A), (B, B)])), (0.01, config([(A, A)], withdrawn=[B])), (1.01, config([(A, A)]))),
         "dropped"),
        ("renames, a swap and a chain with the w1 ID as subtype, spaced",
         lines((0, config([(A, A), (B, B), (C, C)])), (1.0, config([(A, A), (B, B), (C, C)])),
               (2.0, config([(A, A), (C, C)], withdrawn=[B])), (3.0, config([(A, A), (C, C)]))), None),
        ("a burst of online: the same config again and again",
         lines(*[(i * 0.001, config([(A, A)])) for i in range(50)]), None),
        ("a withdrawal said twice in a row",
         lines((0, config([(A, A), (B, B)])), (2, config([(A, A)], withdrawn=[B])),
               (4, config([(A, A)], withdrawn=[B])), (6, config([(A, A)]))), "withdraws again"),
        ("a config left out of the book, platform-alone form never said",
         lines((0, config([(A, A), (B, B)])), (2, config([(A, A)]))), "kept ['touch_" + B + "']"),
    ]

    def test_table(self):
        for what, sequence, fault in self.CASES:
            with self.subTest(what):
                faults = ha_sequence.check(sequence)
                if fault is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertTrue(any(fault in f for f in faults), faults)


class Schema(unittest.TestCase):
    def test_table(self):
        event_without_id = config([(A, A)])
        del event_without_id["cmps"]["key"]["unique_id"]
        cases = [
            ("the reader's form", config([(A, A)]), None),
            ("an event entity without unique_id", event_without_id, "unique_id"),
            ("a topic base at the top", config([(A, A)], **{"~": "t"}), "unknown key '~'"),
            ("connections and no name", dict(config([]), dev={"cns": [["mac", "02:00:00:00:00:01"]]}), None),
            ("model_id", dict(config([]), dev={"ids": ["k"], "mdl_id": "R1"}), None),
            ("a homeassistant:// URL", dict(config([]), o={"name": "x", "url": "homeassistant://config/mqtt"}),
             None),
            ("a URL with no scheme", dict(config([]), o={"name": "x", "url": "example.org"}), "no web address"),
            ("no identifier at all", dict(config([]), dev={"name": "K"}), "neither identifiers"),
            ("two triggers of one subtype", config([(A, "Bob"), (B, "Bob")]), "already"),
        ]
        for what, one, fault in cases:
            with self.subTest(what):
                faults = ha_schema.check(one)
                if fault is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertTrue(any(fault in f for f in faults), faults)


if __name__ == "__main__":
    unittest.main()
