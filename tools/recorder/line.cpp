#include "recorder/line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "serial/termios_line.h"

namespace recorder {

line::~line() {
  // The settings must go back before the close, while the descriptor is still valid.
  if (have_saved_) tcsetattr(fd_, TCSANOW, &saved_);
  if (fd_ >= 0) close(fd_);
  if (slave_ >= 0) close(slave_);
}

bool line::open_pty(std::string* error) {
  fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0 || ptsname(fd_) == nullptr) {
    *error = std::string("can't open a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  // ptsname returns a buffer that a later call may overwrite, so the name is copied.
  path_ = ptsname(fd_);
  // Hold the far end open ourselves, so the line stays up between two hosts, and start it
  // raw, so nothing is echoed before the host programs it.
  slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t{};
  if (slave_ < 0 || tcgetattr(slave_, &t) != 0) {
    *error = "can't open " + path_ + ": " + std::strerror(errno);
    return false;
  }
  cfmakeraw(&t);
  cfsetispeed(&t, B38400);
  cfsetospeed(&t, B38400);
  tcsetattr(slave_, TCSANOW, &t);
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  return true;
}

bool line::open_device(const std::string& path, long baud, std::string* error) {
  path_ = path;
  fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    *error = "can't open " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!isatty(fd_) || tcgetattr(fd_, &saved_) != 0) {
    *error = path + " is not a serial device";
    return false;
  }
  // LOCK_NB makes a held lock an error instead of a wait. The lock is advisory and stops only
  // programs that also ask for it.
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    *error = path + " is in use by another program";
    return false;
  }
  // Set only once the lock is held, so a device in use elsewhere is not reset by the destructor,
  // and before the first change, so a failed setup is still undone.
  have_saved_ = true;
  termios t = saved_;
  if (!ComLineSettings(t, static_cast<uint32_t>(baud), 8, 'n', 1) ||
      tcsetattr(fd_, TCSANOW, &t) != 0) {
    *error = "can't set " + path + " to " + std::to_string(baud) + " bit/s";
    return false;
  }
  // Drops bytes that arrived or were queued before the new settings applied.
  tcflush(fd_, TCIOFLUSH);
  return true;
}

}  // namespace recorder
