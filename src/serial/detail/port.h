// One opened serial device: owns its descriptor (on Windows its handle and the named mutex
// that marks it taken) and its line settings, both those it had when the driver first read
// them (the original settings) and those the driver set. The original settings go back on
// the device when the port is closed, at the latest in the destructor. Implemented over
// termios (port_posix.cpp) and over the Win32 communications functions (port_win.cpp).
#pragma once

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>

#include "serial/detail/serial_result.h"

class serial_port {
 public:
  serial_port();
  ~serial_port();
  serial_port(const serial_port&) = delete;
  serial_port& operator=(const serial_port&) = delete;

  // Opens device for exclusive use, without waiting and without making it a controlling
  // terminal. The failure text is the reason alone ("in use by another program", the
  // system's message, ...). A port already open is closed first.
  serial_result open(const std::string& device);
  bool is_open() const;
  const std::string& device() const { return device_; }

  // How the buffer layer names this port (serial_driver::current_fd) when it is in slot
  // slot: the descriptor on POSIX systems, the slot on Windows.
  int io_number(int slot) const;

  // Reads the device's settings and keeps them as the original settings, unless kept
  // already. Fails when they cannot be read.
  serial_result save_original();
  bool has_original() const { return has_original_ != 0; }

  // Programs the line (see ComInit) and keeps the settings as the current ones; waits 1 ms
  // and discards pending input. The failure text is the system's message, or "speed not
  // supported" where the system gives none.
  serial_result set_line(uint32_t speed, uint8_t data_bits, char parity, uint8_t stop_bits);

  // Discards received input not yet read.
  void discard_input();

  // Puts the original settings back on the device, keeping the port open. Async-signal-safe;
  // nothing when no original settings are kept.
  void restore_original() const noexcept;

  // Puts the original settings back, forgets them, gives up the exclusive use and closes the
  // device. Nothing when it is not open.
  void close();

  // The platform's descriptor or handle, for the register layer's I/O.
  intptr_t native() const { return native_; }

 private:
  struct line_settings;   // termios, or DCB and COMMTIMEOUTS
  intptr_t native_ = -1;  // -1: not open (on Windows INVALID_HANDLE_VALUE)
  intptr_t lock_ = 0;     // Windows: the named mutex held while the port is open
  std::unique_ptr<line_settings> original_;
  std::unique_ptr<line_settings> current_;
  volatile sig_atomic_t has_original_ = 0;  // set once original_ is filled
  std::string device_;
};
