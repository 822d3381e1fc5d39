// A flight as the emulator holds it, read from a binary flight file, and the logbook facts
// the emulator reads from its record stream.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace recorder {

// One flight as the recorder keeps it: the record stream up to and including the end
// record (what lies in memory) and the decrypt table it sends on request.
struct flight_image {
  std::vector<uint8_t> stream;
  std::array<uint8_t, 256> decrypt{};
  std::string origin;  // file name or "sample N", for messages
};

// Splits a binary flight file (record stream, then the 256-byte decrypt table) into an
// image. Fails with a message when the file is too short or lacks the file magic.
bool split_flight_file(const std::vector<uint8_t>& file, const std::string& origin,
                       flight_image* out, std::string* error);

// The logbook facts of a flight, read from its record stream.
struct flight_facts {
  std::string date = "01.01.00";  // DD.MM.YY from the date record
  int32_t takeoff = 0;            // time of the first fix, seconds of the day
  int32_t landing = 0;            // time of the last fix
  std::string pilot;              // header record or "HFPLTPILOT:" text line
  std::string recorder_type;      // "HFFTYFRTYPE:" text line, empty when absent
  uint16_t serial = 0;            // identity record digits
  uint16_t flight_of_day = 1;     // start record byte 8
};
flight_facts read_facts(const flight_image& flight);

}  // namespace recorder
