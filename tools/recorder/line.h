// The serial line kvt-recorder serves.
#pragma once

#include <termios.h>

#include <string>

namespace recorder {

// The line the emulator serves: a pseudo-terminal it opened, or a device, with the device's
// settings put back when it ends.
class line {
 public:
  line() = default;
  line(const line&) = delete;
  line& operator=(const line&) = delete;
  ~line();
  // Opens a pseudo-terminal, holds its far end open (so the line stays up between two
  // hosts) and starts it raw at 38400 bit/s.
  bool open_pty(std::string* error);
  // Opens a serial device exclusively and sets it to 8N1 at baud bit/s.
  bool open_device(const std::string& path, long baud, std::string* error);
  int fd() const { return fd_; }
  // The far end of a pseudo-terminal (whose speed the host sets), else -1.
  int pace_fd() const { return slave_; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  int slave_ = -1;
  termios saved_{};
  bool have_saved_ = false;
  std::string path_;
};

}  // namespace recorder
