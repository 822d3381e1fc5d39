/*
 * Does the address arithmetic of a flight download, with no I/O and no shared state. flight_span
 * turns a directory record into linear addresses that may run past the ring's last page,
 * flight_ranges cuts them into pieces, and range_descriptor folds each end back into the ring.
 * block_count checks the sizes answered for one range.
 */
#include "data/download_plan.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace datamenu {
namespace {

// 64 bits wide because page 65535 times 32768 plus offset 65535 exceeds int32_t.
int64_t word_at(const uint8_t* p) { return (int64_t(p[0]) << 8) | p[1]; }

int64_t ring_size(const MemInfo& layout) {
  return (int64_t(layout.last) - layout.first + 1) * kPageSize;
}

}  // namespace

bool flight_span(const uint8_t* record, const MemInfo& layout, int32_t* start, int32_t* end) {
  if (layout.first > layout.last) return false;
  const int64_t ring = ring_size(layout);
  const int64_t s = word_at(record + 3) * kPageSize + word_at(record + 1);
  int64_t e = word_at(record + 7) * kPageSize + word_at(record + 5);
  // In ring 6..15, an end at page 6, offset 100 becomes 196708 + 327680 = 524388, on page 16.
  if (e < s) e += ring;
  if (e - s > ring || e > std::numeric_limits<int32_t>::max()) return false;
  *start = int32_t(s);
  *end = int32_t(e);
  return true;
}

std::vector<Range> flight_ranges(int32_t start, int32_t end) {
  std::vector<Range> ranges;
  do {
    ranges.push_back({start, end - start > kRangeSize ? start + kRangeSize : end});
    start += kRangeSize;
  } while (start < end);
  return ranges;
}

void range_descriptor(const Range& range, const MemInfo& layout, uint8_t descriptor[6]) {
  const int32_t span = int32_t(layout.last) - layout.first + 1;
  auto put = [&](int32_t address, uint8_t* out) {
    const int32_t offset = address % kPageSize;
    int32_t page = address / kPageSize;
    // Page 16 of ring 6..15 becomes 6; one subtraction folds back one lap only.
    if (page > layout.last) page -= span;
    out[0] = uint8_t(offset & 0xFF);
    out[1] = uint8_t(offset >> 8);
    out[2] = uint8_t(page & 0xFF);
  };
  put(range.start, descriptor);
  put(range.end, descriptor + 3);
}

int block_count(const uint8_t answer[32], int32_t range_length, uint16_t sizes[kMaxBlocks]) {
  for (int i = 0; i < kMaxBlocks; ++i) sizes[i] = uint16_t(word_at(answer + 2 * i));
  int n = 1;
  while (n < kMaxBlocks && sizes[n] != 0) ++n;
  int64_t total = 0;
  for (int i = 0; i < n; ++i) {
    if (sizes[i] > kBlockLimit) return kBrokenAnswer;
    total += sizes[i];
  }
  // A list ended by 0 is not compared with range_length.
  if (n == kMaxBlocks && total < range_length) return kBrokenAnswer;
  return n;
}

}  // namespace datamenu
