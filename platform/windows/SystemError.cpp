/*
 * Has the system allocate its UTF-16 message for a code, copies and frees it, then trims the copy
 * and narrows it.
 */
#include "SystemError.h"

#include <windows.h>

#include "Utf16.h"

std::string SystemErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // A failed call leaves text null and n at 0, so the message is empty and the numbered fallback
  // is returned.
  std::wstring message(text != nullptr ? text : L"", n);
  ::LocalFree(text);
  // Works from the back: "Denied.\r\n" loses \n, \r, then the full stop.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.')) {
    message.pop_back();
  }
  return message.empty() ? "Windows error " + std::to_string(code) : Narrow(message);
}
