/*
 * Checks the CRC register functions from two sides: crc_step against a bitwise model for all 65536
 * pairs of register and data byte, and crc_calc and calc_crc against the fixed result 0x97 for
 * "abc" folded from 0xFF. calc_crc works on the global crcval, so its test sets that first, while
 * the others pass their own register.
 */
#include "common/crc_eng.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

// Bit-by-bit reference of the CRC step, independent of the table the engine uses.
static uint8_t reference_step(uint8_t r, uint8_t d) {
  for (int i = 0; i < 8; ++i) {
    const uint8_t t = r ^ d;
    r = static_cast<uint8_t>(r << 1);
    if (t & 0x80) r ^= 0x69;
    d = static_cast<uint8_t>(d << 1);
  }
  return r;
}

TEST(CrcEng, KnownValueAndSelfCheck) {
  uint8_t reg = 0xFF;
  crc_calc(&reg, reinterpret_cast<const uint8_t*>("abc"), 3);
  EXPECT_EQ(reg, 0x97);
  // Folding a register into itself gives 0: r ^ d is 0 in each round, so 0x69 is never mixed in. A
  // block followed by its own sum therefore ends at 0.
  const uint8_t own = reg;
  crc_calc(&reg, &own, 1);
  EXPECT_EQ(reg, 0);
}

TEST(CrcEng, TableMatchesBitwiseStepForEveryInput) {
  for (int r = 0; r < 256; ++r)
    for (int d = 0; d < 256; ++d)
      ASSERT_EQ(crc_step(uint8_t(r), uint8_t(d)), reference_step(uint8_t(r), uint8_t(d)))
          << r << " " << d;
}

TEST(CrcEng, CalcCrcFoldsIntoLinkRegisterAndPassesByteThrough) {
  crcval = 0xFF;
  EXPECT_EQ(calc_crc('a'), 'a');
  calc_crc('b');
  calc_crc('c');
  EXPECT_EQ(crcval, 0x97);
}

TEST(CrcEng, InitAndZeroCount) {
  uint8_t regs[12] = {};
  crc_init(regs, 11);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(regs[i], 0xFF);
  EXPECT_EQ(regs[11], 0);
  uint8_t r = 0x42;
  crc_calc(&r, nullptr, 0);
  EXPECT_EQ(r, 0x42);
}

TEST(CrcEng, AnyBitFlipOfACheckedBlockIsDetected) {
  std::mt19937 rng(7);
  std::vector<uint8_t> block(95);
  for (auto& b : block) b = uint8_t(rng());
  uint8_t sum = 0xFF;
  crc_calc(&sum, block.data(), uint16_t(block.size()));
  // With the sum appended the intact block folds to 0, so a non-zero result means the flip was
  // noticed, in the sum byte too.
  block.push_back(sum);
  for (size_t i = 0; i < block.size(); ++i)
    for (int bit = 0; bit < 8; ++bit) {
      block[i] ^= uint8_t(1 << bit);
      uint8_t r = 0xFF;
      crc_calc(&r, block.data(), uint16_t(block.size()));
      EXPECT_NE(r, 0) << i << ":" << bit;
      block[i] ^= uint8_t(1 << bit);
    }
}
