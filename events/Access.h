#pragma once

// What the door decided for a touch, and why a touch was denied. Turned into
// text only at the edges that write it ("granted", "denied"; "unknown", ...).
enum class Access { Granted, Denied };

enum class AccessReason {
  None,       // granted
  Unknown,    // the key is not in the book
  Off,        // the book says "off" for it
  Hours,      // outside its hours
  NotYet,     // before its "from" date
  Expired,    // after its "until" date
  BadCrc,     // the reader's CRC does not match: no key to judge
  LockedOut,  // too many denied touches on this reader lately
};

struct AccessVerdict {
  Access access = Access::Denied;
  AccessReason reason = AccessReason::Unknown;
};
