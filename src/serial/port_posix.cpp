// serial_port over termios.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "serial/detail/port.h"
#include "serial/termios_line.h"

// Gives one program the use of a terminal device, programs its line and returns it as it was
// found. open() comes first, because the other calls work on the descriptor it stores.
// save_original() has to run before set_line(), or the settings kept for the end would be the
// driver's own. close() reverses all of this, and open() and the destructor run it too.
struct serial_port::line_settings {
  termios t{};
};

namespace {

// Falls back to "dialout" when the device cannot be examined or its group number has no name.
std::string group_of(const std::string& device) {
  struct stat st {};
  if (stat(device.c_str(), &st) != 0) return "dialout";
  const group* g = getgrgid(st.st_gid);
  return g ? g->gr_name : "dialout";
}

// The system's text for errno e, or ours when there is no error code.
serial_result system_failure(int e) {
  return serial_result::fail(e == 0 ? std::string("speed not supported") : strerror(e));
}

}  // namespace

serial_port::serial_port() = default;

serial_port::~serial_port() { close(); }

serial_result serial_port::open(const std::string& device) {
  close();
  // O_NONBLOCK also stays in force after the open, so a read with nothing waiting fails with
  // EAGAIN, which port_read turns into 0.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    // A device held with TIOCEXCL by another program refuses the open with EBUSY.
    std::string why = e == EBUSY ? std::string("in use by another program") : strerror(e);
    if (e == EACCES || e == EPERM)
      why +=
          " (the user must be a member of group " + group_of(device) + ", which owns the device)";
    return serial_result::fail(why);
  }
  if (!isatty(fd)) {
    ::close(fd);
    return serial_result::fail("not a serial device (not a terminal)");
  }
  // Exclusive use: flock keeps out other programs that lock, TIOCEXCL every later open.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
    // Kept before ::close, which may change errno.
    const int e = errno;
    ::close(fd);
    return serial_result::fail(e == EWOULDBLOCK ? std::string("in use by another program")
                                                : strerror(e));
  }
  // Stored only after every check has passed, so a failed open leaves the port closed.
  native_ = fd;
  device_ = device;
  return serial_result::ok();
}

bool serial_port::is_open() const { return native_ >= 0; }

int serial_port::io_number(int /*slot*/) const { return static_cast<int>(native_); }

serial_result serial_port::save_original() {
  if (has_original_) return serial_result::ok();
  if (!original_) original_ = std::make_unique<line_settings>();
  if (tcgetattr(static_cast<int>(native_), &original_->t) != 0) return system_failure(errno);
  // Set last, so a signal handler calling restore_original() never applies half-read settings.
  has_original_ = 1;
  return serial_result::ok();
}

serial_result serial_port::set_line(uint32_t speed, uint8_t data_bits, char parity,
                                    uint8_t stop_bits) {
  const int fd = static_cast<int>(native_);
  errno = 0;
  termios t{};
  if (tcgetattr(fd, &t) != 0) return system_failure(errno);
  // An unknown speed ends here, before the device is touched.
  if (!ComLineSettings(t, speed, data_bits, parity, stop_bits)) return system_failure(0);
  if (tcsetattr(fd, TCSANOW, &t) != 0) return system_failure(errno);
  if (!current_) current_ = std::make_unique<line_settings>();
  current_->t = t;
  usleep(1000);
  tcflush(fd, TCIFLUSH);
  return serial_result::ok();
}

void serial_port::discard_input() { tcflush(static_cast<int>(native_), TCIFLUSH); }

void serial_port::restore_original() const noexcept {
  if (has_original_) tcsetattr(static_cast<int>(native_), TCSANOW, &original_->t);
}

void serial_port::close() {
  if (has_original_) {
    // Runs while the flag is still set: a signal arriving in between merely restores twice.
    restore_original();
    has_original_ = 0;
  }
  if (native_ < 0) return;
  const int fd = static_cast<int>(native_);
  // Exclusive mode belongs to the terminal, not the descriptor, and would outlast this close if
  // another process still had the device open.
  ioctl(fd, TIOCNXCL);
  flock(fd, LOCK_UN);
  ::close(fd);
  native_ = -1;
  device_.clear();
}
