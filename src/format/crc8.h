// CRC-8 engine shared by the recorder link, the validator and the signing module.
//
// Polynomial 0x69, register preset 0xFF, bits taken most significant first, no reflection,
// no final XOR. A block followed by its checksum byte folds to 0.
//
// The step is linear over GF(2), so folding bytes a, b, c, d into register r gives
// T4[r ^ a] ^ T3[b] ^ T2[c] ^ T1[d], where Tk is k steps over one byte followed by zero bytes:
// four lookups that do not wait for one another (eight for eight bytes, with T5 to T8). The
// tables are built at compile time and the folds are inline, so that the validator's inner
// loops keep them in registers.
#pragma once

#include <cstdint>

#include "format/byte_order.h"

namespace crc_tables {

constexpr uint8_t step_bits(uint8_t r, uint8_t d) {
  for (int i = 0; i < 8; ++i) {
    const uint8_t t = r ^ d;
    r = static_cast<uint8_t>(r << 1);
    if (t & 0x80) r ^= 0x69;
    d = static_cast<uint8_t>(d << 1);
  }
  return r;
}

// steps[k - 1][i]: register i after k steps over zero bytes (k = 1..8).
struct step_tables {
  uint8_t steps[8][256];
};

constexpr step_tables make_step_tables() {
  step_tables t{};
  for (int i = 0; i < 256; ++i) {
    uint8_t r = static_cast<uint8_t>(i);
    for (int k = 0; k < 8; ++k) t.steps[k][i] = r = step_bits(r, 0);
  }
  return t;
}

inline constexpr step_tables kTables = make_step_tables();
inline constexpr const uint8_t (&T1)[256] = kTables.steps[0];
inline constexpr const uint8_t (&T2)[256] = kTables.steps[1];
inline constexpr const uint8_t (&T3)[256] = kTables.steps[2];
inline constexpr const uint8_t (&T4)[256] = kTables.steps[3];
inline constexpr const uint8_t (&T5)[256] = kTables.steps[4];
inline constexpr const uint8_t (&T6)[256] = kTables.steps[5];
inline constexpr const uint8_t (&T7)[256] = kTables.steps[6];
inline constexpr const uint8_t (&T8)[256] = kTables.steps[7];

static_assert(step_bits(step_bits(step_bits(0xFF, 'a'), 'b'), 'c') == 0x97);

// The tables the folds look up, in one block, so that a loop that folds into several registers
// reaches all of them from one base address. p2 and p4 take two bytes per lookup: for bytes a
// then b, p2[b << 8 | a] = T2[a] ^ T1[b] and p4[b << 8 | a] = T4[a] ^ T3[b]. The index is the
// two bytes read as a little-endian word, with the register XORed into its low byte, so that
// folding two bytes of a record is one 16-bit load, one XOR and one lookup, and four bytes two
// of each. step[k - 1] is Tk. Built at compile time in crc8.cpp.
struct fold_tables {
  uint8_t p2[65536];
  uint8_t p4[65536];
  uint8_t step[8][256];
};
extern const fold_tables folds;

// The two bytes at p as a little-endian word (a single load on a little-endian machine).
inline unsigned le16(const uint8_t* p) {
  return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8;
}

}  // namespace crc_tables

// The link's CRC register, shared by every block transfer of the download program.
extern uint8_t crcval;

// calc_crc (below) on crcval.
uint8_t calc_crc(uint8_t byte);

// Presets n registers to 0xFF.
void crc_init(uint8_t* registers, uint8_t n);

// The folds below take the register as a word, of which only the low 8 bits count, so that a
// loop can keep its registers widened between folds; they return the new register.

// One CRC step: folds byte d into register r and returns the new register.
inline uint8_t crc_step(unsigned r, uint8_t d) { return crc_tables::folds.step[0][(r ^ d) & 0xFF]; }

// Folds one byte into the register *reg and returns the byte unchanged, so that sending a
// byte and adding it to the checksum is one step.
inline uint8_t calc_crc(uint8_t* reg, uint8_t byte) {
  *reg = crc_step(*reg, byte);
  return byte;
}

// Folds the two bytes at p into register r and returns the new register.
inline uint8_t crc_step2(unsigned r, const uint8_t* p) {
  return crc_tables::folds.p2[crc_tables::le16(p) ^ (r & 0xFF)];
}

// Folds the four bytes at p into register r and returns the new register.
inline uint8_t crc_step4(unsigned r, const uint8_t* p) {
  using namespace crc_tables;
  return static_cast<uint8_t>(folds.p4[le16(p) ^ (r & 0xFF)] ^ folds.p2[le16(p + 2)]);
}

// Folds the eight bytes at p into register r and returns the new register.
inline uint8_t crc_step8(unsigned r, const uint8_t* p) {
  const auto& t = crc_tables::folds.step;
  return static_cast<uint8_t>(t[7][(r ^ p[0]) & 0xFF] ^ t[6][p[1]] ^ t[5][p[2]] ^ t[4][p[3]] ^
                              t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
}

// Folds count bytes of data into register r, eight at a time, then four, then one, and
// returns the new register. A count of 0 returns r (data is then not read).
inline uint8_t crc_block(unsigned r, const uint8_t* data, unsigned count) {
  r &= 0xFF;
  unsigned i = 0;
  for (; i + 8 <= count; i += 8) r = crc_step8(r, data + i);
  for (; i + 4 <= count; i += 4) r = crc_step4(r, data + i);
  for (; i < count; ++i) r = crc_step(r, data[i]);
  return static_cast<uint8_t>(r);
}

// Folds count bytes of data into *reg as crc_block does.
inline void crc_calc(uint8_t* reg, const uint8_t* data, uint16_t count) {
  *reg = crc_block(*reg, data, count);
}

// Folds v into register r as its 4 big-endian bytes (most significant first) and returns the
// new register. Swapped, the first two bytes are the low half of the word, as p4 takes them.
inline uint8_t crc_word32(unsigned r, uint32_t v) {
  using namespace crc_tables;
  const uint32_t s = byte_swap32(v);
  return static_cast<uint8_t>(folds.p4[(s & 0xFFFF) ^ (r & 0xFF)] ^ folds.p2[s >> 16]);
}

// Folds v into register r as its 2 big-endian bytes (most significant first) and returns the
// new register.
inline uint8_t crc_word16(unsigned r, uint16_t v) {
  const unsigned s = static_cast<unsigned>(v >> 8 | (v & 0xFF) << 8);
  return crc_tables::folds.p2[s ^ (r & 0xFF)];
}

// Folds v into *reg as its 4 big-endian bytes (most significant first).
inline void crc_fold32(uint8_t* reg, uint32_t v) { *reg = crc_word32(*reg, v); }

// Folds v into *reg as its 2 big-endian bytes (most significant first).
inline void crc_fold16(uint8_t* reg, uint16_t v) { *reg = crc_word16(*reg, v); }
