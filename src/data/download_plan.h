// The pure arithmetic of the interactive download: where a flight lies in the recorder's
// page ring, the ranges it is read in, the range descriptors and the block list of a range.
// It works on numbers and buffers only, so that it can be checked on its own.
#pragma once

#include <cstdint>
#include <vector>

// Result codes of the download steps: positive is success.
enum : int {
  kNothingCame = 0,     // nothing at all came back
  kNoAck = -1,          // the recorder did not answer the wake-up with ACK
  kChecksumError = -2,  // checksum error, or a range that was not acknowledged
  kBrokenAnswer = -3,   // the answer broke off (or made no sense)
  kWriteError = -4,     // writing the file failed
};

// Memory layout of the recorder (answer to command 0xD1): the flight memory is a ring of
// pages first..last, 32768 bytes each; a flight may run from the last page into the first.
struct MemInfo {
  uint16_t word0;  // not used further (default 0)
  uint8_t first;   // first page of the flight memory
  uint16_t word3;  // not used further (default 0x8000)
  uint8_t last;    // last page of the flight memory
};

namespace datamenu {

constexpr int32_t kPageSize = 32768;
constexpr int32_t kRangeSize = 8192;
constexpr int kMaxBlocks = 16;
constexpr int kBlockLimit = 32768;  // data bytes that fit the link's block buffer

// One memory range of a download: linear addresses, end shared with the next range.
struct Range {
  int32_t start;
  int32_t end;
  bool operator==(const Range&) const = default;
};

// Linear start and end of the flight of a directory record (95 bytes, big-endian page and
// offset words at 1, 3, 5, 7); an end below the start is moved up by the size of the page
// ring. Returns false when the addresses do not describe a flight inside the ring of layout
// (first page above last, or a flight longer than the ring), so that a lying recorder cannot
// start an endless or overflowing download.
bool flight_span(const uint8_t* record, const MemInfo& layout, int32_t* start, int32_t* end);

// The ranges in which start..end is read: pieces of 8192 bytes, each ending where the next
// begins; one range even for an empty flight.
std::vector<Range> flight_ranges(int32_t start, int32_t end);

// The 6-byte descriptor of command 0xCE for one range: offsets least significant byte
// first, pages folded back into the ring when they lie above its last page.
void range_descriptor(const Range& range, const MemInfo& layout, uint8_t descriptor[6]);

// Reads the answer to command 0xCC (sixteen big-endian 16-bit sizes) into sizes and returns
// the number of blocks to ask for: block 0 always, then up to the first size of 0, at most
// 16. Returns -3 when a size to be asked for does not fit the block buffer, or when all
// sixteen are used (the list has no end mark) and they do not add up to range_length bytes:
// the range does not fit into sixteen blocks, and reading them would give a truncated flight.
int block_count(const uint8_t answer[32], int32_t range_length, uint16_t sizes[kMaxBlocks]);

}  // namespace datamenu
