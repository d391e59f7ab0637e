#pragma once

#include <windows.h>

#include <memory>
#include <string>

// The Win32 calls the serial line makes on its port for reading, writing
// and noticing that the port went away, in one table: the system's own in
// the program; in the tests a stand-in that plays a port's answers (a read
// that waits for its first byte, a line error, a port pulled out) without a
// device. The line's other calls (the line state, the modem lines, the
// time-outs) go to the system directly.
class Win32CommCalls {
 public:
  virtual ~Win32CommCalls() = default;

  // CreateFileA for reading and writing, overlapped, with no sharing.
  virtual HANDLE createFile(const std::string& path) = 0;
  virtual BOOL getCommState(HANDLE port, DCB* dcb) = 0;
  virtual BOOL readFile(HANDLE port, void* data, DWORD size, DWORD* moved, OVERLAPPED* overlapped) = 0;
  virtual BOOL writeFile(HANDLE port, const void* data, DWORD size, DWORD* moved, OVERLAPPED* overlapped) = 0;
  virtual BOOL clearCommError(HANDLE port, DWORD* errors, COMSTAT* status) = 0;
  // GetOverlappedResult without waiting: FALSE with ERROR_IO_INCOMPLETE
  // while the operation is under way.
  virtual BOOL overlappedResult(HANDLE port, OVERLAPPED* overlapped, DWORD* moved) = 0;
  virtual BOOL cancelIo(HANDLE port, OVERLAPPED* overlapped) = 0;
  virtual BOOL closeHandle(HANDLE port) = 0;
};

// The system's own calls.
std::shared_ptr<Win32CommCalls> SystemCommCalls();

// What the system says about `code`, in its own words, on one line.
std::string SystemErrorText(DWORD code);
