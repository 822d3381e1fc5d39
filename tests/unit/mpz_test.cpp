#include "vali/mpz.h"

#include <gtest/gtest.h>

#include <vector>

using bignum::mpz_value;

TEST(Mpz, BigEndianBytesRoundTripWithPaddingAndOverlongValues) {
  struct Case {
    std::vector<uint8_t> in;
    size_t min_len;
    std::vector<uint8_t> out;
  };
  const Case cases[] = {
      {{}, 0, {}},                                  // zero, no padding asked: no bytes
      {{}, 3, {0, 0, 0}},                           // zero padded
      {{0, 0, 0x12, 0x34}, 0, {0x12, 0x34}},        // leading zeros dropped
      {{0x12, 0x34}, 4, {0, 0, 0x12, 0x34}},        // padded on the left
      {{0x80, 1, 2, 3, 4}, 5, {0x80, 1, 2, 3, 4}},  // exactly the width, top bit set
      {{9, 8, 7, 6, 5, 4}, 4, {9, 8, 7, 6, 5, 4}},  // longer than asked: kept whole
  };
  for (const Case& c : cases) {
    mpz_value v;
    bignum::from_be_bytes(v.v, c.in.data(), c.in.size());
    EXPECT_EQ(bignum::to_be_bytes(v.v, c.min_len), c.out) << c.in.size() << " " << c.min_len;
  }
  mpz_value v;
  const uint8_t one_two[] = {1, 2};
  bignum::from_be_bytes(v.v, one_two, 2);
  EXPECT_EQ(mpz_get_ui(v.v), 0x0102u);
}
