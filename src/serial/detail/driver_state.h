// State shared by the two layers of the serial driver (cb.cpp and the com_*.cpp); not for use
// outside src/serial.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "serial/cb.h"
#include "serial/detail/port.h"
#include "serial/detail/serial_result.h"

namespace serial_driver {

struct ring_buffers {
  std::mutex mu;                    // guards every field below
  std::condition_variable tx_room;  // signalled when the transmit ring loses bytes
  std::condition_variable rx_data;  // signalled when the receive ring gains bytes
  uint8_t tx[CB_TX_SIZE];
  std::atomic<uint16_t> tx_count{0};  // bytes queued; written under mu, read anywhere
  uint16_t tx_rd = 0, tx_wr = 0;
  std::atomic<uint8_t> tx_idle{1};  // 1 only while tx_count is 0 and nothing is in flight
  uint8_t rx[CB_RX_SIZE];
  std::atomic<uint16_t> rx_count{0};
  uint16_t rx_rd = 0, rx_wr = 0;
  bool hung_up = false;  // the device reported end of line; queued bytes go nowhere
};

ring_buffers& rings();

// Descriptor of the current port (on Windows the slot number of its handle), -1 when none is
// open.
extern std::atomic<int> current_fd;

// Platform part (com_posix.cpp, com_win.cpp): asks the service thread to look at the
// transmit ring again (after the idle flag changed) or at the receive ring (after the
// foreground took from it while it was full), and wakes it to see service_stop.
void wake_service();

// Empties both rings and sets the idle flag.
void reset_rings();

// Device I/O of the current port (fd as current_fd holds it) for the buffer layer; neither
// call waits for the line. port_write returns the bytes the device took (0 or less: none
// now); port_read returns the bytes moved into buf, 0 when nothing is waiting, -1 when the
// line is gone (hang-up, unplugged adapter).
long port_write(int fd, const uint8_t* data, size_t n);
long port_read(int fd, uint8_t* buf, size_t n);

// Opens device for CB_Init in a free slot (see serial_port::open) and makes it the current
// port. The failure text is the reason alone.
serial_result open_port(const std::string& device);

// The current port, nullptr when none is open.
serial_port* current_port();

// Programs the current port's line (ComInit); the failure text is the reason alone.
serial_result set_line(uint32_t speed, uint8_t data_bits, char parity, uint8_t stop_bits);

// Puts the current port's saved settings back (if saved), releases and closes it; no port
// is current afterwards. Used when CB_Init fails part-way.
void release_current_port();

// The service thread of the current port, started by the platform's ComInteruptEnable; it
// ends its loop when service_stop is set.
extern std::thread service;
extern std::atomic<bool> service_stop;

// Stops the service thread of the current port, if one runs.
void stop_service();

// Platform part: readies the service for a newly opened current port (stops the thread and
// drops what it held of the previous port).
void service_new_port();

// Platform part: stops the service thread and gives back what the driver took from the
// system while ports were open. Used by ComRestore.
void release_service();

}  // namespace serial_driver
