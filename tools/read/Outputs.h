#pragma once

#include "Journal.h"
#include "KeyBookFile.h"
#include "KeySource.h"
#include "ReadOptions.h"

// kestrova-read's reading into its outputs, the same on every system:
// standard output, then the hook and the broker where the options ask for
// them, the broker sending what waits in the journal too. Reads `source`
// until the count, a stop or an end; the exit code, with what never
// reached the broker said.
int ReadIntoOutputs(KeySource& source, const ReadOptions& options, KeyBookFile* book, Journal* journal);
