#pragma once

// kestrova-read's exit statuses, as kestrova-read(1) lists them. The
// services retry every one but kExitChange, which a person must mend.
constexpr int kExitDone = 0;
// Reading failed: a port gone, standard output closed, events unsent.
constexpr int kExitFailed = 1;
// A command line, a file or a setting it cannot take: trying again would
// not mend it.
constexpr int kExitChange = 2;
// A cause found at start that passes by itself (a full disk, a lock another
// reader holds; a broker out of reach ends nothing): sysexits' EX_TEMPFAIL.
constexpr int kExitPassing = 75;
