/*
 * Builds a flight recording in memory by appending tagged records to one byte stream, in whatever
 * order the caller makes the calls. Fixes are stored as 16-bit offsets from the last origin
 * record, which fix() writes itself when it needs a new one. Beside the stream runs a table of
 * payload lengths by tag, which unknown() extends. A finished file is the stream, an end record
 * and then that table: file() adds only the table, while finish_flight adds the end record too.
 */
#include "testkit/flight_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "format/byte_order.h"
#include "format/task_record.h"

std::array<uint8_t, 256> default_decrypt_table() {
  std::array<uint8_t, 256> t{};
  for (size_t tag = 1; tag < t.size(); ++tag) {
    const auto u = static_cast<uint8_t>(tag);
    // Fix extension and K data records vary in length with the number of values written, so a
    // length per tag cannot describe them and their entries stay 0, like those of unknown tags.
    if (is_text_tag(u) || (is_known_tag(u) && u != TAG_FIX_EXT && u != TAG_K_DATA))
      t[tag] = static_cast<uint8_t>(record_payload_length(u, 0, 0, t.data()));
  }
  return t;
}

flight_writer::flight_writer() : decrypt_(default_decrypt_table()) {}

void flight_writer::put16(uint16_t v) {
  uint8_t b[2];
  ::put16(b, v);
  stream_.insert(stream_.end(), b, b + 2);
}

void flight_writer::put32(uint32_t v) {
  uint8_t b[4];
  ::put32(b, v);
  stream_.insert(stream_.end(), b, b + 4);
}

// Fills exactly width bytes and keeps at least one closing zero: ten characters in a width of 8
// become seven and a zero. The width must be at least 1, or width - 1 wraps round.
void flight_writer::put_text(std::string_view s, std::size_t width) {
  const std::size_t n = std::min(s.size(), width - 1);
  stream_.insert(stream_.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
  stream_.insert(stream_.end(), width - n, 0);
}

void flight_writer::record(uint8_t tag, std::span<const uint8_t> payload) {
  put8(tag);
  stream_.insert(stream_.end(), payload.begin(), payload.end());
}

void flight_writer::start(uint8_t flight_number) {
  put8(TAG_START);
  put_text(FILE_MAGIC, 8);
  put8(flight_number);
}

void flight_writer::date(uint8_t day, uint8_t month, uint16_t year) {
  put8(TAG_DATE);
  put8(day);
  put8(month);
  put16(year);
}

void flight_writer::identity(std::string_view manufacturer, uint16_t serial) {
  char text[16];
  // "KVT" and 123 give "KVT00123". A shorter manufacturer is not padded, so the digits then move
  // to the left.
  std::snprintf(text, sizeof text, "%.3s%05u", std::string(manufacturer).c_str(),
                static_cast<unsigned>(serial % 100000u));
  put8(TAG_IDENTITY);
  put_text(text, LEN_IDENTITY);
}

void flight_writer::version(uint8_t hardware_tenths, uint8_t firmware_tenths) {
  put8(TAG_VERSION);
  put8(hardware_tenths);
  put8(firmware_tenths);
}

void flight_writer::header(const header_fields& h) {
  put8(TAG_HEADER);
  // Kept as an index and not a pointer, because the insert below may move the stream's memory. The
  // block starts as zeros, so the texts copied into it need no terminator of their own.
  const std::size_t base = stream_.size();
  stream_.insert(stream_.end(), LEN_HEADER, 0);
  auto field = [&](int offset, const std::string& s, std::size_t width) {
    const std::size_t n = std::min(s.size(), width - 1);
    std::memcpy(stream_.data() + base + offset, s.data(), n);
  };
  field(HDR_PILOT, h.pilot, 19);
  field(HDR_GLIDER_TYPE, h.glider_type, 12);
  field(HDR_GLIDER_ID, h.glider_id, 8);
  field(HDR_COMPETITION_ID, h.competition_id, 4);
  stream_[base + HDR_CLASS_INDEX] = h.class_index;
  stream_[base + HDR_DATUM] = h.datum;
  stream_[base + HDR_FIX_ACCURACY] = h.fix_accuracy;
  field(HDR_GPS_RECEIVER, h.gps_receiver, 60);
}

void flight_writer::class_text(std::string_view text) {
  put8(TAG_CLASS_TEXT);
  put_text(text, LEN_CLASS_TEXT);
}

void flight_writer::fix_mask(uint16_t mask) {
  put8(TAG_FIX_MASK);
  put16(0);
  put16(mask);
  fix_mask_ = mask;
}

void flight_writer::k_mask(uint16_t mask) {
  put8(TAG_K_MASK);
  put16(0);
  put16(mask);
  k_mask_ = mask;
}

void flight_writer::origin(int32_t time, int32_t latitude, int32_t longitude) {
  put8(TAG_ORIGIN);
  put32(static_cast<uint32_t>(time));
  put32(static_cast<uint32_t>(latitude));
  put32(static_cast<uint32_t>(longitude));
  origin_ = {time, latitude, longitude};
  have_origin_ = true;
}

void flight_writer::fix(bool valid, int32_t time, int32_t latitude, int32_t longitude,
                        int16_t pressure_alt, int16_t gnss_alt) {
  // Taken in 64 bits, since the difference of two 32-bit values can overflow 32 bits.
  const int64_t dt = int64_t{time} - origin_.time;
  const int64_t dlat = int64_t{latitude} - origin_.latitude;
  const int64_t dlon = int64_t{longitude} - origin_.longitude;
  // Time offsets are unsigned and position offsets signed. With an origin at 36000 s, a fix at
  // 101535 s still fits (65535) and one at 101536 s needs a new origin, as does a clock that jumps
  // back.
  if (!have_origin_ || dt < 0 || dt > 65535 || dlat < -32768 || dlat > 32767 || dlon < -32768 ||
      dlon > 32767) {
    origin(time, latitude, longitude);
  }
  // Computed again from origin_, which origin() may just have replaced; after a new origin all
  // three offsets are 0.
  fix_offsets(valid, static_cast<uint16_t>(time - origin_.time),
              static_cast<int16_t>(latitude - origin_.latitude),
              static_cast<int16_t>(longitude - origin_.longitude), pressure_alt, gnss_alt);
}

// Writes the offsets as given and does not look for an origin, so a direct caller must have
// written the one they refer to.
void flight_writer::fix_offsets(bool valid, uint16_t dt, int16_t dlat, int16_t dlon,
                                int16_t pressure_alt, int16_t gnss_alt) {
  put8(valid ? TAG_FIX_VALID : TAG_FIX_INVALID);
  put16(dt);
  put16(static_cast<uint16_t>(dlat));
  put16(static_cast<uint16_t>(dlon));
  put16(static_cast<uint16_t>(pressure_alt));
  put16(static_cast<uint16_t>(gnss_alt));
}

// The record carries no count: pass one value for each bit set in the fix mask, in the order of
// the bits, or a reader cannot tell where the record ends.
void flight_writer::fix_extension(std::span<const int16_t> values) {
  put8(TAG_FIX_EXT);
  for (int16_t v : values) put16(static_cast<uint16_t>(v));
}

void flight_writer::k_data(uint8_t offset, std::span<const uint16_t> values) {
  put8(TAG_K_DATA);
  put8(offset);
  for (uint16_t v : values) put16(v);
}

void flight_writer::event(std::string_view text) {
  put8(TAG_EVENT);
  put_text(text, LEN_EVENT);
}

void flight_writer::task(const task_fields& t) {
  put8(TAG_TASK);
  put32(static_cast<uint32_t>(t.declaration_time));
  for (uint8_t b : t.declaration_date) put8(b);
  for (uint8_t b : t.flight_date) put8(b);
  put16(static_cast<uint16_t>(t.task_number));
  put8(static_cast<uint8_t>(t.turnpoint_count));
  // The slots in the order of the task record's layout: use bytes, longitudes, latitudes,
  // names.
  constexpr std::size_t kSlots = TASK_POINTS;
  // The record has a fixed size: points past the last slot are dropped and unused slots are zeros.
  // The turn point count above is written as given, not taken from the points.
  const std::size_t n = std::min(t.points.size(), kSlots);
  for (std::size_t i = 0; i < kSlots; ++i) put8(i < n ? t.points[i].flag : 0);
  for (std::size_t i = 0; i < kSlots; ++i)
    put32(i < n ? static_cast<uint32_t>(t.points[i].longitude) : 0);
  for (std::size_t i = 0; i < kSlots; ++i)
    put32(i < n ? static_cast<uint32_t>(t.points[i].latitude) : 0);
  for (std::size_t i = 0; i < kSlots; ++i)
    put_text(i < n ? t.points[i].name : "", TASK_NAME_LENGTH);
}

void flight_writer::text(std::string_view line) {
  // The tag of a text record is its length, so a line of 10 characters gets tag 10. An empty line
  // becomes a single space, because a 0 would be a padding byte; a line over TAG_TEXT_LAST is cut.
  const std::size_t n = std::clamp<std::size_t>(line.size(), 1, TAG_TEXT_LAST);
  put8(static_cast<uint8_t>(n));
  for (std::size_t i = 0; i < n; ++i) put8(i < line.size() ? static_cast<uint8_t>(line[i]) : ' ');
}

void flight_writer::unknown(uint8_t tag, std::span<const uint8_t> payload) {
  record(tag, payload);
  // The table holds one length per tag for the whole file, so records sharing a tag must have
  // equal payload lengths, at most 255 to fit the byte; the last call sets the entry.
  decrypt_[tag] = static_cast<uint8_t>(payload.size());
}

void flight_writer::padding(std::size_t count) { stream_.insert(stream_.end(), count, 0); }

// The stream takes n before type, the reverse of the arguments. The area fills 64 bytes, cut or
// padded with zeros.
void flight_writer::rsa_signature(uint8_t type, std::span<const uint8_t> area, uint8_t n) {
  put8(TAG_RSA_SIGNATURE);
  put8(n);
  put8(type);
  const std::size_t k = std::min<std::size_t>(area.size(), 64);
  stream_.insert(stream_.end(), area.begin(), area.begin() + static_cast<std::ptrdiff_t>(k));
  stream_.insert(stream_.end(), 64 - k, 0);
}

void flight_writer::crc_signature(std::string_view letters) {
  put8(TAG_CRC_SIGNATURE);
  for (std::size_t i = 0; i < LEN_CRC_SIGNATURE; ++i)
    put8(i < letters.size() ? static_cast<uint8_t>(letters[i]) : 0);
}

void flight_writer::end() {
  put8(TAG_END);
  stream_.insert(stream_.end(), LEN_END, 0);
}

// Adds no end record, so call end() first for a complete file.
std::vector<uint8_t> flight_writer::file() const {
  std::vector<uint8_t> f(stream_);
  f.insert(f.end(), decrypt_.begin(), decrypt_.end());
  return f;
}

// For a stream that has no end record yet, such as sample_flight::stream; one that already went
// through end() would get a second.
std::vector<uint8_t> finish_flight(const std::vector<uint8_t>& stream,
                                   const std::array<uint8_t, 256>& decrypt_table) {
  std::vector<uint8_t> f;
  f.reserve(stream.size() + 1 + LEN_END + 256);
  f = stream;
  f.push_back(TAG_END);
  f.insert(f.end(), LEN_END, 0);
  f.insert(f.end(), decrypt_table.begin(), decrypt_table.end());
  return f;
}
