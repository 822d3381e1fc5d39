// SerialPort over termios.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "serial/com_termios.h"
#include "serial/port.h"

struct SerialPort::Settings {
  termios t{};
};

namespace {

struct Speed {
  uint32_t bps;
  speed_t code;
};

// The B codes need not equal the rate, so ComLineSettings looks the rate up here. One that is not
// listed, such as 14400, is refused rather than rounded.
constexpr Speed kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Names the owning group for the hint on a refused open. stat needs no permission to open the
// device itself; when it fails, or the group id has no name, the answer falls back to dialout.
std::string group_of(const std::string& device) {
  struct stat st {};
  if (stat(device.c_str(), &st) != 0) return "dialout";
  const group* g = getgrgid(st.st_gid);
  return g ? g->gr_name : "dialout";
}

// The system's text for errno e, or ours when there is no error code.
SerialResult system_failure(int e) {
  return SerialResult::fail(e == 0 ? std::string("speed not supported") : strerror(e));
}

}  // namespace

SerialPort::SerialPort() = default;

SerialPort::~SerialPort() { close(); }

SerialResult SerialPort::open(const std::string& device) {
  close();
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // errno is copied first, because building the strings below or the lookups in group_of may
    // overwrite it.
    const int e = errno;
    // A device held with TIOCEXCL by another program refuses the open with EBUSY.
    std::string why = e == EBUSY ? std::string("in use by another program") : strerror(e);
    if (e == EACCES || e == EPERM)
      why +=
          " (the user must be a member of group " + group_of(device) + ", which owns the device)";
    return SerialResult::fail(why);
  }
  if (!isatty(fd)) {
    ::close(fd);
    return SerialResult::fail("not a serial device (not a terminal)");
  }
  // Exclusive use: flock keeps out other programs that lock, TIOCEXCL every later open.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
    const int e = errno;
    ::close(fd);
    return SerialResult::fail(e == EWOULDBLOCK ? std::string("in use by another program")
                                               : strerror(e));
  }
  // The members change only after every check has passed, so a failed open leaves the port closed
  // and any descriptor given back.
  native_ = fd;
  device_ = device;
  return SerialResult::ok();
}

bool SerialPort::is_open() const { return native_ >= 0; }

int SerialPort::io_number(int /*slot*/) const { return static_cast<int>(native_); }

SerialResult SerialPort::save_original() {
  // A second call keeps the first settings: after set_line the device would report the driver's
  // own, and close would then put those back.
  if (has_original_) return SerialResult::ok();
  if (!original_) original_ = std::make_unique<Settings>();
  if (tcgetattr(static_cast<int>(native_), &original_->t) != 0) return system_failure(errno);
  // Set last, so that a signal handler calling restore_original never finds the flag set while
  // original_ is still unfilled.
  has_original_ = 1;
  return SerialResult::ok();
}

SerialResult SerialPort::set_line(uint32_t speed, uint8_t data_bits, char parity,
                                  uint8_t stop_bits) {
  const int fd = static_cast<int>(native_);
  errno = 0;
  termios t{};
  if (tcgetattr(fd, &t) != 0) return system_failure(errno);
  if (!ComLineSettings(t, speed, data_bits, parity, stop_bits)) return system_failure(0);
  if (tcsetattr(fd, TCSANOW, &t) != 0) return system_failure(errno);
  if (!current_) current_ = std::make_unique<Settings>();
  current_->t = t;
  // The flush follows the pause, so bytes that arrive during that millisecond are dropped as well.
  usleep(1000);
  tcflush(fd, TCIFLUSH);
  return SerialResult::ok();
}

void SerialPort::discard_input() { tcflush(static_cast<int>(native_), TCIFLUSH); }

void SerialPort::restore_original() const noexcept {
  if (has_original_) tcsetattr(static_cast<int>(native_), TCSANOW, &original_->t);
}

// Restoring needs the open descriptor, so it comes before ::close. A repeated call, such as the
// destructor's after an explicit close, finds has_original_ 0 and native_ -1 and leaves the device
// alone.
void SerialPort::close() {
  if (has_original_) {
    restore_original();
    has_original_ = 0;
  }
  if (native_ < 0) return;
  const int fd = static_cast<int>(native_);
  // The exclusive mark sits on the terminal, not on this descriptor, so it could outlast the close
  // while another process still has the device open.
  ioctl(fd, TIOCNXCL);
  flock(fd, LOCK_UN);
  ::close(fd);
  native_ = -1;
  device_.clear();
}

int ComLineSettings(termios& t, uint32_t speed, uint8_t data_bits, char parity, uint8_t stop_bits) {
  speed_t code = 0;
  bool known = false;
  for (const Speed& sp : kSpeeds)
    if (sp.bps == speed) {
      code = sp.code;
      known = true;
    }
  if (!known) return 0;
  cfmakeraw(&t);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
  // CSIZE covers several bits, and cfmakeraw has just set them to CS8. Without clearing them
  // first, OR-ing in CS7 would not select seven bits.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
  t.c_cflag |= CLOCAL | CREAD;
  switch (data_bits) {
    case 5:
      t.c_cflag |= CS5;
      break;
    case 6:
      t.c_cflag |= CS6;
      break;
    case 7:
      t.c_cflag |= CS7;
      break;
    default:
      t.c_cflag |= CS8;
      break;
  }
  // 'e' (101) becomes 'E' (69). Any character other than E or O leaves parity off; odd parity
  // needs PARENB as well as PARODD.
  const char p = static_cast<char>(parity >= 'a' && parity <= 'z' ? parity - 32 : parity);
  if (p == 'E') t.c_cflag |= PARENB;
  if (p == 'O') t.c_cflag |= PARENB | PARODD;
  if (stop_bits == 2) t.c_cflag |= CSTOPB;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, code);
  cfsetospeed(&t, code);
  return 1;
}
