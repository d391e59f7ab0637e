/*
 * Forwards the port calls straight to Win32 and turns system error codes into text for messages.
 * The forwarders do nothing after the system call, so GetLastError() still holds its reason when
 * the caller asks.
 */
#include "Win32CommCalls.h"

namespace {

class SystemCalls : public Win32CommCalls {
 public:
  HANDLE createFile(const std::string& path) override {
    return ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                         nullptr);
  }
  BOOL getCommState(HANDLE port, DCB* dcb) override { return ::GetCommState(port, dcb); }
  BOOL readFile(HANDLE port, void* data, DWORD size, DWORD* moved, OVERLAPPED* overlapped) override {
    return ::ReadFile(port, data, size, moved, overlapped);
  }
  BOOL writeFile(HANDLE port, const void* data, DWORD size, DWORD* moved, OVERLAPPED* overlapped) override {
    return ::WriteFile(port, data, size, moved, overlapped);
  }
  BOOL clearCommError(HANDLE port, DWORD* errors, COMSTAT* status) override {
    return ::ClearCommError(port, errors, status);
  }
  BOOL overlappedResult(HANDLE port, OVERLAPPED* overlapped, DWORD* moved) override {
    // FALSE means do not wait: an unfinished operation fails with ERROR_IO_INCOMPLETE.
    return ::GetOverlappedResult(port, overlapped, moved, FALSE);
  }
  // Cancels only the operation of this OVERLAPPED, and only asks for it: the caller must still
  // wait for the end before freeing it.
  BOOL cancelIo(HANDLE port, OVERLAPPED* overlapped) override { return ::CancelIoEx(port, overlapped); }
  BOOL closeHandle(HANDLE port) override { return ::CloseHandle(port); }
};

}  // namespace

std::shared_ptr<Win32CommCalls> SystemCommCalls() {
  // The table has no state, so one made at the first call serves all callers.
  static const auto calls = std::make_shared<SystemCalls>();
  return calls;
}

std::string SystemErrorText(DWORD code) {
  char* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence the
  // cast; LocalFree gives it back.
  const DWORD size = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<char*>(&text), 0, nullptr);
  std::string said = size > 0 && text != nullptr ? std::string(text, size) : std::string();
  if (text != nullptr) ::LocalFree(text);
  // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
  // is denied", ready to stand inside a longer message.
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == '.' || said.back() == ' ')) {
    said.pop_back();
  }
  return said.empty() ? "system error " + std::to_string(code) : said;
}
