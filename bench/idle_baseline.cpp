// What kestrova-read's libraries cost by themselves: a program that links
// the C++ runtime, libmosquitto (with its TLS) and SQLite, starts them,
// says "ready" and waits to be killed. The yardstick for the reader's own
// resident memory after start.
#include <mosquitto.h>
#include <sqlite3.h>
#include <unistd.h>

#include <iostream>
#include <string>

int main() {
  mosquitto_lib_init();
  sqlite3_initialize();
  std::string ready = "ready";
  std::cout << ready << std::endl;
  for (;;) ::pause();
}
