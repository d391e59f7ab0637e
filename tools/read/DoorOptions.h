#pragma once

#include <chrono>
#include <optional>

#include "DoorOutput.h"

// kestrova-read's door: the lock it drives, how long a grant releases it,
// its inputs and the lockout against guessing.
struct DoorOptions {
  std::optional<DoorOutputSpec> lock;           // --door; none: no door
  std::chrono::milliseconds open{3000};         // --door-open
  std::optional<DoorOutputSpec> exitButton;     // --door-exit
  std::optional<DoorOutputSpec> contact;        // --door-contact
  std::chrono::seconds held{30};                // --door-held
  int lockoutDenials = 5;                       // --door-lockout N:WITHIN:FOR
  std::chrono::seconds lockoutWindow{60};
  std::chrono::seconds lockoutFor{60};
};
