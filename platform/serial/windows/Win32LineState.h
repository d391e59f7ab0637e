#pragma once

#include <windows.h>

// The reader's line as Windows takes it, built apart from the line so that
// a test sees exactly what would reach the driver.

// `current` with the reader's line at `baudRate`: 8 data bits, mark parity,
// one stop bit; raw bytes, no flow control, no parity check, the modem
// lines low until the reader is switched on (a DTR left "enabled" would
// switch it on here), and reads that go on after a framing or parity error.
DCB ReaderDcb(const DCB& current, int baudRate);
