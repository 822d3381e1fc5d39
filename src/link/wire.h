// The recorder link's wire vocabulary, shared by the host (DATA-KVT) and the recorder
// emulator (kvt-recorder): the control bytes, the commands, the sizes that bound an answer,
// and the layout of the small records that travel with the commands. Pure data: nothing here
// touches a port, so the emulator takes it without the host's serial driver.
#pragma once

#include <cstdint>

#include "format/byte_order.h"

constexpr uint8_t SYN = 0x16;  // wake-up and keep-alive, host to recorder
constexpr uint8_t ACK = 0x06;  // the recorder's ready answer
constexpr uint8_t STX = 0x02;  // starts a command; the command byte follows

// Commands (each sent as STX, command byte).
constexpr uint8_t CMD_LOGBOOK = 0xCD;  // directory records of 95 bytes, a zero first byte ends
constexpr uint8_t CMD_SELECT = 0xCE;   // host sends a 6-byte range descriptor block; ACK
constexpr uint8_t CMD_SIZES = 0xCC;    // 32-byte block: sixteen big-endian block sizes
constexpr uint8_t CMD_BLOCK = 0xE6;    // + n: data block n of the selected range
constexpr uint8_t CMD_DECRYPT = 0xCB;  // 256-byte decrypt table of the selected flight
constexpr uint8_t CMD_MEMINFO = 0xD1;  // 6-byte memory layout record

// A selected range is served in at most this many data blocks, commands 0xE6 to 0xF5.
constexpr int BLOCK_COUNT = 16;
constexpr uint8_t CMD_BLOCK_LAST = CMD_BLOCK + BLOCK_COUNT - 1;

// The largest data block an answer carries, and the host's buffer for it with its checksum.
constexpr uint32_t kMaxBlockData = 32768;
constexpr uint32_t BLOCK_SIZE = kMaxBlockData + 1;

// The recorder's flight memory is a ring of pages first..last of kPageSize bytes each; a
// linear address is page * kPageSize + offset, and a flight may run from the last page over
// into the first.
constexpr int32_t kPageSize = 32768;

// Answer to CMD_SIZES: sixteen big-endian 16-bit block sizes.
constexpr int kSizesLength = 2 * BLOCK_COUNT;
inline uint16_t size_at(const uint8_t* answer, int n) { return be16(answer + 2 * n); }

// Range descriptor, the block that follows CMD_SELECT: the first byte of the range and its
// end, each as a 16-bit offset within its page (least significant byte first) and the low
// byte of the page.
constexpr int kDescriptorLength = 6;
struct range_end {
  uint8_t page;
  uint16_t offset;
};
inline void put_descriptor(uint8_t d[kDescriptorLength], range_end from, range_end to) {
  d[0] = static_cast<uint8_t>(from.offset & 0xFF);
  d[1] = static_cast<uint8_t>(from.offset >> 8);
  d[2] = from.page;
  d[3] = static_cast<uint8_t>(to.offset & 0xFF);
  d[4] = static_cast<uint8_t>(to.offset >> 8);
  d[5] = to.page;
}
inline range_end descriptor_from(const uint8_t d[kDescriptorLength]) {
  return {d[2], static_cast<uint16_t>(d[0] | d[1] << 8)};
}
inline range_end descriptor_to(const uint8_t d[kDescriptorLength]) {
  return {d[5], static_cast<uint16_t>(d[3] | d[4] << 8)};
}

// Memory layout record, the answer to CMD_MEMINFO (6 bytes): a big-endian word, the first
// page of the flight memory, a big-endian word and the last page.
constexpr int kMemInfoLength = 6;
struct memory_layout {
  uint16_t word0;  // not used further (default 0)
  uint8_t first;   // first page of the flight memory
  uint16_t word3;  // not used further (default 0x8000)
  uint8_t last;    // last page of the flight memory
};
inline memory_layout mem_info_from(const uint8_t r[kMemInfoLength]) {
  return {be16(r), r[2], be16(r + 3), r[5]};
}
inline void put_mem_info(uint8_t r[kMemInfoLength], const memory_layout& m) {
  put16(r, m.word0);
  r[2] = m.first;
  put16(r + 3, m.word3);
  r[5] = m.last;
}
