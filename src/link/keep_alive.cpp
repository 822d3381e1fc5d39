#include "link/keep_alive.h"

#include <chrono>
#include <stop_token>

#include "link/protocol.h"
#include "link/wire.h"

namespace {

uint16_t ticks = 0;  // touched by the timer thread only (and by tests calling time_synchro)

keep_alive_timer* running_timer = nullptr;  // the one keep_alive_timer alive, for oldtime

// One tick on line: every 18th, while hotmode is set, a SYN is queued.
void tick(link_line& line) {
  ++ticks;
  if (ticks % 18 == 0 && hotmode.load() != 0) line.put(SYN);
}

// Timer thread: ticks at 18.2 Hz on a fixed schedule of the line's clock, so the SYN cadence
// does not drift.
void timer_loop(std::stop_token stop, link_line* line) {
  const auto period = std::chrono::nanoseconds(1'000'000'000LL * 10 / 182);
  auto next = line->now() + period;
  while (!stop.stop_requested()) {
    line->wait_until(next, stop);
    if (stop.stop_requested()) break;
    tick(*line);
    next += period;
    const auto now = line->now();
    if (next < now - period * 18) next = now + period;  // the machine slept: start afresh
  }
}

}  // namespace

void time_synchro() { tick(link_current_line()); }

keep_alive_timer::keep_alive_timer(link_line& line)
    : thread_(timer_loop, &line), exit_hook_(oldtime, nullptr) {
  running_timer = this;
}

keep_alive_timer::~keep_alive_timer() {
  stop();
  if (running_timer == this) running_timer = nullptr;
}

void keep_alive_timer::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

void oldtime() {
  if (running_timer != nullptr) running_timer->stop();
}
