// Sample flights generated from a seed, written with the flight writer in the style of a
// signing recorder. Tests, benchmarks, kvt-flightgen and the recorder emulator use them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Which signature the sample's stream is written to suit: rsa puts header and event lines into text
// records and writes no header, class text, event, unknown or padding records; crc writes the
// binary header, class text and event records and no unknown or padding records; none (unsigned)
// writes every kind, padding and an unknown record included. In all styles K offsets stay below
// 128, the flight number is at least 1 and mask bit 15 is unused.
enum class signing_style { none, rsa, crc };

// What a recorder's clock does at midnight: its count of seconds goes on (86400 and more on
// the next day), or starts again at 0.
enum class recorder_clock { counts_on, starts_again };

struct sample_options {
  uint32_t seed = 1;
  uint32_t duration_s = 3600;  // seconds of fixes, one per second
  signing_style style = signing_style::none;
  uint16_t fix_mask = 0x2001;  // FXA and ENL
  uint16_t k_mask = 0x0088;    // GSP and HDT
  uint16_t k_interval_s = 60;  // one K record per this many fixes (0: none)
  uint8_t flight_number = 1;   // at least 1 (raised to 1 if 0)
  uint16_t serial = 123;
  std::string manufacturer = "KVT";
  uint8_t day = 15, month = 7;
  uint16_t year = 26;  // within the century
  // The recorder's count at the first fix: seconds after midnight of the flight's day, or
  // later for a clock that counted on from the days before (counts_on only).
  int32_t start_time = 10 * 3600;
  recorder_clock clock = recorder_clock::counts_on;
  uint16_t fix_interval_s = 1;  // seconds from one fix to the next (the flight model's step)
  uint8_t task_points = 6;      // points of the declared task, at most 12 (0: no task)
  // crc style only: padding runs among the records and, now and then, an unknown record (the
  // none style writes them anyway).
  bool padding_and_unknown = false;
  int32_t start_latitude = 46 * 60000 + 12345;   // 1/60000 degree
  int32_t start_longitude = 14 * 60000 + 23456;  // 1/60000 degree
  uint8_t class_index = 7;                       // 7: class given as text ("CLUB")
  std::string recorder_type;                     // when set, a text line "HFFTYFRTYPE:<value>"
  bool keep_fixes = true;                        // fill sample_flight::fixes
};

// What the generator wrote, for tests to compare with what readers make of it.
struct sample_fix {
  int32_t time;
  int32_t latitude;
  int32_t longitude;
  int16_t pressure_alt;
  int16_t gnss_alt;
  char validity;
};

struct sample_flight {
  // From the start record up to, NOT including, the signature record and the end record.
  std::vector<uint8_t> stream;
  std::array<uint8_t, 256> decrypt{};
  std::vector<sample_fix> fixes;  // every fix in order (empty unless keep_fixes)
  sample_fix first_fix{};
  sample_fix last_fix{};
  std::size_t fix_count = 0;
  std::size_t event_count = 0;
  std::size_t k_count = 0;
  std::size_t origin_count = 0;
};

// A glider flight at 1 s fixes: launch, climbs in thermals (circling), glides between them,
// final glide and landing. Deterministic for a given set of options.
sample_flight generate_sample_flight(const sample_options& options);

// generate_sample_flight + finish_flight without a signature record.
std::vector<uint8_t> unsigned_sample_file(const sample_options& options);
