// Writes binary flight files: every record kind of the format into a byte stream, plus the
// decrypt table, and sample flights generated from a seed. Tests, benchmarks, the sample
// generator program and the recorder emulator build their flights with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/read_eng.h"

// Fields of a header record. Texts longer than their field (width - 1) are cut.
struct header_fields {
  std::string pilot;           // at most 18 characters
  std::string glider_type;     // at most 11
  std::string glider_id;       // at most 7
  std::string competition_id;  // at most 3
  uint8_t class_index = 0;     // 0..6 name a class, 7: a class text record follows
  uint8_t datum = 100;         // index into the datum table, 255 unknown
  uint8_t fix_accuracy = 50;
  std::string gps_receiver;    // at most 59
};

// One point of a declared task.
struct task_point {
  bool present = true;
  int32_t latitude = 0;   // 1/60000 degree
  int32_t longitude = 0;  // 1/60000 degree
  std::string name;       // at most 8 characters
};

// Fields of a task record. Slots of points beyond its size stay absent (flag zero).
struct task_fields {
  int32_t declaration_time = 0;                     // seconds of the day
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

  void start(uint8_t flight_number);                       // 0x80 "STReRAZ", 0, number
  void date(uint8_t day, uint8_t month, uint16_t year);    // 0xFB
  void identity(std::string_view manufacturer, uint16_t serial);  // 0xF6 "KVT00123"
  void version(uint8_t hardware_tenths, uint8_t firmware_tenths);  // 0x7F
  void header(const header_fields& h);                     // 0xFD
  void class_text(std::string_view text);                  // 0xF1, at most 8 characters
  void fix_mask(uint16_t mask);                            // 0xFF; sets the fix extension count
  void k_mask(uint16_t mask);                              // 0xFE; sets the K extension count
  void origin(int32_t time, int32_t latitude, int32_t longitude);  // 0xA0

  // A fix at absolute time and position (0xBF valid, 0xC3 invalid). Emits an origin record
  // at this fix first when there is none yet or when the time offset would leave 0..65535
  // or a position difference -32768..32767.
  void fix(bool valid, int32_t time, int32_t latitude, int32_t longitude, int16_t pressure_alt,
           int16_t gnss_alt);
  // A fix record with the offsets given as they stand in the record, whatever the origin.
  void fix_offsets(bool valid, uint16_t dt, int16_t dlat, int16_t dlon, int16_t pressure_alt,
                   int16_t gnss_alt);

  void fix_extension(std::span<const int16_t> values);             // 0xF9
  void k_data(uint8_t offset, std::span<const uint16_t> values);   // 0xFA
  void event(std::string_view text);                               // 0xF4, at most 8 chars
  void task(const task_fields& t);                                 // 0xF7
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

// ---- Sample flights --------------------------------------------------------------------

// Which signature the sample's stream is written to suit: rsa puts header and event lines into text records and writes no
// header, class text, event, unknown or padding records; crc writes the binary header,
// class text and event records and no unknown or padding records; none (unsigned) writes
// every kind, padding and an unknown record included. In all styles K offsets stay below
// 128, the flight number is at least 1 and mask bit 15 is unused.
enum class signing_style { none, rsa, crc };

struct sample_options {
  uint32_t seed = 1;
  uint32_t duration_s = 3600;        // seconds of fixes, one per second
  signing_style style = signing_style::none;
  uint16_t fix_mask = 0x2001;        // FXA and ENL
  uint16_t k_mask = 0x0088;          // GSP and HDT
  uint16_t k_interval_s = 60;        // one K record per this many fixes (0: none)
  uint8_t flight_number = 1;         // at least 1 (raised to 1 if 0)
  uint16_t serial = 123;
  std::string manufacturer = "KVT";
  uint8_t day = 15, month = 7;
  uint16_t year = 26;                // within the century
  int32_t start_time = 10 * 3600;    // seconds of the day of the first fix
  int32_t start_latitude = 46 * 60000 + 12345;   // 1/60000 degree
  int32_t start_longitude = 14 * 60000 + 23456;  // 1/60000 degree
  uint8_t class_index = 7;           // 7: class given as text ("CLUB")
  std::string recorder_type;         // when set, a text line "HFFTYFRTYPE:<value>"
  bool keep_fixes = true;            // fill sample_flight::fixes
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

// Appends the end record to a (signed or unsigned) stream and then the decrypt table:
// the bytes of a complete binary flight file.
std::vector<uint8_t> finish_flight(const std::vector<uint8_t>& stream,
                                   const std::array<uint8_t, 256>& decrypt);

// generate_sample_flight + finish_flight without a signature record.
std::vector<uint8_t> unsigned_sample_file(const sample_options& options);
