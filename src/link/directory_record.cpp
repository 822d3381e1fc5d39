/*
 * Translates between a directory record's big-endian page and offset words and the two forms its
 * callers need: linear addresses and the select descriptor. put_span writes the same four words
 * that the readers take apart.
 */
#include "link/directory_record.h"

#include "format/byte_order.h"

namespace dirrec {

namespace {

int64_t address(const uint8_t* record, int page_at, int offset_at) {
  // Widened to 64 bits before the multiplication, so a high page cannot overflow it.
  return int64_t{be16(record + page_at)} * kPageSize + be16(record + offset_at);
}

range_end end_of(const uint8_t* record, int page_at, int offset_at) {
  // The second byte of a big-endian page word is its low byte: page 0x0102 gives 0x02.
  return {record[page_at + 1], be16(record + offset_at)};
}

}  // namespace

int64_t start_address(const uint8_t* record) { return address(record, kStartPage, kStartOffset); }

int64_t end_address(const uint8_t* record) { return address(record, kEndPage, kEndOffset); }

void select_descriptor(const uint8_t* record, uint8_t descriptor[kDescriptorLength]) {
  put_descriptor(descriptor, end_of(record, kStartPage, kStartOffset),
                 end_of(record, kEndPage, kEndOffset));
}

void put_span(uint8_t* record, uint32_t start_page, uint32_t start_offset, uint32_t end_page,
              uint32_t end_offset) {
  put16(record + kStartOffset, start_offset);
  put16(record + kStartPage, start_page);
  put16(record + kEndOffset, end_offset);
  put16(record + kEndPage, end_page);
}

}  // namespace dirrec
