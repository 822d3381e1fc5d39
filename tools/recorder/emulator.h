// The flight recorder's side of the serial link, for testing downloads without
// hardware. It holds flights in a memory of 32768-byte pages, keeps a logbook of them, and
// answers the host's wake-up and commands (logbook, range selection, block sizes, data
// blocks, decrypt table, memory layout) with checksummed blocks, optionally paced at a baud
// rate and with faults injected per command and per occurrence.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/directory_record.h"
#include "recorder/faults.h"
#include "recorder/flight_image.h"
#include "recorder/options.h"

namespace recorder {

// The recorder: its memory, logbook and the command state machine.
class emulator {
 public:
  // Lays the flights out in memory one after another from the start address, wrapping from
  // the last page to the first. Fails when they do not fit or the options are inconsistent.
  bool load(const options& o, std::vector<flight_image> flights, std::string* error);

  // The 95-byte directory record of flight i (in memory order), as sent for 0xCD.
  std::array<uint8_t, dirrec::kSize> directory_record(size_t i) const;
  size_t flight_count() const { return flights_.size(); }
  // Linear memory address (0 = first page, offset 0) where flight i begins.
  uint32_t flight_start(size_t i) const { return placed_[i]; }

  // Serves the line on fd (readable and writable) until stop becomes true. pace_fd is a
  // descriptor whose termios speed "auto" pacing follows (-1: the line's own device).
  void serve(int fd, int pace_fd, const std::atomic<bool>& stop);

  // One line of the memory map per flight, for the start-up report.
  std::vector<std::string> memory_map() const;

 private:
  struct answer;
  void handle_command(uint8_t command);
  void select(const uint8_t* payload);
  void respond(uint8_t command, answer a);
  void respond(uint8_t command, answer a, fault* f);
  void endless_logbook(const fault& f);
  fault* fault_for(uint8_t command);
  void emit(const uint8_t* data, size_t n);
  bool read_byte(uint8_t* b, int timeout_ms);
  void log(const std::string& line) const;
  uint32_t mem_size() const { return (last_ - first_ + 1u) * kPageSize; }

  options opt_;
  std::vector<flight_image> flights_;
  std::vector<flight_facts> facts_;
  std::vector<uint32_t> placed_;
  std::vector<uint8_t> memory_;
  uint8_t first_ = 8, last_ = 15;
  bool selected_ = false;
  uint32_t sel_start_ = 0, sel_length_ = 0;
  int fd_ = -1, pace_fd_ = -1;
  const std::atomic<bool>* stop_ = nullptr;
  std::chrono::steady_clock::time_point line_free_{};
};

}  // namespace recorder
