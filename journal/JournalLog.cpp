#include "JournalLog.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <random>

#include "NamedFile.h"
#include "Sqlite.h"

namespace {

// The journal's mark: rows of its meta table, the mark itself beside a
// count that every write of an event or a clock shift bumps, so that each
// transaction writes the meta page, and with it the mark (JournalLog.h). A
// write of meta itself writes that page anyway. Recursive triggers are off
// (SQLite's default): the bump fires nothing more.
constexpr char kMarkSchema[] = R"sql(
CREATE TRIGGER IF NOT EXISTS mark_events_in AFTER INSERT ON events BEGIN UPDATE meta SET value = value + 1 WHERE key = 'writes'; END;
CREATE TRIGGER IF NOT EXISTS mark_events_set AFTER UPDATE ON events BEGIN UPDATE meta SET value = value + 1 WHERE key = 'writes'; END;
CREATE TRIGGER IF NOT EXISTS mark_events_out AFTER DELETE ON events BEGIN UPDATE meta SET value = value + 1 WHERE key = 'writes'; END;
CREATE TRIGGER IF NOT EXISTS mark_shifts_in AFTER INSERT ON clock_shifts BEGIN UPDATE meta SET value = value + 1 WHERE key = 'writes'; END;
CREATE TRIGGER IF NOT EXISTS mark_shifts_set AFTER UPDATE ON clock_shifts BEGIN UPDATE meta SET value = value + 1 WHERE key = 'writes'; END;
CREATE TRIGGER IF NOT EXISTS mark_shifts_out AFTER DELETE ON clock_shifts BEGIN UPDATE meta SET value = value + 1 WHERE key = 'writes'; END;
)sql";

constexpr std::size_t kDbHeader = 100;
constexpr std::size_t kIdentityAt = 68;  // the application id in the database header
constexpr std::size_t kLogHeader = 32;
constexpr std::size_t kFrameHeader = 24;
// SQLite checkpoints the journal's log at 1,000 pages at most (64 MiB at its
// largest page size); only a checkpoint that could not finish lets it grow
// past that. A log larger than this is not read, and not told apart.
constexpr std::size_t kLogCap = std::size_t{1} << 30;
constexpr std::size_t kMarksAt = 60;  // the user version: kJournalMarks once every transaction is marked
constexpr unsigned char kMark[] = "kestrova-journal-";
constexpr std::size_t kMarkPrefix = sizeof kMark - 1;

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

// The frames SQLite would apply, taken as the log is read: salts of this
// log, checksums that chain, up to the last commit. Each committed
// transaction is told by what it wrote: its image of page 1 (the header,
// with the identity) and any page that carries a journal's mark.
class LogReading {
 public:
  LogReading(std::uint32_t identity, std::string mark) : identity_(identity), mark_(std::move(mark)) {}

  // What the committed transactions read so far came to.
  bool foreign = false;            // one names another journal
  std::uint32_t foreignIdentity = 0;
  bool unmarked = false;           // one carries neither header nor mark
  bool committed = false;

  // The next bytes of the log; false once the rest does not count.
  bool take(const char* data, std::size_t size) {
    bytes_.append(data, size);
    std::size_t used = 0;
    if (pageSize_ == 0) {
      if (bytes_.size() < kLogHeader) return true;
      if (!header()) return false;
      used = kLogHeader;
    }
    const std::size_t frameSize = kFrameHeader + pageSize_;
    for (; bytes_.size() - used >= frameSize; used += frameSize) {
      if (!frame(reinterpret_cast<const unsigned char*>(bytes_.data()) + used)) return false;
    }
    bytes_.erase(0, used);
    return true;
  }

 private:
  bool header() {
    std::copy_n(bytes_.begin(), kLogHeader, header_.begin());
    const std::uint32_t magic = Big32(header_.data());
    if (magic != 0x377f0682 && magic != 0x377f0683) return false;
    bigEndian_ = (magic & 1) != 0;
    const std::uint32_t pageSize = Big32(header_.data() + 8);
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) return false;
    Checksum(header_.data(), 24, bigEndian_, s0_, s1_);
    // A header that does not add up: SQLite starts the log anew.
    if (s0_ != Big32(header_.data() + 24) || s1_ != Big32(header_.data() + 28)) return false;
    pageSize_ = pageSize;
    return true;
  }

  bool frame(const unsigned char* frame) {
    if (Big32(frame + 8) != Big32(header_.data() + 16) || Big32(frame + 12) != Big32(header_.data() + 20)) {
      return false;
    }
    Checksum(frame, 8, bigEndian_, s0_, s1_);
    Checksum(frame + kFrameHeader, pageSize_, bigEndian_, s0_, s1_);
    if (s0_ != Big32(frame + 16) || s1_ != Big32(frame + 20)) return false;
    const unsigned char* page = frame + kFrameHeader;
    if (Big32(frame) == 1) {
      told_ = true;
      const std::uint32_t identity = Big32(page + kIdentityAt);
      if (identity != identity_) pendingForeign_ = identity;
      marking_ = identity == identity_ && Big32(page + kMarksAt) == kJournalMarks;
    }
    // A mark is the journal's own when it is this journal's; a page with
    // another journal's mark and not this one's is the other's.
    const unsigned char* end = page + pageSize_;
    for (const unsigned char* at = page; (at = std::search(at, end, kMark, kMark + kMarkPrefix)) != end; ++at) {
      told_ = true;
      if (end - at < static_cast<std::ptrdiff_t>(mark_.size()) || !std::equal(mark_.begin(), mark_.end(), at)) {
        pendingForeign_ = pendingForeign_ != 0 ? pendingForeign_ : MarkedIdentity(at, end);
      }
    }
    if (Big32(frame + 4) != 0) {  // a commit
      committed = true;
      if (pendingForeign_ != 0 && !foreign) {
        foreign = true;
        foreignIdentity = pendingForeign_;
      }
      // The transaction that marked this journal vouches for the ones
      // before it in the same log (the salts chain them): written by this
      // journal before it marked, and copied into the file already when
      // the file says it is marked.
      if (marking_) unmarked = false;
      if (!told_) unmarked = true;
      marking_ = false;
      told_ = false;
      pendingForeign_ = 0;
    }
    return true;
  }

  // The identity a mark at AT names, or 1 when it names none readable.
  static std::uint32_t MarkedIdentity(const unsigned char* at, const unsigned char* end) {
    if (end - at < static_cast<std::ptrdiff_t>(kMarkPrefix + 8)) return 1;
    std::uint32_t value = 0;
    for (std::size_t i = kMarkPrefix; i < kMarkPrefix + 8; ++i) {
      const int digit = std::isxdigit(at[i]) ? (std::isdigit(at[i]) ? at[i] - '0' : std::tolower(at[i]) - 'a' + 10) : -1;
      if (digit < 0) return 1;
      value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value != 0 ? value : 1;
  }

  std::uint32_t identity_;
  std::string mark_;
  std::string bytes_;  // read and not yet looked at
  std::array<unsigned char, kLogHeader> header_{};
  std::uint32_t pageSize_ = 0;  // 0 until the header was read
  bool bigEndian_ = false;
  std::uint32_t s0_ = 0;
  std::uint32_t s1_ = 0;
  bool told_ = false;                 // this transaction named a journal
  bool marking_ = false;              // and marked it: this header with the marks
  std::uint32_t pendingForeign_ = 0;  // and the other journal it named
};

}  // namespace

std::string ForeignLog(const std::string& file) {
  std::string why;
  // Through the helper for named files: opened without blocking, and only a
  // regular file is read, so that a FIFO or a device put in the main file's
  // or the log's place cannot block the start (SQLite then refuses it in
  // its own words).
  const auto start = NamedFile::ReadStart(file, kDbHeader, &why);
  if (!start || start->size() < kDbHeader) return "";
  const auto* db = reinterpret_cast<const unsigned char*>(start->data());
  if (start->compare(0, 16, std::string("SQLite format 3\0", 16)) != 0) return "";
  const std::uint32_t identity = Big32(db + kIdentityAt);
  if (identity == 0) return "";

  const bool marks = Big32(db + kMarksAt) == kJournalMarks;

  const std::string logFile = file + "-wal";
  LogReading log(identity, JournalMark(static_cast<std::int32_t>(identity)));
  if (!NamedFile::ReadParts(logFile, kLogCap, [&log](const char* data, std::size_t size) { return log.take(data, size); },
                            &why)) {
    return "";
  }
  if (!log.committed) return "";
  const std::string what = ": SQLite would apply it; move it away (mv " + logFile + " " + logFile +
                           ".foreign) and start again";
  if (log.foreign) {
    return logFile + " is another journal's write-ahead log (its identity " + Hex(log.foreignIdentity) +
           ", this one's " + Hex(identity) + ")" + what;
  }
  // Since the journal marks every transaction, one that carries no mark is
  // no transaction of its: a log from another journal, that wrote pages
  // the header does not hold.
  if (marks && log.unmarked) {
    return logFile + " is no write-ahead log of this journal's (a transaction in it carries no mark of this one's " +
           Hex(identity) + ")" + what;
  }
  return "";
}

std::string JournalMark(std::int32_t identity) { return "kestrova-journal-" + Hex(static_cast<std::uint32_t>(identity)); }

std::int32_t NewJournalIdentity() {
  std::random_device random;
  std::uint32_t value = 0;
  while (value == 0) value = random();
  return static_cast<std::int32_t>(value);
}

bool NameJournal(Sqlite::Database& db, std::string* why) {
  std::int64_t identity = 0;
  std::int64_t marks = 0;
  {
    Sqlite::Statement header(db, "SELECT application_id, user_version FROM pragma_application_id, pragma_user_version");
    if (header.ready() && header.step() == SQLITE_ROW) {
      identity = header.integer(0);
      marks = header.integer(1);
    }
  }
  std::string setUp;
  if (identity == 0) {
    identity = NewJournalIdentity();
    setUp += "PRAGMA application_id = " + std::to_string(identity) + ";";
  }
  if (!db.exec(kMarkSchema, why)) return false;
  const std::string mark = "INSERT OR IGNORE INTO meta (key, value) VALUES ('mark', '" +
                           JournalMark(static_cast<std::int32_t>(identity)) + "'), ('writes', 0);";
  if (!db.exec(mark.c_str(), why)) return false;
  if (marks != kJournalMarks) setUp += "PRAGMA user_version = " + std::to_string(kJournalMarks) + ";";
  // Checkpointed at once into the main file, where the next start reads
  // them before it opens the log.
  if (!setUp.empty()) {
    setUp += " PRAGMA wal_checkpoint(TRUNCATE);";
    if (!db.exec(setUp.c_str(), why)) return false;
  }
  return true;
}
