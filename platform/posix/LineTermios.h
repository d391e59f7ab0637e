#pragma once

#include <string>

// The kernel's termios2 calls, kept in this one file: its header cannot
// share a file with glibc's <termios.h>.

// Sets the whole line at once, whatever state it was left in: raw bytes,
// 8 data bits, mark parity, one stop bit, receiver on, modem lines ignored,
// no flow control, reads that return at once, and the speed, also one that
// is no standard POSIX rate (14400). False with *error set when the device
// refuses it.
bool WriteReaderTermios(int fd, int baudRate, std::string* error);

// Puts the line of a device back to a plain state (raw, 9600 bit/s) that
// any termios reader can take. A program killed while it held the port can
// leave a custom speed behind that glibc's tcsetattr() then refuses.
bool ResetTermios(int fd, std::string* error);
