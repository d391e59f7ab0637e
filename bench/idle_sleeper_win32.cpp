// The floor for an idle Windows program under Wine: it only sleeps, and
// says "ready" first. bench/measure_wine_idle.sh measures kestrova-read.exe
// idle on its COM port beside it.
#include <windows.h>

#include <cstdio>

int main() {
  std::puts("ready");
  std::fflush(stdout);
  for (;;) ::Sleep(INFINITE);
}
