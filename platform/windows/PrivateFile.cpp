#include "PrivateFile.h"

// Windows' rights are lists of their own, not set here: SQLite makes the
// file, which takes its folder's.
PrivateFileOutcome MakePrivateFile(const std::string&, std::string*) { return PrivateFileOutcome::Made; }

bool ExistsUnwritable(const std::string&, std::string*) { return false; }
