#pragma once

#include <stdexcept>
#include <string>

// The failure of the reader connection. what() is the text the user sees
// ("Hевозможно откpыть поpт COM1", ...); reason() is what the system said
// about it ("Permission denied", ...), empty when it said nothing.
class ReaderError : public std::runtime_error {
 public:
  explicit ReaderError(const std::string& message, std::string reason = {})
      : std::runtime_error(message), reason_(std::move(reason)) {}

  const std::string& reason() const noexcept { return reason_; }

 private:
  std::string reason_;
};

// The device went away while the reader was on (an adapter pulled out, a
// hang-up). The connection has switched off and closed the port already.
class ReaderLost : public ReaderError {
 public:
  using ReaderError::ReaderError;
};
