#pragma once

#include <string>

// The link a simulator makes to its device (--link PATH), held for the
// simulator's life: a link that points at a pseudo-terminal still open
// (another running simulator's) is refused, never taken over; one left by
// a simulator that ended (its device gone) is replaced; a real file is
// never touched. At the end a simulator removes the link only while it
// still points at its own device, so that a link another made after it
// stays.
enum class LinkOutcome { Made, Held, NoLink, Failed };

// Makes `link` point at `device`. *why says, in one line, why not.
LinkOutcome MakeSimLink(const std::string& link, const std::string& device, std::string* why);

// Removes `link` if it points at `device`; true when it did.
bool RemoveOwnSimLink(const std::string& link, const std::string& device);
