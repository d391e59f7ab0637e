#include "StderrJournal.h"

// Windows has no systemd journal.
bool StderrIsJournal() {
  return false;
}
