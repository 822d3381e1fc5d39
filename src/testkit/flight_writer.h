// Writes binary flight files: every record kind of the format into a byte stream, plus the
// decrypt table. Tests, the sample flights (testkit/flight_sample.h) and the recorder
// emulator build their flights with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/record_walk.h"

// Fields of a header record. Texts longer than their field (width - 1) are cut.
struct header_fields {
  std::string pilot;           // at most 18 characters
  std::string glider_type;     // at most 11
  std::string glider_id;       // at most 7
  std::string competition_id;  // at most 3
  uint8_t class_index = 0;     // 0..6 name a class, 7: a class text record follows
  uint8_t datum = 100;         // index into the datum table, 255 unknown
  uint8_t fix_accuracy = 50;
  std::string gps_receiver;  // at most 59
};

// One point of a declared task.
struct task_point {
  // Presence flag as stored in the task record; 0 leaves the slot unused. A signing recorder
  // marks its first point 3, its last point 2 and the points between 1, which is also how
  // the IGC verifier rebuilds the flags from the C lines.
  uint8_t flag = 1;
  int32_t latitude = 0;   // 1/60000 degree
  int32_t longitude = 0;  // 1/60000 degree
  std::string name;       // at most 8 characters
};

// Fields of a task record. Slots of points beyond its size stay absent (flag zero).
struct task_fields {
  int32_t declaration_time = 0;                      // seconds of the day
  std::array<uint8_t, 3> declaration_date{1, 1, 0};  // day, month, two-digit year
  std::array<uint8_t, 3> flight_date{1, 1, 0};       // day, month, two-digit year
  int16_t task_number = 1;
  int8_t turnpoint_count = 0;
  std::vector<task_point> points;  // at most 12
};

// Builds one record stream. Every method appends one record (tag and payload, big-endian)
// exactly as given; nothing checks the order of records, so tests can write any stream.
class flight_writer {
 public:
  // Starts an empty stream with the default decrypt table: the payload length of every
  // fixed-length kind at its tag, the tag itself for text tags, 0 elsewhere.
  flight_writer();

  void start(uint8_t flight_number);                               // 0x80 "STReRAZ", 0, number
  void date(uint8_t day, uint8_t month, uint16_t year);            // 0xFB
  void identity(std::string_view manufacturer, uint16_t serial);   // 0xF6 "KVT00123"
  void version(uint8_t hardware_tenths, uint8_t firmware_tenths);  // 0x7F
  void header(const header_fields& h);                             // 0xFD
  void class_text(std::string_view text);                          // 0xF1, at most 8 characters
  void fix_mask(uint16_t mask);  // 0xFF; sets the fix extension count
  void k_mask(uint16_t mask);    // 0xFE; sets the K extension count
  void origin(int32_t time, int32_t latitude, int32_t longitude);  // 0xA0

  // A fix at absolute time and position (0xBF valid, 0xC3 invalid). Emits an origin record
  // at this fix first when there is none yet or when the time offset would leave 0..65535
  // or a position difference -32768..32767.
  void fix(bool valid, int32_t time, int32_t latitude, int32_t longitude, int16_t pressure_alt,
           int16_t gnss_alt);
  // A fix record with the offsets given as they stand in the record, whatever the origin.
  void fix_offsets(bool valid, uint16_t dt, int16_t dlat, int16_t dlon, int16_t pressure_alt,
                   int16_t gnss_alt);

  void fix_extension(std::span<const int16_t> values);            // 0xF9
  void k_data(uint8_t offset, std::span<const uint16_t> values);  // 0xFA
  void event(std::string_view text);                              // 0xF4, at most 8 chars
  void task(const task_fields& t);                                // 0xF7
  void text(std::string_view line);  // text record: tag = length, 1..63 characters
  // An unknown record; also sets the decrypt table entry for the tag to the payload size.
  void unknown(uint8_t tag, std::span<const uint8_t> payload);
  void padding(std::size_t count);  // count zero bytes
  // 0xF0: n, type, 64-byte area holding `area` (at most 64 bytes, zero-filled behind).
  // n is written as given, so a test can give an n beyond the area.
  void rsa_signature(uint8_t type, std::span<const uint8_t> area, uint8_t n);
  void crc_signature(std::string_view letters);  // 0xF5, 22 letters (zero-filled if fewer)
  void end();                                    // 0x40 and 9 zero bytes

  // Any tag with any payload, for streams outside the format.
  void record(uint8_t tag, std::span<const uint8_t> payload);

  // The record stream written so far.
  const std::vector<uint8_t>& stream() const { return stream_; }
  std::vector<uint8_t>& stream() { return stream_; }
  // The decrypt table appended by file().
  std::array<uint8_t, 256>& decrypt_table() { return decrypt_; }
  const std::array<uint8_t, 256>& decrypt_table() const { return decrypt_; }
  // The whole file: stream followed by the 256-byte decrypt table.
  std::vector<uint8_t> file() const;

  uint16_t fix_ext_count() const { return count_extensions(fix_mask_); }
  uint16_t k_ext_count() const { return count_extensions(k_mask_); }
  // The origin the next fix() is relative to (valid once an origin record was written).
  const origin_state& current_origin() const { return origin_; }

 private:
  void put8(uint8_t v) { stream_.push_back(v); }
  void put16(uint16_t v);
  void put32(uint32_t v);
  void put_text(std::string_view s, std::size_t width);

  std::vector<uint8_t> stream_;
  std::array<uint8_t, 256> decrypt_{};
  uint16_t fix_mask_ = 0;
  uint16_t k_mask_ = 0;
  origin_state origin_{};
  bool have_origin_ = false;
};

// The default decrypt table of flight_writer.
std::array<uint8_t, 256> default_decrypt_table();

// Appends the end record to a (signed or unsigned) stream and then the decrypt table:
// the bytes of a complete binary flight file.
std::vector<uint8_t> finish_flight(const std::vector<uint8_t>& stream,
                                   const std::array<uint8_t, 256>& decrypt);
