#!/usr/bin/env python3
"""Renders a reader's Home Assistant device config the way Home Assistant
does: Jinja2 in a sandbox, with `value` (the payload) and `value_json` (the
payload parsed as JSON), and Home Assistant's `to_json` filter.

Usage: ha_render.py DEVICE_CONFIG PAYLOADS STATUSES
  DEVICE_CONFIG: the retained device discovery config (JSON)
  PAYLOADS: one event record a line, as the broker carried them
  STATUSES: one status payload a line
Prints, for each payload, "event_type=<type> w1=<w1> name=<name> tag=<tag>
triggers=<subtypes of the device triggers that fire, or ->", then for each
status "availability <status>=<rendered>".
"""
import json
import sys

from jinja2.sandbox import ImmutableSandboxedEnvironment


def render(env, template, payload):
    try:
        parsed = json.loads(payload)
    except ValueError:
        parsed = None
    return env.from_string(template).render(value=payload, value_json=parsed)


def main():
    env = ImmutableSandboxedEnvironment()
    env.filters["to_json"] = json.dumps
    with open(sys.argv[1]) as f:
        components = json.load(f)["cmps"]
    event = components["key"]
    tag = components["tag"]
    # A device trigger fires when its template renders to its payload.
    triggers = [c for c in components.values() if c["p"] == "device_automation" and "topic" in c]
    types = set(event["event_types"])
    with open(sys.argv[2]) as f:
        for payload in f.read().splitlines():
            result = json.loads(render(env, event["value_template"], payload))
            if result["event_type"] not in types:
                sys.exit("event_type %r is none of %r" % (result["event_type"], types))
            fired = sorted(t["subtype"] for t in triggers if render(env, t["value_template"], payload) == t["payload"])
            print("event_type=%s w1=%s name=%s tag=%s triggers=%s" % (
                result["event_type"], result["w1"], result["name"],
                render(env, tag["value_template"], payload).strip(), ",".join(fired) or "-"))
    availability = event["availability"][0]["value_template"]
    with open(sys.argv[3]) as f:
        for status in f.read().splitlines():
            print("availability %s=%s" % (status, render(env, availability, status)))


if __name__ == "__main__":
    main()
