// The platform part of the register layer on POSIX systems: the service thread, which waits
// in poll() for the current port and for wake-ups from the foreground (an eventfd), and the
// device I/O of the buffer layer. The ports themselves are com_ports.cpp's and port_posix.cpp's.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "serial/com.h"
#include "serial/detail/driver_state.h"

using serial_driver::current_fd;

using serial_driver::service;
using serial_driver::service_stop;

namespace {

int wake_fd = -1;
uint8_t service_ier = 0;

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
    // A full receive ring takes nothing: the kernel holds the bytes (and holds the sender
    // back) until the foreground takes from the ring or clears it, whose wake-up ends the
    // poll. Nothing is polled on the device then unless bytes wait to be sent.
    const bool full = r.rx_count.load() >= CB_RX_SIZE;
    if (!hung) {
      if ((service_ier & 1) && !full) p[0].events |= POLLIN;
      if ((service_ier & 2) && !r.tx_idle.load()) p[0].events |= POLLOUT;
    }
    // A hung-up line reports POLLHUP without end; it is then only retried now and then (so
    // is a line that hangs up while the full ring cannot take the read that would tell).
    const bool device = !hung && p[0].events != 0;
    const int n = device ? poll(p, 2, -1) : poll(p + 1, 1, hung ? 100 : -1);
    if (device && full && (p[0].revents & (POLLHUP | POLLERR)) && !(p[1].revents & POLLIN))
      poll(p + 1, 1, 100);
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

void wake_service() {
  if (wake_fd < 0) return;
  const uint64_t one = 1;
  if (write(wake_fd, &one, sizeof one) < 0) { /* counter saturated: already pending */
  }
}

void service_new_port() { stop_service(); }

void release_service() { stop_service(); }

}  // namespace serial_driver

int ComInteruptEnable(uint8_t ier_bits, void (*handler)()) {
  if (serial_driver::current_port() == nullptr || handler == nullptr) return 0;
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
