// CRC-8 engine shared by the recorder link, the validator and the signing module.
//
// Polynomial 0x69, register preset 0xFF, bits taken most significant first, no reflection,
// no final XOR. A block followed by its checksum byte folds to 0.
//
// The step is linear over GF(2), so folding bytes a, b, c, d into register r gives
// T4[r ^ a] ^ T3[b] ^ T2[c] ^ T1[d], where Tk is k steps over one byte followed by zero bytes:
// four lookups that do not wait for one another (eight for eight bytes, with T5 to T8). The tables are built at compile time and the
// folds are inline, so that the validator's inner loops keep them in registers.
#pragma once

#include <cstdint>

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

// Two bytes per lookup: P2.v[a << 8 | b] = T2[a] ^ T1[b], P4.v[a << 8 | b] = T4[a] ^ T3[b]
// (64 KiB each, built at compile time in crc8.cpp). A 16-bit fold is then one lookup and a
// 32-bit fold two, for the loops that fold many words into the validator's registers.
struct pair_table {
  uint8_t v[65536];
};
extern const pair_table P2;
extern const pair_table P4;

}  // namespace crc_tables

// The link's CRC register, shared by every block transfer of the download program.
extern uint8_t crcval;

// Folds one byte into crcval and returns the byte unchanged, so that sending a byte and
// adding it to the checksum is one step.
uint8_t calc_crc(uint8_t byte);

// Presets n registers to 0xFF.
void crc_init(uint8_t* registers, uint8_t n);

// One CRC step: folds byte d into register r and returns the new register.
inline uint8_t crc_step(uint8_t r, uint8_t d) {
  return crc_tables::T1[static_cast<uint8_t>(r ^ d)];
}

// Folds the four bytes at p into register r and returns the new register.
inline uint8_t crc_step4(uint8_t r, const uint8_t* p) {
  using namespace crc_tables;
  return static_cast<uint8_t>(P4.v[static_cast<unsigned>(r ^ p[0]) << 8 | p[1]] ^
                              P2.v[static_cast<unsigned>(p[2]) << 8 | p[3]]);
}

// Folds the eight bytes at p into register r and returns the new register.
inline uint8_t crc_step8(uint8_t r, const uint8_t* p) {
  using namespace crc_tables;
  return static_cast<uint8_t>(T8[static_cast<uint8_t>(r ^ p[0])] ^ T7[p[1]] ^ T6[p[2]] ^
                              T5[p[3]] ^ T4[p[4]] ^ T3[p[5]] ^ T2[p[6]] ^ T1[p[7]]);
}

// Folds count bytes of data into register r, eight at a time, then four, then one, and
// returns the new register. A count of 0 returns r (data is then not read).
inline uint8_t crc_block(uint8_t r, const uint8_t* data, unsigned count) {
  unsigned i = 0;
  for (; i + 8 <= count; i += 8) r = crc_step8(r, data + i);
  for (; i + 4 <= count; i += 4) r = crc_step4(r, data + i);
  for (; i < count; ++i) r = crc_step(r, data[i]);
  return r;
}

// Folds count bytes of data into *reg as crc_block does.
inline void crc_calc(uint8_t* reg, const uint8_t* data, uint16_t count) {
  *reg = crc_block(*reg, data, count);
}

// Folds v into register r as its 4 big-endian bytes (most significant first) and returns the
// new register.
inline uint8_t crc_word32(uint8_t r, uint32_t v) {
  using namespace crc_tables;
  return static_cast<uint8_t>(P4.v[((static_cast<uint32_t>(r) << 8) ^ (v >> 16)) & 0xFFFF] ^
                              P2.v[v & 0xFFFF]);
}

// Folds v into register r as its 2 big-endian bytes (most significant first) and returns the
// new register.
inline uint8_t crc_word16(uint8_t r, uint16_t v) {
  return crc_tables::P2.v[((static_cast<unsigned>(r) << 8) ^ v) & 0xFFFF];
}

// Folds v into *reg as its 4 big-endian bytes (most significant first).
inline void crc_fold32(uint8_t* reg, uint32_t v) { *reg = crc_word32(*reg, v); }

// Folds v into *reg as its 2 big-endian bytes (most significant first).
inline void crc_fold16(uint8_t* reg, uint16_t v) { *reg = crc_word16(*reg, v); }
