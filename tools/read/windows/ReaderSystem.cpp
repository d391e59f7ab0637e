/*
 * Answers for Windows what the shared reader asks of its system: fixed capabilities, a refusal
 * text for options it cannot serve, and the source.
 */
#include "ReaderSystem.h"

#include "Sources.h"

bool SystemHasW1Bus() {
  return false;
}

bool SystemHasGpio() {
  return false;
}

// libmosquitto is built here without OpenSSL.
bool SystemHasMqttTls() {
  return false;
}

bool SystemHasServiceVerbs() {
  return true;
}

// Empty means nothing is refused; a w1 folder is reported first.
std::string Unavailable(const ReadOptions& options) {
  if (!options.w1Folder.empty()) return "--w1 reads Linux's w1 bus: use --owserver on Windows";
  if (options.mqtt && options.mqtt->tls) return "mqtts:// is not available on Windows yet: use mqtt://";
  return {};
}

int ReadFromSource(const ReadOptions& options, const std::function<int(KeySource&)>& read) {
  return ReadSerialOrOwserver(options, read);
}
