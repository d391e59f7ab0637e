#pragma once

#include <functional>
#include <string>

// The line as the reader needs it, written through the kernel's termios2.
// The struct comes from <asm/termbits.h>, which cannot share a file with
// glibc's <termios.h>: only the files that fill or read one include it.
struct termios2;

// Gives the kernel a whole line at once. False with *error set when the
// device refuses it. The line takes it as a parameter, so that a test can
// see exactly what would reach the kernel (a pseudo-terminal clears the
// parity and data-bit flags it is given, so reading them back shows
// nothing).
using TermiosWriter = std::function<bool(int fd, const termios2& t, std::string* error)>;

// The kernel's own: TCSETS2, or the classic call where termios2 is not there
// (LineTermiosKernel.cpp, the one file with the ioctls).
bool WriteTermios2(int fd, const termios2& t, std::string* error);

// Sets the whole line at once, whatever state it was left in: raw bytes,
// 8 data bits, mark parity, one stop bit, receiver on, modem lines ignored,
// no flow control, reads that return at once, and the speed, also one that
// is no standard POSIX rate (14400). False with *error set when the device
// refuses it.
bool WriteReaderTermios(int fd, int baudRate, std::string* error,
                        const TermiosWriter& write = WriteTermios2);

// Puts the line of a device back to a plain state (raw, 9600 bit/s) that
// any termios reader can take. A program killed while it held the port can
// leave a custom speed behind that glibc's tcsetattr() then refuses.
bool ResetTermios(int fd, std::string* error, const TermiosWriter& write = WriteTermios2);
