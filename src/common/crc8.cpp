/*
 * Holds the link's running checksum register and builds the two-byte lookup tables from the
 * one-byte ones.
 */
#include "common/crc8.h"

uint8_t crcval = 0xFF;

namespace crc_tables {
namespace {

// Entry a << 8 | b: hi[a] ^ lo[b].
constexpr pair_table make_pair_table(const uint8_t (&hi)[256], const uint8_t (&lo)[256]) {
  pair_table t{};
  // Entry 0x1234 is hi[0x12] ^ lo[0x34].
  for (unsigned i = 0; i < 65536; ++i) t.v[i] = static_cast<uint8_t>(hi[i >> 8] ^ lo[i & 0xFF]);
  return t;
}

}  // namespace

constexpr pair_table P2 = make_pair_table(T2, T1);
constexpr pair_table P4 = make_pair_table(T4, T3);

}  // namespace crc_tables

// The register carries over between calls, so it must be preset before a new block.
uint8_t calc_crc(uint8_t byte) {
  crcval = crc_step(crcval, byte);
  return byte;
}

void crc_init(uint8_t* registers, uint8_t n) {
  for (uint8_t i = 0; i < n; ++i) registers[i] = 0xFF;
}
