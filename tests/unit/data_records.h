// What the recorder sends, built for DATA-KVT's tests: checksummed blocks and directory
// records laid out by dirrec::.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "format/crc8.h"
#include "link/directory_record.h"

namespace data_records {

using Bytes = std::vector<uint8_t>;

// The block as the link carries it: the data and their CRC-8 checksum byte.
inline Bytes with_checksum(Bytes data) {
  uint8_t reg = 0xFF;
  crc_calc(&reg, data.data(), static_cast<uint16_t>(data.size()));
  data.push_back(reg);
  return data;
}

// A directory record, all zero until its fields are set.
class directory_record {
 public:
  // The flight's memory range: start and end as page and offset within the page.
  directory_record& span(uint16_t start_page, uint16_t start_offset, uint16_t end_page,
                         uint16_t end_offset) {
    dirrec::put_span(bytes_.data(), start_page, start_offset, end_page, end_offset);
    return *this;
  }
  directory_record& mark(uint8_t m) {
    bytes_[dirrec::kMark] = m;
    return *this;
  }
  // The texts are copied without their terminator, at most the field's width.
  directory_record& date(const char* text) { return put_text(dirrec::kDate, text, 9); }
  directory_record& takeoff(const char* text) { return put_text(dirrec::kTakeoff, text, 9); }
  directory_record& landing(const char* text) { return put_text(dirrec::kLanding, text, 9); }
  directory_record& pilot(const char* text) {
    return put_text(dirrec::kPilot, text, dirrec::kPilotWidth);
  }
  directory_record& type(const char* text) {
    return put_text(dirrec::kType, text, dirrec::kTypeWidth);
  }
  directory_record& serial(uint16_t n) { return put_be16(dirrec::kSerial, n); }
  directory_record& flight_of_day(uint16_t n) { return put_be16(dirrec::kFlightOfDay, n); }

  const Bytes& bytes() const { return bytes_; }
  const uint8_t* data() const { return bytes_.data(); }
  operator Bytes() const { return bytes_; }  // NOLINT: a record is its bytes

 private:
  directory_record& put_text(int at, const char* text, size_t width) {
    std::memcpy(&bytes_[size_t(at)], text, strnlen(text, width));
    return *this;
  }
  directory_record& put_be16(int at, uint16_t v) {
    bytes_[size_t(at)] = static_cast<uint8_t>(v >> 8);
    bytes_[size_t(at) + 1] = static_cast<uint8_t>(v);
    return *this;
  }

  Bytes bytes_ = Bytes(dirrec::kSize, 0);
};

}  // namespace data_records
