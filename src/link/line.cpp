/*
 * Implements the link's line on top of the serial driver and the steady clock, and holds the one
 * pointer that decides which line the link uses. While that pointer is null, the serial line
 * serves.
 */
#include "link/line.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "serial/cb.h"

namespace {

void real_sleep(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class serial_port_line final : public link_line {
 public:
  void put(uint8_t byte) override { CB_Putc(byte); }
  uint8_t get() override { return CB_Getc(); }
  uint16_t available() override { return CB_RxBuffData(); }
  void clear() override { CB_RxClear(); }
  void flush() override {
    while (CB_TxBuffData() != 0) real_sleep(1);
  }
  void pause(unsigned ms) override { real_sleep(ms); }
  clock::time_point now() override { return clock::now(); }
  void wait_until(clock::time_point until, std::stop_token stop) override {
    std::mutex mu;
    std::condition_variable_any wake;  // woken by a stop request only
    std::unique_lock<std::mutex> lock(mu);
    // The predicate is always false, so a spurious wake-up goes back to waiting; only the deadline
    // or a stop request ends it.
    wake.wait_until(lock, stop, until, [] { return false; });
  }
};

std::atomic<link_line*> current{nullptr};

}  // namespace

link_line& serial_line() {
  static serial_port_line* const line = new serial_port_line;  // used by exit-time threads
  return *line;
}

link_line& link_current_line() {
  // Loaded once, so a concurrent link_set_line(nullptr) cannot slip in between the test and the
  // dereference.
  link_line* const line = current.load();
  return line ? *line : serial_line();
}

void link_set_line(link_line* line) { current = line; }
