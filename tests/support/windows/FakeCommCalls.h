#pragma once

// A COM port played for the Win32 line's tests: bytes that arrive, a read
// left waiting for its first byte, line errors, and the answers Windows
// (or Wine) gives for a port that went away. Every call is recorded in
// order.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Win32CommCalls.h"

class FakeCommCalls : public Win32CommCalls {
 public:
  std::string queued;          // arrived, not read yet
  DWORD lineErrors = 0;        // CE_* that the next ClearCommError says and clears
  DWORD readFails = 0;         // the next ReadFile fails at once with this
  DWORD clearFails = 0;        // ClearCommError fails with this ...
  int clearsBeforeFailing = 0; // ... after this many more that succeed
  bool readsWait = true;       // a read of an empty port waits (false: ends with none)
  bool writesHang = false;     // a write waits until it is cancelled
  std::vector<std::string> calls;
  bool closedInFlight = false; // the handle was closed with an operation under way

  // Bytes arrive: a waiting read takes the first, the rest are queued.
  void arrive(const std::string& bytes) {
    queued += bytes;
    if (waiting_ == nullptr || queued.empty()) return;
    *waitingData_ = static_cast<std::uint8_t>(queued[0]);
    queued.erase(0, 1);
    end(1, 0);
  }
  // The waiting read ends without a byte: its time-out (0) or an error.
  void endWaiting(DWORD error) { end(0, error); }
  bool waiting() const { return waiting_ != nullptr; }

  HANDLE createFile(const std::string& path) override {
    calls.push_back("open " + path);
    return kPort;
  }
  BOOL getCommState(HANDLE, DCB*) override { return TRUE; }
  BOOL readFile(HANDLE, void* data, DWORD size, DWORD* moved, OVERLAPPED* overlapped) override {
    calls.push_back("read " + std::to_string(size));
    if (readFails != 0) return failWith(std::exchange(readFails, 0));
    if (!queued.empty() || !readsWait) {
      *moved = static_cast<DWORD>(std::min<std::size_t>(size, queued.size()));
      std::memcpy(data, queued.data(), *moved);
      queued.erase(0, *moved);
      results_[overlapped] = {*moved, 0};
      ::SetEvent(overlapped->hEvent);
      return TRUE;
    }
    waiting_ = overlapped;
    waitingData_ = static_cast<std::uint8_t*>(data);
    return failWith(ERROR_IO_PENDING);
  }
  BOOL writeFile(HANDLE, const void*, DWORD size, DWORD* moved, OVERLAPPED* overlapped) override {
    calls.push_back("write " + std::to_string(size));
    if (writesHang) {
      waiting_ = overlapped;
      waitingData_ = nullptr;
      return failWith(ERROR_IO_PENDING);
    }
    *moved = size;
    results_[overlapped] = {size, 0};
    return TRUE;
  }
  BOOL clearCommError(HANDLE, DWORD* errors, COMSTAT* status) override {
    calls.push_back("clear");
    if (clearFails != 0 && clearsBeforeFailing-- <= 0) return failWith(clearFails);
    *errors = std::exchange(lineErrors, 0);
    if (status != nullptr) status->cbInQue = static_cast<DWORD>(queued.size());
    return TRUE;
  }
  BOOL overlappedResult(HANDLE, OVERLAPPED* overlapped, DWORD* moved) override {
    if (overlapped == waiting_) return failWith(ERROR_IO_INCOMPLETE);
    const auto [count, error] = results_[overlapped];
    *moved = count;
    return error == 0 ? TRUE : failWith(error);
  }
  BOOL cancelIo(HANDLE, OVERLAPPED* overlapped) override {
    calls.push_back("cancel");
    if (overlapped == waiting_) end(0, ERROR_OPERATION_ABORTED);
    return TRUE;
  }
  BOOL closeHandle(HANDLE) override {
    calls.push_back("close");
    closedInFlight = closedInFlight || waiting_ != nullptr;
    return TRUE;
  }

 private:
  static inline const HANDLE kPort = reinterpret_cast<HANDLE>(0x7e57);

  BOOL failWith(DWORD error) {
    ::SetLastError(error);
    return FALSE;
  }
  void end(DWORD count, DWORD error) {
    if (waiting_ == nullptr) return;
    results_[waiting_] = {count, error};
    ::SetEvent(waiting_->hEvent);
    waiting_ = nullptr;
  }

  OVERLAPPED* waiting_ = nullptr;
  std::uint8_t* waitingData_ = nullptr;
  std::map<OVERLAPPED*, std::pair<DWORD, DWORD>> results_;
};
