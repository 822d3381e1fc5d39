// The line the recorder link runs over: the few operations the link needs of a serial port
// (queue a byte, take a byte, count and discard what arrived, wait until what was queued is
// sent) and the time the link measures its patience and its keep-alive by (pauses, a clock
// and a wait until a point of it). The serial driver (serial/cb.h) is the real line and the
// default; a test puts a line of its own in its place (link_set_line) to play the recorder
// without a port and with a clock it moves itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>

class link_line {
 public:
  using clock = std::chrono::steady_clock;

  virtual ~link_line() = default;

  // Queues one byte for sending.
  virtual void put(uint8_t byte) = 0;
  // Takes the oldest received byte; callers ask available() first.
  virtual uint8_t get() = 0;
  // Number of received bytes not yet taken.
  virtual uint16_t available() = 0;
  // Discards every received byte not yet taken.
  virtual void clear() = 0;
  // Waits until every queued byte has been handed to the line.
  virtual void flush() = 0;
  // Pauses ms milliseconds: every pause of the link and of the download code above it.
  virtual void pause(unsigned ms) = 0;
  // The line's clock, and a wait until `until` on it that a stop request ends early (the
  // keep-alive timer's schedule).
  virtual clock::time_point now() = 0;
  virtual void wait_until(clock::time_point until, std::stop_token stop) = 0;
};

// The serial driver's current port as a line, on the system's clock.
link_line& serial_line();

// The line the link runs over: the one given to link_set_line, the serial line by default.
link_line& link_current_line();

// Makes line the link's line; nullptr restores the serial line. The caller keeps line alive
// while it is in use (a keep-alive timer holds the line it was started on).
void link_set_line(link_line* line);
