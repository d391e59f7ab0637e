#pragma once

#include <cstdint>
#include <optional>
#include <string>

// --since: a local date or time ("2026-12-01", "2026-12-01T08:00",
// "2026-12-01 08:00:30"; a day the month has, a time the local clocks
// showed) or a time back from now in whole days, hours or minutes ("7d",
// "12h", "30m"), as ms since 1970 UTC. Nothing for anything else.
std::optional<std::int64_t> ParseSince(const std::string& text, std::int64_t nowMs);
