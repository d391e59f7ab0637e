#pragma once

#include "KeyBook.h"
#include "ReadOptions.h"

// --door-check W1 [--at TIME]: what the door would do for the key, and why,
// by the book's rules at that local time (default now). 0 when it would be
// granted, 1 when denied.
int DoorCheck(const ReadOptions& options, const KeyBook* book);
