#include "JournalLog.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kDbHeader = 100;
constexpr std::size_t kIdentityAt = 68;  // the application id in the database header
constexpr std::size_t kLogHeader = 32;
constexpr std::size_t kFrameHeader = 24;

std::uint32_t Big32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint32_t Little32(const unsigned char* p) {
  return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

// SQLite's log checksum: pairs of 32-bit words, in the byte order the log's
// magic number names, summed into (s0, s1).
void Checksum(const unsigned char* data, std::size_t size, bool bigEndian, std::uint32_t& s0, std::uint32_t& s1) {
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    s0 += (bigEndian ? Big32(data + i) : Little32(data + i)) + s1;
    s1 += (bigEndian ? Big32(data + i + 4) : Little32(data + i + 4)) + s0;
  }
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  return text;
}

}  // namespace

std::string ForeignLog(const std::string& file) {
  std::array<unsigned char, kDbHeader> db{};
  {
    std::ifstream main(file, std::ios::binary);
    if (!main.read(reinterpret_cast<char*>(db.data()), db.size())) return "";
  }
  if (std::string(reinterpret_cast<const char*>(db.data()), 16) != std::string("SQLite format 3\0", 16)) return "";
  const std::uint32_t identity = Big32(db.data() + kIdentityAt);
  if (identity == 0) return "";

  const std::string logFile = file + "-wal";
  // Only a regular file is read here: a FIFO or a device put in the log's
  // place would block the start; SQLite then refuses it in its own words.
  std::error_code kind;
  if (!std::filesystem::is_regular_file(logFile, kind)) return "";
  std::ifstream log(logFile, std::ios::binary);
  std::array<unsigned char, kLogHeader> header{};
  if (!log || !log.read(reinterpret_cast<char*>(header.data()), header.size())) return "";
  const std::uint32_t magic = Big32(header.data());
  if (magic != 0x377f0682 && magic != 0x377f0683) return "";
  const bool bigEndian = (magic & 1) != 0;
  const std::uint32_t pageSize = Big32(header.data() + 8);
  if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) return "";
  std::uint32_t s0 = 0;
  std::uint32_t s1 = 0;
  Checksum(header.data(), 24, bigEndian, s0, s1);
  if (s0 != Big32(header.data() + 24) || s1 != Big32(header.data() + 28)) return "";  // SQLite starts it anew

  // The frames SQLite would apply: salts of this log, checksums that chain,
  // up to the last commit. Their last image of page 1 is the header that
  // would stand.
  std::vector<unsigned char> frame(kFrameHeader + pageSize);
  bool pending = false;
  std::uint32_t pendingIdentity = 0;
  bool committed = false;
  std::uint32_t committedIdentity = 0;
  while (log.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(frame.size()))) {
    if (Big32(frame.data() + 8) != Big32(header.data() + 16) || Big32(frame.data() + 12) != Big32(header.data() + 20)) {
      break;
    }
    Checksum(frame.data(), 8, bigEndian, s0, s1);
    Checksum(frame.data() + kFrameHeader, pageSize, bigEndian, s0, s1);
    if (s0 != Big32(frame.data() + 16) || s1 != Big32(frame.data() + 20)) break;
    if (Big32(frame.data()) == 1) {
      pending = true;
      pendingIdentity = Big32(frame.data() + kFrameHeader + kIdentityAt);
    }
    if (Big32(frame.data() + 4) != 0 && pending) {  // a commit
      committed = true;
      committedIdentity = pendingIdentity;
      pending = false;
    }
  }
  if (!committed || committedIdentity == identity) return "";
  return logFile + " is another journal's write-ahead log (its identity " + Hex(committedIdentity) + ", this one's " +
         Hex(identity) + "): SQLite would apply it; move it away (mv " + logFile + " " + logFile +
         ".foreign) and start again";
}

std::int32_t NewJournalIdentity() {
  std::random_device random;
  std::uint32_t value = 0;
  while (value == 0) value = random();
  return static_cast<std::int32_t>(value);
}
