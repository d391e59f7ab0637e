#include "Win32SerialLine.h"

#include <windows.h>

#include <algorithm>

#include "PortOperation.h"
#include "Win32CommCalls.h"

// The line's reading side: reads that never wait, the one-byte read left
// waiting between them, and a port that went away noticed on the way.

namespace {

HANDLE Native(void* handle) {
  return static_cast<HANDLE>(handle);
}

}  // namespace

bool Win32SerialLine::survives(unsigned long readError) {
  // A failed read is a line error that ClearCommError clears (a read
  // aborted by one, with fAbortOnError), or the port has gone (a USB
  // adapter pulled out): then ClearCommError fails too.
  DWORD errors = 0;
  if (calls_->clearCommError(Native(handle_), &errors, nullptr)) return true;
  markLost(SystemErrorText(readError));
  return false;
}

ReadResult Win32SerialLine::read(std::uint8_t* data, std::size_t maxSize) {
  if (lost_) return ReadResult::lost();
  if (handle_ == INVALID_HANDLE_VALUE || maxSize == 0) return ReadResult::nothing();
  std::size_t got = 0;
  if (waiting_) {
    const ReadResult waited = takeWaited(data);
    if (waited.outcome == ReadResult::Outcome::Lost) return waited;
    if (waiting_) return ReadResult::nothing();  // still waiting for its first byte
    got = waited.count;
  }
  // A line error (framing, parity, overrun) is cleared here and reading
  // goes on; a port that cannot even say its errors any more has gone.
  DWORD errors = 0;
  COMSTAT status{};
  if (!calls_->clearCommError(Native(handle_), &errors, &status)) {
    markLost(SystemErrorText(::GetLastError()));
    return ReadResult::lost();
  }
  if (status.cbInQue > 0 && got < maxSize) {
    const ReadResult queued = readQueued(data + got, std::min<std::size_t>(maxSize - got, status.cbInQue));
    if (queued.outcome == ReadResult::Outcome::Lost) return queued;
    got += queued.count;
  }
  if (got == 0) got = arm(data);
  if (lost_) return ReadResult::lost();
  return ReadResult::bytes(got);
}

ReadResult Win32SerialLine::takeWaited(std::uint8_t* data) {
  DWORD moved = 0;
  if (calls_->overlappedResult(Native(handle_), &waiter_->overlapped, &moved)) {
    waiting_ = false;
    // None: its time-out ended it; it is left waiting again.
    if (moved == 0) return ReadResult::nothing();
    data[0] = waiter_->byte;
    return ReadResult::bytes(1);
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_IO_INCOMPLETE) return ReadResult::nothing();
  waiting_ = false;
  return survives(error) ? ReadResult::nothing() : ReadResult::lost();
}

ReadResult Win32SerialLine::readQueued(std::uint8_t* data, std::size_t size) {
  auto op = std::make_unique<PortOperation>(false);
  DWORD moved = 0;
  if (calls_->readFile(Native(handle_), data, static_cast<DWORD>(size), &moved, op->start())) {
    return ReadResult::bytes(moved);
  }
  DWORD error = ::GetLastError();
  if (error == ERROR_IO_PENDING) {
    if (!SettleOperation(*calls_, Native(handle_), *op, kSettleMs, &moved, &error)) {
      op.release();  // never freed while the system may still write into it
      markLost("a read did not end");
      return ReadResult::lost();
    }
    // Cancelled past its bound: what it moved is still ours.
    if (error == 0 || error == ERROR_OPERATION_ABORTED) return ReadResult::bytes(moved);
  }
  return survives(error) ? ReadResult::nothing() : ReadResult::lost();
}

std::size_t Win32SerialLine::arm(std::uint8_t* data) {
  if (!waits_) return 0;
  DWORD moved = 0;
  if (calls_->readFile(Native(handle_), &waiter_->byte, 1, &moved, waiter_->start())) {
    // It ended at once: with a byte that came just now, or with none from
    // a port whose reads do not wait, which is polled from now on.
    if (moved == 1) {
      data[0] = waiter_->byte;
      return 1;
    }
    waits_ = false;
    return 0;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_IO_PENDING) {
    waiting_ = true;
  } else if (survives(error)) {
    waits_ = false;
  }
  return 0;
}
