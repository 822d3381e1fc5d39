// The big-number seam, whichever backend the build has (GMP on Linux, Boost.Multiprecision on
// Windows, where the same file runs in the Windows test program under Wine).
#include "vali/bignum.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bignum::Bytes hex(const std::string& h) {
  bignum::Bytes out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace

TEST(Bignum, ModExpOverBigEndianBytes) {
  struct Case {
    const char* base;
    const char* exp;
    const char* mod;
    size_t min_len;
    const char* want;
  };
  const Case cases[] = {
      {"04", "0d", "01f1", 0, "01bd"},          // 4^13 mod 497 = 445
      {"02", "0a", "03e8", 2, "0018"},          // padded to min_len
      {"0000000002", "0a", "0003e8", 0, "18"},  // leading zeros of the inputs do not count
      {"05", "03", "0000", 3, "000000"},        // zero modulus: zeros
      {"03e9", "01", "03e8", 2, "0001"},        // base above the modulus is reduced
      {"c0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec"
       "0ffeec0ffeec0ffeec0ffeec0ffee",
       "010001", "eeeeeeeeeeeeeeeeeeeeeeeeeeeeee132222222222222222222222222222292b", 33,
       "006469a33e6f0ebf1c8b0751dd9577f900026647c33e8ee5ae853e126bc94ae808"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bignum::mod_exp(hex(c.base), hex(c.exp), hex(c.mod), c.min_len), hex(c.want))
        << c.base << "^" << c.exp << " mod " << c.mod;
}

TEST(Bignum, CompareIgnoresLeadingZeros) {
  EXPECT_EQ(bignum::compare(hex("0001ff"), hex("01ff")), 0);
  EXPECT_EQ(bignum::compare(hex("01ff"), hex("0200")), -1);
  EXPECT_EQ(bignum::compare(hex("ff00000000"), hex("00ffffffff")), 1);
  EXPECT_EQ(bignum::compare({}, hex("00")), 0);
}
