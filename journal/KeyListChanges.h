#pragma once

#include <chrono>
#include <string>

#include "KeyListFollower.h"

// The journal's record of the key lists put in force, a row each in its
// table key_lists: when, from which topic, from which copy to which
// (KeyListHash), its keys, and those added and taken away. Rare, so each
// goes on a connection of its own, as the trimmer's do, and waits for a
// journal the keeper holds busy as the keeper's own connections do.
// False with *error set (SQLite's words) when it could not be written.
bool RecordKeyListChange(const std::string& journalFile, const std::string& topic,
                         const KeyListFollower::Change& change, std::chrono::system_clock::time_point at,
                         std::string* error);
