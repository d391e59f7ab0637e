#pragma once

#include <cstddef>
#include <string>

#include "NamedFile.h"

// The system's part of NamedFile: opening a name as a regular file without
// blocking, reading it, and asking for rights. One file for each system
// (posix/, windows/); what is read and how far is NamedFile's own.
namespace NamedFile::System {

// A descriptor of the regular file `name`, or -1 with *why set: the
// system's reason, or "it is a FIFO, not a regular file" for any other kind,
// found on what was opened (or on the name, where it cannot be opened).
int OpenRegular(const std::string& name, std::string* why);
// Bytes read, 0 at the end, -1 with *why set.
long Read(int fd, char* buffer, std::size_t size, std::string* why);
void Close(int fd);
// Whether this process may read (or run) the name; *why says why not.
bool MayAccess(const std::string& name, Access access, std::string* why);

}  // namespace NamedFile::System
