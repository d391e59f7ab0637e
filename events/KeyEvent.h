#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "Access.h"
#include "ReaderReply.h"

// What happened to the key: it touched the reader (or a bus listed it), or
// a bus that lists its devices no longer lists it. The rest are the door's
// own (no key): its exit button was pressed, its contact opened or closed,
// it stood open too long, or it opened with no grant or exit.
enum class EventKind { Touch, Removal, Exit, DoorOpen, DoorClosed, HeldOpen, ForcedOpen };

// One thing that happened to a key on a reader: it touched (or, on a bus
// that lists its devices, was taken away), with the time, where, and the
// key's ID as the reader gave it. Every source makes these; everything after
// them (formats, key book, hold window, hook, MQTT) works on them alone.
struct KeyEvent {
  using Clock = std::chrono::system_clock;

  Clock::time_point time;
  EventKind kind = EventKind::Touch;
  std::string port;                  // "COM1", "COM2", "owserver", "w1"
  std::string device;                // the device path, "HOST:PORT" or a folder
  std::optional<int> number;         // the reader's "№" value, where there is one
  std::uint8_t family = 0;
  std::array<std::uint8_t, 6> serial{};  // most significant byte first
  std::uint8_t crc = 0;
  bool crcOk = false;                // crc is the key's own CRC
  std::optional<std::string> name;   // from the key book
  std::optional<std::string> line;   // the window's line, for a reader reply
  std::string id;                    // the same wherever it goes (EventIds)
  std::int64_t keptAs = 0;           // its place in the journal; 0 when not kept
  std::optional<AccessVerdict> access;  // what the door decided; none without a door

  // What makes two events the same key: family, serial and CRC.
  std::string keyId() const;
};

// A touch from a reader's reply, as the window would show it.
KeyEvent TouchFromReply(const ReaderReply& reply, KeyEvent::Clock::time_point time,
                        std::string port, std::string device);

// A key named as Linux's w1 subsystem names it ("01-00000b8b90ab", any
// case): its family and serial, with the CRC worked out from them.
std::optional<KeyEvent> KeyFromW1Name(std::string_view w1Name);

// A device as owserver names it ("01.000001FE0000", any case): the family,
// a dot, and the six serial bytes in the order they go over the wire, least
// significant first. The CRC is worked out; owserver can tell the one the
// device holds.
std::optional<KeyEvent> KeyFromOwfsName(std::string_view owfsName);

// The fields as the records show them.
std::string HexByte(std::uint8_t value);                  // "0A"
std::string SerialHex(const KeyEvent& event);             // "0000016B8E22"
std::string W1Name(const KeyEvent& event);                // "01-0000016b8e22"
std::optional<std::string> TypeName(std::uint8_t family); // "DS1990", or none
// Local time, ISO 8601 with milliseconds and the UTC offset:
// "2026-12-15T07:20:31.123+02:00".
std::string IsoLocalTime(KeyEvent::Clock::time_point time);
