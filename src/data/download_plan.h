// The pure arithmetic of the interactive download: where a flight lies in the recorder's
// page ring, the ranges it is read in, the range descriptors and the block list of a range.
// It works on numbers and buffers only, so that it can be checked on its own.
#pragma once

#include <cstdint>
#include <vector>

#include "link/protocol.h"
#include "link/wire.h"

namespace download_plan {

constexpr int32_t kRangeSize = 8192;
constexpr int kMaxBlocks = BLOCK_COUNT;

// One memory range of a download: linear addresses, end shared with the next range.
struct page_range {
  int32_t start;
  int32_t end;
  bool operator==(const page_range&) const = default;
};

// Linear start and end of the flight of a directory record (link/directory_record.h); an end
// below the start is moved up by the size of the page ring. Returns false when the addresses
// do not describe a flight inside the ring of layout (first page above last, or a flight
// longer than the ring), so that a lying recorder cannot start an endless or overflowing
// download.
bool flight_span(const uint8_t* record, const memory_layout& layout, int32_t* start, int32_t* end);

// The ranges in which start..end is read: pieces of 8192 bytes, each ending where the next
// begins; one range even for an empty flight.
std::vector<page_range> flight_ranges(int32_t start, int32_t end);

// The 6-byte descriptor of command 0xCE for one range: offsets least significant byte
// first, pages folded back into the ring when they lie above its last page.
void range_descriptor(const page_range& range, const memory_layout& layout, uint8_t descriptor[6]);

// Reads the answer to command 0xCC (sixteen big-endian 16-bit sizes) into sizes and *count
// the number of blocks to ask for: block 0 always, then up to the first size of 0, at most
// 16. Returns broken when a size to be asked for does not fit the block buffer, or when all
// sixteen are used (the list has no end mark) and they do not add up to range_length bytes:
// the range does not fit into sixteen blocks, and reading them would give a truncated flight.
link_result block_count(const uint8_t answer[32], int32_t range_length, uint16_t sizes[kMaxBlocks],
                        int* count);

}  // namespace download_plan
