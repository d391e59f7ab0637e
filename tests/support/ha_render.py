#!/usr/bin/env python3
"""Renders Home Assistant discovery templates the way Home Assistant does:
Jinja2 in a sandbox, with `value` (the payload) and `value_json` (the payload
parsed as JSON), and Home Assistant's `to_json` filter.

Usage: ha_render.py EVENT_CONFIG TAG_CONFIG PAYLOADS STATUSES
  EVENT_CONFIG, TAG_CONFIG: the retained discovery configurations (JSON)
  PAYLOADS: one event record a line, as the broker carried them
  STATUSES: one status payload a line
Prints, for each payload, "event_type=<type> w1=<w1> name=<name> tag=<tag>",
then for each status "availability <status>=<rendered>".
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
        event = json.load(f)
    with open(sys.argv[2]) as f:
        tag = json.load(f)
    types = set(event["event_types"])
    with open(sys.argv[3]) as f:
        for payload in f.read().splitlines():
            result = json.loads(render(env, event["value_template"], payload))
            if result["event_type"] not in types:
                sys.exit("event_type %r is none of %r" % (result["event_type"], types))
            print("event_type=%s w1=%s name=%s tag=%s" % (result["event_type"], result["w1"], result["name"],
                                                         render(env, tag["value_template"], payload).strip()))
    availability = event["availability"][0]["value_template"]
    with open(sys.argv[4]) as f:
        for status in f.read().splitlines():
            print("availability %s=%s" % (status, render(env, availability, status)))


if __name__ == "__main__":
    main()
