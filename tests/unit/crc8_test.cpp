#include "format/crc8.h"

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

TEST(Crc8, KnownValueAndSelfCheck) {
  uint8_t reg = 0xFF;
  crc_calc(&reg, reinterpret_cast<const uint8_t*>("abc"), 3);
  EXPECT_EQ(reg, 0x97);
  const uint8_t own = reg;
  crc_calc(&reg, &own, 1);
  EXPECT_EQ(reg, 0);
}

TEST(Crc8, TableMatchesBitwiseStepForEveryInput) {
  for (int r = 0; r < 256; ++r)
    for (int d = 0; d < 256; ++d)
      ASSERT_EQ(crc_step(uint8_t(r), uint8_t(d)), reference_step(uint8_t(r), uint8_t(d)))
          << r << " " << d;
}

// Byte-by-byte fold through the bitwise reference: what every multi-byte fold must equal.
static uint8_t reference_fold(uint8_t r, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) r = reference_step(r, p[i]);
  return r;
}

TEST(Crc8, MultiByteFoldsMatchByteByByteFolding) {
  std::mt19937 rng(1995);
  std::vector<uint8_t> data(24);
  for (size_t round = 0; round < 2000; ++round) {
    for (auto& b : data) b = uint8_t(rng());
    const uint8_t start = uint8_t(rng());
    const size_t offset = round % 4;  // the fold must not depend on where the bytes lie
    const uint8_t* p = data.data() + offset;
    for (uint16_t n = 0; n <= 20; ++n) {
      uint8_t r = start;
      crc_calc(&r, p, n);
      ASSERT_EQ(r, reference_fold(start, p, n)) << "length " << n << " round " << round;
    }
    ASSERT_EQ(crc_step2(start, p), reference_fold(start, p, 2)) << round;
    ASSERT_EQ(crc_step4(start, p), reference_fold(start, p, 4)) << round;
    ASSERT_EQ(crc_step8(start, p), reference_fold(start, p, 8)) << round;
    uint8_t r32 = start, r16 = start;
    crc_fold32(&r32, uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
    crc_fold16(&r16, uint16_t(p[0] << 8 | p[1]));
    ASSERT_EQ(r32, reference_fold(start, p, 4)) << round;
    ASSERT_EQ(r16, reference_fold(start, p, 2)) << round;
  }
}

// The 16- and 32-bit folds look up two bytes at once; every entry of those tables is reached
// by some word folded into register 0, through the folds of values and of bytes in place.
TEST(Crc8, WordFoldsMatchByteFoldingForEveryTwoBytes) {
  for (uint32_t v = 0; v < 65536; ++v) {
    const uint8_t b[4] = {uint8_t(v >> 8), uint8_t(v), 0, 0};
    uint8_t r16 = 0, r32 = 0;
    crc_fold16(&r16, uint16_t(v));
    crc_fold32(&r32, v << 16);
    ASSERT_EQ(r16, reference_fold(0, b, 2)) << v;
    ASSERT_EQ(r32, reference_fold(0, b, 4)) << v;
    ASSERT_EQ(crc_step2(0, b), r16) << v;
    ASSERT_EQ(crc_step4(0, b), r32) << v;
    // The low half of a 32-bit fold reaches every entry of the two-byte table as well.
    const uint8_t low[4] = {0, 0, uint8_t(v >> 8), uint8_t(v)};
    uint8_t r_low = 0;
    crc_fold32(&r_low, v);
    ASSERT_EQ(r_low, reference_fold(0, low, 4)) << v;
  }
}

TEST(Crc8, CalcCrcFoldsIntoLinkRegisterAndPassesByteThrough) {
  crcval = 0xFF;
  EXPECT_EQ(calc_crc('a'), 'a');
  calc_crc('b');
  calc_crc('c');
  EXPECT_EQ(crcval, 0x97);
}

// The folds take the register as a word: bits above the low 8 do not count.
TEST(Crc8, RegisterBitsAboveTheLowByteDoNotCount) {
  const uint8_t p[8] = {0x12, 0x9A, 0xFF, 0x00, 0x7E, 0x81, 0x3C, 0xC3};
  for (unsigned r = 0; r < 256; ++r) {
    const unsigned wide = r | 0xABCD00u;
    ASSERT_EQ(crc_step(wide, p[0]), crc_step(uint8_t(r), p[0])) << r;
    ASSERT_EQ(crc_step2(wide, p), crc_step2(uint8_t(r), p)) << r;
    ASSERT_EQ(crc_step4(wide, p), crc_step4(uint8_t(r), p)) << r;
    ASSERT_EQ(crc_step8(wide, p), crc_step8(uint8_t(r), p)) << r;
    ASSERT_EQ(crc_block(wide, p, 7), crc_block(uint8_t(r), p, 7)) << r;
    ASSERT_EQ(crc_word32(wide, 0x01020304u), crc_word32(uint8_t(r), 0x01020304u)) << r;
    ASSERT_EQ(crc_word16(wide, 0xBEEF), crc_word16(uint8_t(r), 0xBEEF)) << r;
  }
}

TEST(Crc8, InitAndZeroCount) {
  uint8_t regs[12] = {};
  crc_init(regs, 11);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(regs[i], 0xFF);
  EXPECT_EQ(regs[11], 0);
  uint8_t r = 0x42;
  crc_calc(&r, nullptr, 0);
  EXPECT_EQ(r, 0x42);
}

TEST(Crc8, AnyBitFlipOfACheckedBlockIsDetected) {
  std::mt19937 rng(7);
  std::vector<uint8_t> block(95);
  for (auto& b : block) b = uint8_t(rng());
  uint8_t sum = 0xFF;
  crc_calc(&sum, block.data(), uint16_t(block.size()));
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
