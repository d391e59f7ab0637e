#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

// Files a user names on the command line or in a setting (a key book, a
// password file, a certificate authority, the window's settings, a hook):
// any of them can turn out to be a FIFO nobody writes, /dev/zero, a folder
// or a socket. Each is opened without blocking, its kind checked, and read
// to a cap, so that a wrong name is a message, never a hang or an endless
// read.
namespace NamedFile {

// What the name stands for; Missing when there is nothing (or it cannot be
// looked at: *why then says so).
enum class Kind { Regular, Directory, Fifo, CharacterDevice, BlockDevice, Socket, Missing, Other };

// The kind, looked at through the name (links followed), never opened.
Kind KindOf(const std::string& name, std::string* why);

// "a FIFO", "a directory", ...
const char* KindText(Kind kind);
// What is said of a name of another kind: "it is a FIFO, not a regular file".
std::string NotRegular(Kind kind);

// The whole file, at most `cap` bytes; nothing with *why set ("it is a
// FIFO, not a regular file", "it is larger than 1048576 bytes", or the
// system's reason) when it cannot be had.
std::optional<std::string> ReadWhole(const std::string& name, std::size_t cap, std::string* why);

// The first line (without its CR LF or LF), which must end within `cap`
// bytes; the rest of the file is not read.
std::optional<std::string> ReadFirstLine(const std::string& name, std::size_t cap, std::string* why);

// The first `size` bytes, or the whole file when it is shorter; the rest is
// not read.
std::optional<std::string> ReadStart(const std::string& name, std::size_t size, std::string* why);

// Hands the bytes to `part` in order, as they are read, until `part` says
// false or the file ends; false with *why set when it cannot be opened or
// read, or goes on past `cap` bytes. For a file read to its end in parts
// (SQLite's write-ahead log, frame by frame).
using Part = std::function<bool(const char* data, std::size_t size)>;
bool ReadParts(const std::string& name, std::size_t cap, const Part& part, std::string* why);

enum class Access { Read, Execute };

// True when the name is a regular file that this process may read or run;
// false with *why set otherwise. For files that another library opens
// itself (a certificate authority) and programs.
bool CheckRegular(const std::string& name, Access access, std::string* why);

}  // namespace NamedFile
