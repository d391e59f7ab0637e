#pragma once

#include <string>

// What making a private file came to. Made covers a file that was there
// already (it keeps the mode its owner gave it), and a system whose rights
// are not set here (Windows: the file's first real open makes it). Full
// passes by itself: the disk, or the user's quota, is full. Failed: the
// file was made and its mode could not be set.
enum class PrivateFileOutcome { Made, Full, Failed };

// Makes FILE when it does not exist, readable and writable by this user
// alone whatever the umask; never through a link. Unless Made, *why says
// why: Full "ENOSPC: <the system's words>" (or EDQUOT), Failed the system's
// words. Any other reason not to make it (a folder that cannot be written)
// is left for the file's first real open to say.
PrivateFileOutcome MakePrivateFile(const std::string& file, std::string* why);

// Whether FILE exists and this user cannot both read and write it (another
// user's), with the system's words in *why. Never, where the system's
// rights are not looked at.
bool ExistsUnwritable(const std::string& file, std::string* why);
