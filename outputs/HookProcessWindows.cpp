#include "HookProcess.h"

// Windows runs no hook yet: --exec is refused when the options are read, so
// no run ever starts.
bool HookProcess::Find(const std::string&, std::string* why) {
  *why = "hooks do not run on Windows yet";
  return false;
}

std::vector<std::string> HookProcess::Environment(const std::vector<std::string>& added) {
  return added;
}

void HookProcess::PrepareThread() {}

HookProcess::~HookProcess() = default;

bool HookProcess::start(const std::string&, const std::vector<std::string>&, std::string* why) {
  *why = "hooks do not run on Windows yet";
  return false;
}

bool HookProcess::feed(const std::string&, Clock::time_point, Waitable) {
  return false;
}

bool HookProcess::ended(std::string* failure) {
  failure->clear();
  return true;
}

void HookProcess::kill() {}
