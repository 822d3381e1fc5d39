#include "serial/com.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "common/exit_hooks.h"
#include "serial/com_termios.h"
#include "serial/driver_state.h"

namespace serial_driver {
std::atomic<int> current_fd{-1};
}

using serial_driver::current_fd;

namespace {

// One opened device with the settings it had before the driver touched it. The fields read
// by the signal handler are plain data set before saved becomes 1.
struct Slot {
  int fd = -1;
  termios saved{};
  volatile sig_atomic_t saved_flag = 0;
  std::string device;
};

constexpr int kSlots = 4;
Slot slots[kSlots];
int current_slot = -1;
int restore_hook = -1;  // the exit hook of ComRestore while a setting is saved

std::thread service;
std::atomic<bool> service_stop{false};
int wake_fd = -1;
uint8_t service_ier = 0;

void release(Slot& s) {
  if (s.saved_flag) {
    s.saved_flag = 0;
    tcsetattr(s.fd, TCSANOW, &s.saved);
  }
  if (s.fd >= 0) {
    ioctl(s.fd, TIOCNXCL);
    flock(s.fd, LOCK_UN);
    close(s.fd);
    s.fd = -1;
  }
}

void restore_settings_now() {
  for (Slot& s : slots)
    if (s.saved_flag) tcsetattr(s.fd, TCSANOW, &s.saved);
}


struct Speed {
  uint32_t bps;
  speed_t code;
};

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

std::string group_of(const std::string& device) {
  struct stat st {};
  if (stat(device.c_str(), &st) != 0) return "dialout";
  const group* g = getgrgid(st.st_gid);
  return g ? g->gr_name : "dialout";
}

void service_loop(void (*handler)()) {
  auto& r = serial_driver::rings();
  while (!service_stop.load()) {
    const int fd = current_fd.load();
    bool hung;
    {
      std::lock_guard<std::mutex> lock(r.mu);
      hung = r.hung_up;
    }
    pollfd p[2] = {{fd, 0, 0}, {wake_fd, POLLIN, 0}};
    if (!hung) {
      if (service_ier & 1) p[0].events |= POLLIN;
      if ((service_ier & 2) && !r.tx_idle.load()) p[0].events |= POLLOUT;
    }
    // A hung-up line reports POLLHUP without end; it is then only retried now and then.
    const int n = hung ? poll(p + 1, 1, 100) : poll(p, 2, -1);
    if (n < 0 && errno != EINTR) break;
    if (p[1].revents & POLLIN) {
      uint64_t v;
      if (read(wake_fd, &v, sizeof v) < 0) { /* nothing pending */
      }
    }
    if (service_stop.load()) break;
    handler();
  }
}

}  // namespace

const uint8_t CB_MAX_PORT = 4;
const uint8_t CB_MAX_SWITCH_PORT = 3;

std::string CB_PortDevice(uint8_t port) {
  if (port < 1 || port > CB_MAX_PORT) return "";
  return "/dev/ttyS" + std::to_string(port - 1);
}

bool CB_IsDeviceName(const char* value) { return std::strchr(value, '/') != nullptr; }

namespace serial_driver {

long port_write(int fd, const uint8_t* data, size_t n) { return write(fd, data, n); }

long port_read(int fd, uint8_t* buf, size_t n) {
  const ssize_t got = read(fd, buf, n);
  if (got > 0) return got;
  return got < 0 && (errno == EAGAIN || errno == EINTR) ? 0 : -1;
}

int open_port(const std::string& device, std::string& err) {
  const std::string head = "Can NOT open serial port " + device + ": ";
  int slot = -1;
  for (int i = 0; i < kSlots; ++i)
    if (!slots[i].saved_flag && slots[i].fd < 0) {
      slot = i;
      break;
    }
  if (slot < 0) {
    err = head + "too many serial ports opened";
    return 0;
  }
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    // A device held with TIOCEXCL by another program refuses the open with EBUSY.
    err = head + (e == EBUSY ? std::string("in use by another program") : strerror(e));
    if (e == EACCES || e == EPERM)
      err +=
          " (the user must be a member of group " + group_of(device) + ", which owns the device)";
    return 0;
  }
  if (!isatty(fd)) {
    close(fd);
    err = head + "not a serial device (not a terminal)";
    return 0;
  }
  // Exclusive use: flock keeps out other programs that lock, TIOCEXCL every later open.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
    const int e = errno;
    close(fd);
    err = head + (e == EWOULDBLOCK ? std::string("in use by another program") : strerror(e));
    return 0;
  }
  stop_service();  // the buffer layer serves one port: the new one from now on
  slots[slot].fd = fd;
  slots[slot].device = device;
  current_slot = slot;
  current_fd = fd;
  return 1;
}

void release_current_port() {
  stop_service();
  if (current_slot < 0) return;
  Slot& s = slots[current_slot];
  current_slot = -1;
  current_fd = -1;
  release(s);
}

void wake_service() {
  if (wake_fd < 0) return;
  const uint64_t one = 1;
  if (write(wake_fd, &one, sizeof one) < 0) { /* counter saturated: already pending */
  }
}

void stop_service() {
  if (!service.joinable()) return;
  service_stop = true;
  wake_service();
  service.join();
  service_stop = false;
}

}  // namespace serial_driver

int ComStore() {
  if (current_slot < 0) return 0;
  Slot& s = slots[current_slot];
  if (!s.saved_flag) {
    if (tcgetattr(s.fd, &s.saved) != 0) return 0;
    s.saved_flag = 1;
  }
  tcflush(s.fd, TCIFLUSH);
  // From now on an ending signal puts the settings back, and so does the exit.
  if (restore_hook < 0) restore_hook = add_exit_hook(ComRestore, restore_settings_now);
  return 1;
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

int ComInit(uint32_t speed, uint8_t data_bits, char parity, uint8_t stop_bits) {
  errno = 0;
  if (current_slot < 0) return 0;
  const int fd = slots[current_slot].fd;
  termios t{};
  if (tcgetattr(fd, &t) != 0) return 0;
  if (!ComLineSettings(t, speed, data_bits, parity, stop_bits)) return 0;
  if (tcsetattr(fd, TCSANOW, &t) != 0) return 0;
  usleep(1000);
  tcflush(fd, TCIFLUSH);
  return 1;
}

int ComInteruptEnable(uint8_t ier_bits, void (*handler)()) {
  if (current_slot < 0 || handler == nullptr) return 0;
  serial_driver::stop_service();
  if (wake_fd < 0) wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd < 0) return 0;
  service_ier = ier_bits;
  try {
    service = std::thread(service_loop, handler);
  } catch (const std::system_error&) {
    return 0;
  }
  return 1;
}

void ComRestore() {
  serial_driver::stop_service();
  current_fd = -1;
  current_slot = -1;
  for (Slot& s : slots) release(s);
  remove_exit_hook(restore_hook);
  restore_hook = -1;
  // Wake anybody still waiting on the rings; without a port they return at once.
  auto& r = serial_driver::rings();
  std::lock_guard<std::mutex> lock(r.mu);
  r.tx_room.notify_all();
  r.rx_data.notify_all();
}
