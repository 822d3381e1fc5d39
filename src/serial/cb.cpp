#include "serial/cb.h"

#include <algorithm>

#include "serial/com.h"
#include "serial/detail/driver_state.h"

namespace serial_driver {

// Never destroyed: the exit hooks (ComRestore) and a keep-alive thread that an exit() left
// running use the rings after the static objects made later than them are gone.
ring_buffers& rings() {
  static ring_buffers* const r = new ring_buffers;
  return *r;
}

void reset_rings() {
  ring_buffers& r = rings();
  std::lock_guard<std::mutex> lock(r.mu);
  r.tx_count = 0;
  r.tx_rd = r.tx_wr = 0;
  r.tx_idle = 1;
  r.rx_count = 0;
  r.rx_rd = r.rx_wr = 0;
  r.hung_up = false;
  r.tx_room.notify_all();
}

}  // namespace serial_driver

using serial_driver::current_fd;
using serial_driver::ring_buffers;
using serial_driver::rings;

namespace {

std::string error_text;
std::string device_name;

}  // namespace

int CB_Init(uint8_t port, uint32_t speed, uint8_t data_bits, char parity, uint8_t stop_bits) {
  const std::string device = CB_PortDevice(port);
  if (device.empty()) {
    error_text = "No serial port " + std::to_string(port) + " (ports are 1 to " +
                 std::to_string(CB_MAX_PORT) + " or a device path)";
    return 0;
  }
  return CB_Init(device, speed, data_bits, parity, stop_bits);
}

int CB_Init(const std::string& device, uint32_t speed, uint8_t data_bits, char parity,
            uint8_t stop_bits) {
  const serial_result opened = serial_driver::open_port(device);
  if (!opened) {
    error_text = "Can NOT open serial port " + device + ": " + opened.message();
    return 0;
  }
  device_name = device;
  if (!ComStore()) {
    error_text = "Can NOT read the settings of serial port " + device;
    serial_driver::release_current_port();
    return 0;
  }
  const serial_result set = serial_driver::set_line(speed, data_bits, parity, stop_bits);
  if (!set) {
    error_text = "Can NOT set serial port " + device + " to " + std::to_string(speed) +
                 " bit/s: " + set.message();
    serial_driver::release_current_port();
    return 0;
  }
  serial_driver::reset_rings();
  if (!ComInteruptEnable(3, CB_SerialInterrupt)) {
    error_text = "Can NOT start the service of serial port " + device;
    serial_driver::release_current_port();
    return 0;
  }
  error_text.clear();
  return 1;
}

const std::string& CB_ErrorText() { return error_text; }

const std::string& CB_Device() {
  static const std::string none;
  return current_fd.load() < 0 ? none : device_name;
}

void CB_Putc(uint8_t byte) {
  ring_buffers& r = rings();
  std::unique_lock<std::mutex> lock(r.mu);
  r.tx_room.wait(lock,
                 [&] { return r.tx_count < CB_TX_SIZE || current_fd.load() < 0 || r.hung_up; });
  const int fd = current_fd.load();
  if (fd < 0 || r.hung_up) return;  // nothing to send it on
  if (r.tx_count == 0 && r.tx_idle) {
    r.tx_idle = 0;
    // Straight to the device, as the first byte after idle goes to the UART at once; if the
    // device cannot take it now it is queued and sent by the service thread.
    if (serial_driver::port_write(fd, &byte, 1) != 1) {
      r.tx[r.tx_wr] = byte;
      r.tx_wr = static_cast<uint16_t>((r.tx_wr + 1) % CB_TX_SIZE);
      r.tx_count = static_cast<uint16_t>(r.tx_count + 1);
    }
    lock.unlock();
    serial_driver::wake_service();
    return;
  }
  r.tx[r.tx_wr] = byte;
  r.tx_wr = static_cast<uint16_t>((r.tx_wr + 1) % CB_TX_SIZE);
  r.tx_count = static_cast<uint16_t>(r.tx_count + 1);
}

uint8_t CB_Getc() {
  ring_buffers& r = rings();
  std::unique_lock<std::mutex> lock(r.mu);
  r.rx_data.wait(lock, [&] { return r.rx_count > 0 || current_fd.load() < 0; });
  if (r.rx_count == 0) return 0;
  const bool was_full = r.rx_count == CB_RX_SIZE;
  const uint8_t byte = r.rx[r.rx_rd];
  r.rx_rd = static_cast<uint16_t>((r.rx_rd + 1) % CB_RX_SIZE);
  r.rx_count = static_cast<uint16_t>(r.rx_count - 1);
  lock.unlock();
  if (was_full) serial_driver::wake_service();  // a reader that stopped at a full ring goes on
  return byte;
}

uint16_t CB_RxBuffData() { return rings().rx_count.load(); }

uint16_t CB_TxBuffData() { return rings().tx_count.load(); }

uint8_t CB_TxIdle() { return rings().tx_idle.load(); }

void CB_RxClear() {
  ring_buffers& r = rings();
  bool was_full;
  {
    std::lock_guard<std::mutex> lock(r.mu);
    was_full = r.rx_count == CB_RX_SIZE;
    r.rx_rd = r.rx_wr = 0;
    r.rx_count = 0;
  }
  if (was_full) serial_driver::wake_service();
}

void CB_SerialInterrupt() {
  const int fd = current_fd.load();
  if (fd < 0) return;
  ring_buffers& r = rings();

  // Transmit step: hand the device as much of the ring as it takes, in ring order.
  {
    std::lock_guard<std::mutex> lock(r.mu);
    bool drained = false;
    while (r.tx_count > 0 && !r.hung_up) {
      const uint16_t run = static_cast<uint16_t>(std::min<int>(r.tx_count, CB_TX_SIZE - r.tx_rd));
      const long n = serial_driver::port_write(fd, r.tx + r.tx_rd, run);
      if (n <= 0) break;
      r.tx_rd = static_cast<uint16_t>((r.tx_rd + n) % CB_TX_SIZE);
      r.tx_count = static_cast<uint16_t>(r.tx_count - n);
      drained = true;
    }
    if (r.hung_up && r.tx_count > 0) {
      r.tx_count = 0;
      r.tx_rd = r.tx_wr;
      drained = true;
    }
    if (r.tx_count == 0 && !drained) r.tx_idle = 1;  // the device took the last bytes
    if (drained) r.tx_room.notify_all();
  }

  // Receive step: as much as the device has and the ring can take. What does not fit stays
  // in the device until the foreground makes room (CB_Getc, CB_RxClear wake the service).
  uint8_t buf[1024];
  for (;;) {
    const size_t room = CB_RX_SIZE - r.rx_count.load();
    if (room == 0) break;
    const long n = serial_driver::port_read(fd, buf, std::min(room, sizeof buf));
    if (n == 0) break;
    if (n < 0) {  // end of line: the peer is gone (hang-up, unplugged adapter)
      std::lock_guard<std::mutex> lock(r.mu);
      if (!r.hung_up) {
        r.hung_up = true;
        r.tx_count = 0;
        r.tx_rd = r.tx_wr;
        r.tx_idle = 1;
        r.tx_room.notify_all();
      }
      break;
    }
    std::lock_guard<std::mutex> lock(r.mu);
    r.hung_up = false;
    for (long i = 0; i < n && r.rx_count < CB_RX_SIZE; ++i) {
      r.rx[r.rx_wr] = buf[i];
      r.rx_wr = static_cast<uint16_t>((r.rx_wr + 1) % CB_RX_SIZE);
      r.rx_count = static_cast<uint16_t>(r.rx_count + 1);
    }
    r.rx_data.notify_all();
  }
}
