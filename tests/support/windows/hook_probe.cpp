// A hook for kestrova-read.exe's tests under Wine: appends what it was
// given (KESTROVA_W1, KESTROVA_NAME, the record on its standard input) as
// one line to the file named in PROBE_LOG, then sleeps PROBE_SLEEP_MS.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

int main() {
  std::string input;
  for (std::string line; std::getline(std::cin, line);) input += line;
  const char* w1 = std::getenv("KESTROVA_W1");
  const char* name = std::getenv("KESTROVA_NAME");
  const char* log = std::getenv("PROBE_LOG");
  if (log == nullptr) return 3;
  if (std::FILE* file = std::fopen(log, "ab")) {
    std::fprintf(file, "%s|%s|%s|%s\n", w1 ? w1 : "", name ? name : "",
                 std::getenv("KESTROVA_MQTT_PASSWORD") ? "password seen" : "no password", input.c_str());
    std::fclose(file);
  }
  if (const char* sleep = std::getenv("PROBE_SLEEP_MS")) ::Sleep(static_cast<DWORD>(std::atoi(sleep)));
  return 0;
}
