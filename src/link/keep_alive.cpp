#include "link/keep_alive.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "link/protocol.h"
#include "link/wire.h"
#include "serial/cb.h"

namespace {

uint16_t ticks = 0;  // touched by the timer thread only (and by tests calling time_synchro)

TimeSynchro* running_timer = nullptr;  // the one TimeSynchro alive, for oldtime

// Timer thread: ticks at 18.2 Hz on a fixed schedule, so the SYN cadence does not drift.
void timer_loop(std::stop_token stop) {
  using clock = std::chrono::steady_clock;
  const auto period = std::chrono::nanoseconds(1'000'000'000LL * 10 / 182);
  auto next = clock::now() + period;
  std::mutex mu;
  std::condition_variable_any wake;  // woken by a stop request only
  std::unique_lock<std::mutex> lock(mu);
  while (!stop.stop_requested()) {
    wake.wait_until(lock, stop, next, [] { return false; });
    if (stop.stop_requested()) break;
    lock.unlock();
    time_synchro();
    lock.lock();
    next += period;
    const auto now = clock::now();
    if (next < now - period * 18) next = now + period;  // the machine slept: start afresh
  }
}

}  // namespace

void time_synchro() {
  ++ticks;
  if (ticks % 18 == 0 && hotmode.load() != 0) CB_Putc(SYN);
}

TimeSynchro::TimeSynchro() : thread_(timer_loop), exit_hook_(oldtime, nullptr) {
  running_timer = this;
}

TimeSynchro::~TimeSynchro() {
  stop();
  if (running_timer == this) running_timer = nullptr;
}

void TimeSynchro::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

void oldtime() {
  if (running_timer != nullptr) running_timer->stop();
}
