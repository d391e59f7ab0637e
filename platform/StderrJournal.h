#pragma once

// True when standard error is the systemd journal's stream (JOURNAL_STREAM
// names it), so that each line may start with its priority.
bool StderrIsJournal();
