// The register layer's ports, the same on every platform: up to four opened devices (slots),
// the current one, and the exit hook that puts their original settings back. The device
// work itself is serial_port's (port_posix.cpp, port_win.cpp); the service thread's work
// is the platform's (com_posix.cpp, com_win.cpp).
#include <mutex>
#include <thread>

#include "os/exit_hooks.h"
#include "serial/com.h"
#include "serial/detail/driver_state.h"
#include "serial/detail/port.h"

namespace serial_driver {
std::atomic<int> current_fd{-1};
std::thread service;
std::atomic<bool> service_stop{false};
}  // namespace serial_driver

using serial_driver::current_fd;

namespace {

constexpr int kSlots = 4;
serial_port slots[kSlots];
int current_slot = -1;
int restore_hook = -1;  // the exit hook of ComRestore while settings may be saved

serial_port* current() { return current_slot >= 0 ? &slots[current_slot] : nullptr; }

// The signal part of the exit hook: every original setting back, the ports stay open.
void restore_settings_now() {
  for (const serial_port& p : slots) p.restore_original();
}

}  // namespace

namespace serial_driver {

serial_port* current_port() { return current(); }

void stop_service() {
  if (!service.joinable()) return;
  service_stop = true;
  wake_service();
  service.join();
  service_stop = false;
}

serial_result open_port(const std::string& device) {
  int slot = -1;
  for (int i = 0; i < kSlots; ++i)
    if (!slots[i].has_original() && !slots[i].is_open()) {
      slot = i;
      break;
    }
  if (slot < 0) return serial_result::fail("too many serial ports opened");
  serial_result opened = slots[slot].open(device);
  if (!opened) return opened;
  service_new_port();  // the buffer layer serves one port: the new one from now on
  current_slot = slot;
  current_fd = slots[slot].io_number(slot);
  return opened;
}

void release_current_port() {
  stop_service();
  if (current_slot < 0) return;
  serial_port& p = slots[current_slot];
  current_slot = -1;
  current_fd = -1;
  p.close();
}

serial_result set_line(uint32_t speed, uint8_t data_bits, char parity, uint8_t stop_bits) {
  serial_port* p = current();
  if (p == nullptr) return serial_result::fail("speed not supported");
  return p->set_line(speed, data_bits, parity, stop_bits);
}

}  // namespace serial_driver

int ComStore() {
  serial_port* p = current();
  if (p == nullptr || !p->save_original()) return 0;
  p->discard_input();
  // From now on an ending signal puts the settings back, and so does the exit.
  if (restore_hook < 0) restore_hook = add_exit_hook(ComRestore, restore_settings_now);
  return 1;
}

int ComInit(uint32_t speed, uint8_t data_bits, char parity, uint8_t stop_bits) {
  return serial_driver::set_line(speed, data_bits, parity, stop_bits) ? 1 : 0;
}

void ComRestore() {
  serial_driver::release_service();
  current_fd = -1;
  current_slot = -1;
  for (serial_port& p : slots) p.close();
  remove_exit_hook(restore_hook);
  restore_hook = -1;
  // Wake anybody still waiting on the rings; without a port they return at once.
  auto& r = serial_driver::rings();
  std::lock_guard<std::mutex> lock(r.mu);
  r.tx_room.notify_all();
  r.rx_data.notify_all();
}
