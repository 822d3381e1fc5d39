/*
 * Turns a directory record into linear addresses, cuts them into ranges, encodes each range for
 * the recorder and checks the size list that comes back. Addresses may run past the ring's last
 * page in between; only range_descriptor folds them back, so flight_ranges can simply count
 * upwards.
 */
#include "data/download_plan.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "link/directory_record.h"

namespace download_plan {
namespace {

int64_t ring_size(const memory_layout& layout) {
  return (int64_t(layout.last) - layout.first + 1) * kPageSize;
}

}  // namespace

bool flight_span(const uint8_t* record, const memory_layout& layout, int32_t* start, int32_t* end) {
  if (layout.first > layout.last) return false;
  const int64_t ring = ring_size(layout);
  const int64_t s = dirrec::start_address(record);
  int64_t e = dirrec::end_address(record);
  // With pages 8..15 the ring is 262144 bytes: a start of 491520 and an end of 262244 give an end
  // of 524388, a flight of 32868 bytes.
  if (e < s) e += ring;
  if (e - s > ring || e > std::numeric_limits<int32_t>::max()) return false;
  *start = int32_t(s);
  *end = int32_t(e);
  return true;
}

std::vector<page_range> flight_ranges(int32_t start, int32_t end) {
  std::vector<page_range> ranges;
  do {
    // A flight 0..20000 gives 0..8192, 8192..16384 and 16384..20000.
    ranges.push_back({start, end - start > kRangeSize ? start + kRangeSize : end});
    start += kRangeSize;
  } while (start < end);
  return ranges;
}

void range_descriptor(const page_range& range, const memory_layout& layout, uint8_t descriptor[6]) {
  const int32_t span = int32_t(layout.last) - layout.first + 1;
  auto at = [&](int32_t address) {
    int32_t page = address / kPageSize;
    // With pages 8..15, page 16 becomes page 8.
    if (page > layout.last) page -= span;
    return range_end{uint8_t(page & 0xFF), uint16_t(address % kPageSize)};
  };
  put_descriptor(descriptor, at(range.start), at(range.end));
}

link_result block_count(const uint8_t answer[32], int32_t range_length, uint16_t sizes[kMaxBlocks],
                        int* count) {
  // All sixteen sizes are filled in before any check, because fetch_range searches them after a
  // failure to name the block.
  for (int i = 0; i < kMaxBlocks; ++i) sizes[i] = size_at(answer, i);
  int n = 1;
  while (n < kMaxBlocks && sizes[n] != 0) ++n;
  int64_t total = 0;
  for (int i = 0; i < n; ++i) {
    if (sizes[i] > kMaxBlockData) return link_result::broken;
    total += sizes[i];
  }
  if (n == kMaxBlocks && total < range_length) return link_result::broken;
  *count = n;
  return link_result::ok;
}

}  // namespace download_plan
