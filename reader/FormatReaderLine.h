#pragma once

#include <string>

#include "ReaderReply.h"

// Turns one reply into the line the list shows, for example
// "  8   DS1990    111213141516    10", or "unknown device" when the family
// code is not in the FamilyTable. The CRC is shown, never checked.
std::string FormatReaderLine(const ReaderReply& reply);
