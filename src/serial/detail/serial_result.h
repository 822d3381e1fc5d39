// The outcome of a serial port operation: success, or failure with the text that says why
// (the system's message for its error code, or the driver's own words).
#pragma once

#include <string>
#include <utility>

class serial_result {
 public:
  static serial_result ok() { return serial_result(true, {}); }
  static serial_result fail(std::string message) {
    return serial_result(false, std::move(message));
  }

  explicit operator bool() const { return ok_; }
  // Empty on success.
  const std::string& message() const { return message_; }

 private:
  serial_result(bool ok, std::string message) : ok_(ok), message_(std::move(message)) {}
  bool ok_;
  std::string message_;
};
