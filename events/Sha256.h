#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// SHA-256 (FIPS 180-4) and HMAC-SHA256 (RFC 2104) of bytes in memory: what
// a signed key list needs, in plain C++ on every system, so that no crypto
// library has to be there for the Windows build as well.
using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::string_view data);
Sha256Digest HmacSha256(std::string_view key, std::string_view message);
// Lowercase hex, 64 digits.
std::string DigestHex(const Sha256Digest& digest);
// Whether `hex` (any case) spells `digest`, in time that does not depend on
// where they differ.
bool SameDigest(const Sha256Digest& digest, std::string_view hex);
