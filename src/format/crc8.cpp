#include "format/crc8.h"

uint8_t crcval = 0xFF;

namespace crc_tables {
namespace {

// Entry b << 8 | a of a pair table, for byte a before byte b: first[a] ^ second[b].
constexpr void fill_pairs(uint8_t (&t)[65536], const uint8_t (&first)[256],
                          const uint8_t (&second)[256]) {
  for (unsigned i = 0; i < 65536; ++i)
    t[i] = static_cast<uint8_t>(first[i & 0xFF] ^ second[i >> 8]);
}

constexpr fold_tables make_fold_tables() {
  fold_tables t{};
  fill_pairs(t.p2, T2, T1);
  fill_pairs(t.p4, T4, T3);
  for (int k = 0; k < 8; ++k)
    for (int i = 0; i < 256; ++i) t.step[k][i] = kTables.steps[k][i];
  return t;
}

}  // namespace

constexpr fold_tables folds = make_fold_tables();

}  // namespace crc_tables

uint8_t calc_crc(uint8_t byte) { return calc_crc(&crcval, byte); }

void crc_init(uint8_t* registers, uint8_t n) {
  for (uint8_t i = 0; i < n; ++i) registers[i] = 0xFF;
}
