#!/usr/bin/env python3
"""Checks a device discovery config against Home Assistant's schemas for
MQTT device-based discovery (2024.11 and later, as 2026.8 and 2026.9 still
have them) and for each component's platform (event, tag, sensor, binary
sensor, device trigger), followed line by line from its MQTT integration:

- the device (MQTT_ENTITY_DEVICE_INFO_SCHEMA): every key optional, the
  abbreviations expanded, but at least one of identifiers and connections
  (validate_device_has_at_least_one_identifier); a name is not needed;
  configuration_url takes http, https and homeassistant:// addresses
  (cv.configuration_url); model_id (mdl_id) since 2024.8;
- the origin (MQTT_ORIGIN_INFO_SCHEMA): a name, sw_version, support_url
  (a configuration_url too);
- the device config's top level: dev, o, cmps, and the options shared by
  every component (qos, state_topic, command_topic, availability...); a
  topic base "~" belongs in the component that uses it, at the top it is
  refused (the payload fails the device discovery schema);
- each entity component (every platform but tag and device_automation)
  needs a unique_id in a device config: without one it is refused;
- a device trigger needs automation_type "trigger", topic, type, subtype.

Every key is one the platform takes, every required key is there, and the
values are of the kinds it takes. Components that only name their
platform withdraw themselves and are checked as such.

Usage: ha_schema.py DEVICE_CONFIG...   (exit 1 with the faults said)
"""
import json
import re
import sys

ID = re.compile(r"^[a-zA-Z0-9_-]+$")
# cv.configuration_url: http(s) with a host, or homeassistant://PATH.
URL = re.compile(r"^(https?://[^/?#@:\s]+(:[0-9]+)?([/?#]\S*)?|homeassistant://\S+)$", re.IGNORECASE)
AVAILABILITY = {"availability", "availability_mode", "availability_template", "availability_topic",
                "payload_available", "payload_not_available"}
ENTITY = {"name", "unique_id", "object_id", "default_entity_id", "icon", "entity_category", "enabled_by_default",
          "json_attributes_topic", "json_attributes_template", "qos", "encoding", "entity_picture", "p", "~"} | AVAILABILITY
PLATFORMS = {
    "event": (ENTITY | {"state_topic", "event_types", "value_template", "device_class"},
              {"state_topic", "event_types"}),
    "tag": ({"p", "topic", "value_template", "qos", "~"}, {"topic"}),
    "sensor": (ENTITY | {"state_topic", "value_template", "device_class", "options", "state_class",
                         "unit_of_measurement", "expire_after", "force_update", "suggested_display_precision",
                         "last_reset_value_template"}, {"state_topic"}),
    "binary_sensor": (ENTITY | {"state_topic", "value_template", "device_class", "payload_on", "payload_off",
                                "expire_after", "force_update", "off_delay"}, {"state_topic"}),
    "device_automation": ({"p", "automation_type", "topic", "type", "subtype", "payload", "value_template", "qos",
                           "~"},
                          {"automation_type", "topic", "type", "subtype"}),
}
# Platforms whose components are no entities: no unique_id needed.
NO_ENTITY = {"tag", "device_automation"}
DEVICE = {"ids", "identifiers", "name", "mf", "manufacturer", "mdl", "model", "mdl_id", "model_id", "sw",
          "sw_version", "hw", "hw_version", "sn", "serial_number", "sa", "suggested_area", "cu",
          "configuration_url", "cns", "connections", "via_device"}
ORIGIN = {"name", "sw", "sw_version", "url", "support_url"}
TOP = {"dev", "device", "o", "origin", "cmps", "components", "qos", "state_topic", "command_topic", "encoding",
       "availability", "availability_topic", "availability_template", "availability_mode", "payload_available",
       "payload_not_available"}
ENTITY_CATEGORIES = {"config", "diagnostic"}


def check(config):
    faults = []
    for key in config:
        if key not in TOP:
            faults.append("device config: unknown key %r" % key)
    device = config.get("dev", config.get("device", {}))
    for key in device:
        if key not in DEVICE:
            faults.append("dev: unknown key %r" % key)
    if not (device.get("ids") or device.get("identifiers") or device.get("cns") or device.get("connections")):
        faults.append("dev: neither identifiers nor connections")
    for key in ("cu", "configuration_url"):
        if key in device and not URL.match(str(device[key])):
            faults.append("dev: %s %r is no configuration URL" % (key, device[key]))
    origin = config.get("o", config.get("origin"))
    if not origin or not origin.get("name"):
        faults.append("o: an origin with a name is required")
    for key in origin or {}:
        if key not in ORIGIN:
            faults.append("o: unknown key %r" % key)
    # The origin's URL goes through configuration_url, else the whole
    # device is dropped.
    for key in ("url", "support_url"):
        url = (origin or {}).get(key)
        if url is not None and not URL.match(url):
            faults.append("o: %s %r is no web address" % (key, url))
    # Device triggers are told apart by type and subtype: a second one with
    # the same pair is refused (an ERROR) and never fires.
    triggers = {}
    for cid, component in config.get("cmps", {}).items():
        if component.get("p") == "device_automation" and "type" in component:
            pair = (component["type"], component.get("subtype"))
            if pair in triggers:
                faults.append("%s: type and subtype %r are %s's already" % (cid, pair, triggers[pair]))
            triggers.setdefault(pair, cid)
    for cid, component in config.get("cmps", {}).items():
        if not ID.match(cid):
            faults.append("%s: a component id takes [a-zA-Z0-9_-]" % cid)
        platform = component.get("p")
        if platform not in PLATFORMS:
            faults.append("%s: no platform Home Assistant knows: %r" % (cid, platform))
            continue
        if set(component) == {"p"}:
            continue  # withdrawn
        allowed, required = PLATFORMS[platform]
        for key in component:
            if key not in allowed:
                faults.append("%s (%s): unknown key %r" % (cid, platform, key))
        for key in required - set(component):
            faults.append("%s (%s): lacks %r" % (cid, platform, key))
        if platform not in NO_ENTITY and not component.get("unique_id"):
            faults.append("%s (%s): an entity of a device config needs a unique_id" % (cid, platform))
        if component.get("qos") not in (None, 0, 1, 2):
            faults.append("%s: qos %r" % (cid, component.get("qos")))
        if "unique_id" in component and not isinstance(component["unique_id"], str):
            faults.append("%s: unique_id is no string" % cid)
        if component.get("entity_category") not in (None, *ENTITY_CATEGORIES):
            faults.append("%s: entity_category %r" % (cid, component["entity_category"]))
        if platform == "device_automation" and component.get("automation_type") != "trigger":
            faults.append("%s: automation_type must be trigger" % cid)
        if platform == "sensor" and component.get("device_class") == "enum" and not component.get("options"):
            faults.append("%s: an enum sensor needs its options" % cid)
        for avail in component.get("availability", []):
            if "topic" not in avail:
                faults.append("%s: availability without a topic" % cid)
    return faults


def main():
    faults = []
    for name in sys.argv[1:]:
        with open(name) as f:
            faults += ["%s: %s" % (name, fault) for fault in check(json.load(f))]
    for fault in faults:
        print(fault, file=sys.stderr)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
