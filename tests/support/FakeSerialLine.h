#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "SerialLine.h"

// A serial line in memory. It writes every call it gets into a shared log,
// as the waits of a recording wait function do, so a test can compare the
// whole sequence of an operation with what it must be. It fails on demand,
// hands out bytes queued by the test and loses its device when told to.
class FakeSerialLine : public SerialLine {
 public:
  explicit FakeSerialLine(std::vector<std::string>* log = nullptr) : log_(log) {}

  // Failures to give on demand.
  bool failOpen = false;
  bool failImmediateReads = false;
  bool failLineSettings = false;
  bool failEventMask = false;
  bool lost = false;  // the device is gone: reads say so

  std::deque<std::uint8_t> incoming;
  std::size_t chunk = SIZE_MAX;  // at most this many bytes a read, as a device hands them
  std::size_t largestAsk = 0;    // the most a read was asked for
  int closes = 0;

  void queue(const std::vector<std::uint8_t>& bytes) {
    incoming.insert(incoming.end(), bytes.begin(), bytes.end());
  }

  bool open(const std::string& portName) override {
    record("open " + portName);
    open_ = !failOpen;
    return open_;
  }
  bool isOpen() const override { return open_; }
  void close() override {
    record("close");
    open_ = false;
    ++closes;
  }
  bool setImmediateReads() override {
    record("immediate reads");
    return !failImmediateReads;
  }
  bool setLineSettings(const LineSettings& s) override {
    record("line " + std::to_string(s.baudRate));
    return !failLineSettings;
  }
  bool setReceiveEventMask() override {
    record("event mask");
    return !failEventMask;
  }
  void setDtr(bool high) override { record(high ? "DTR high" : "DTR low"); }
  void setRts(bool high) override { record(high ? "RTS high" : "RTS low"); }
  void discardInput() override {
    record("discard input");
    incoming.clear();
  }
  std::size_t write(const std::uint8_t* data, std::size_t size) override {
    std::string text = "write";
    for (std::size_t i = 0; i < size; ++i) {
      text += " " + std::to_string(data[i]);
    }
    record(text);
    return size;
  }
  ReadResult read(std::uint8_t* data, std::size_t maxSize) override {
    if (lost) {
      return ReadResult::lost();
    }
    largestAsk = std::max(largestAsk, maxSize);
    std::size_t n = 0;
    while (n < maxSize && n < chunk && !incoming.empty()) {
      data[n++] = incoming.front();
      incoming.pop_front();
    }
    return ReadResult::bytes(n);
  }
  std::string errorText() const override {
    if (lost) return "/dev/pts/7: Input/output error";
    return failOpen ? "No such file or directory" : "";
  }

  // A wait function that logs instead of sleeping.
  auto recordingWait() {
    return [this](std::chrono::milliseconds ms) { record("wait " + std::to_string(ms.count())); };
  }

 private:
  void record(const std::string& what) {
    if (log_) log_->push_back(what);
  }

  std::vector<std::string>* log_;
  bool open_ = false;
};
