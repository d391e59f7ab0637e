// A hook for kestrova-read.exe's tests under Wine: appends what it was
// given (KESTROVA_W1, KESTROVA_NAME, the record on its standard input) as
// one line to the file named in PROBE_LOG, then sleeps PROBE_SLEEP_MS. The
// variables are read wide and written in UTF-8, so that a name that was
// garbled on its way shows as such.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
  if (text == nullptr) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

}  // namespace

int wmain() {
  std::string input;
  for (std::string line; std::getline(std::cin, line);) input += line;
  const wchar_t* log = ::_wgetenv(L"PROBE_LOG");
  if (log == nullptr) return 3;
  if (std::FILE* file = ::_wfopen(log, L"ab")) {
    std::fprintf(file, "%s|%s|%s|%s\n", Utf8(::_wgetenv(L"KESTROVA_W1")).c_str(),
                 Utf8(::_wgetenv(L"KESTROVA_NAME")).c_str(),
                 ::_wgetenv(L"KESTROVA_MQTT_PASSWORD") ? "password seen" : "no password", input.c_str());
    std::fclose(file);
  }
  if (const wchar_t* sleep = ::_wgetenv(L"PROBE_SLEEP_MS")) ::Sleep(static_cast<DWORD>(std::wcstol(sleep, nullptr, 10)));
  return 0;
}
