// Big-endian numbers in byte buffers: the byte order of the binary flight file's records and
// of the link's directory records and block sizes. The one source for these helpers and for
// the byte swap.
#pragma once

#include <cstdint>

inline uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

inline uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Writes the low 16 bits of v at p[0..1].
inline void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

inline void put32(uint8_t* p, uint32_t v) {
  put16(p, v >> 16);
  put16(p + 2, v);
}

// v with its two bytes exchanged.
constexpr uint16_t byte_swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

// v with its four bytes in reverse order (one instruction where the machine has it).
constexpr uint32_t byte_swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// v with its eight bytes in reverse order.
constexpr uint64_t byte_swap64(uint64_t v) {
  return static_cast<uint64_t>(byte_swap32(static_cast<uint32_t>(v))) << 32 |
         byte_swap32(static_cast<uint32_t>(v >> 32));
}
