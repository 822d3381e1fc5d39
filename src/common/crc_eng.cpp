#include "common/crc_eng.h"

#include <array>

uint8_t crcval = 0xFF;

namespace {

constexpr uint8_t crc_step_bits(uint8_t r, uint8_t d) {
  for (int i = 0; i < 8; ++i) {
    const uint8_t t = r ^ d;
    r = static_cast<uint8_t>(r << 1);
    if (t & 0x80) r ^= 0x69;
    d = static_cast<uint8_t>(d << 1);
  }
  return r;
}

// The step is linear over GF(2) in r XOR d, so one table indexed by that value serves.
constexpr std::array<uint8_t, 256> make_table() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = crc_step_bits(static_cast<uint8_t>(i), 0);
  return t;
}

constexpr std::array<uint8_t, 256> kTable = make_table();

static_assert(crc_step_bits(crc_step_bits(crc_step_bits(0xFF, 'a'), 'b'), 'c') == 0x97);

}  // namespace

uint8_t crc_step(uint8_t r, uint8_t d) { return kTable[r ^ d]; }

uint8_t calc_crc(uint8_t byte) {
  crcval = crc_step(crcval, byte);
  return byte;
}

void crc_init(uint8_t* registers, uint8_t n) {
  for (uint8_t i = 0; i < n; ++i) registers[i] = 0xFF;
}

void crc_calc(uint8_t* reg, const uint8_t* data, uint16_t count) {
  uint8_t r = *reg;
  for (uint16_t i = 0; i < count; ++i) r = kTable[r ^ data[i]];
  *reg = r;
}
