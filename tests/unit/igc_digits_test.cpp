#include "format/igc_digits.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Values that meet every digit count, sign and boundary: a dense run around zero, powers of
// ten and their neighbours, the ends of the 16- and 32-bit ranges, and a spread of others.
std::vector<int64_t> sample_values() {
  std::vector<int64_t> v;
  for (int64_t i = -2000; i <= 110000; ++i) v.push_back(i);
  for (int64_t p = 1; p <= 10000000000LL; p *= 10)
    for (int64_t d : {-1, 0, 1}) {
      v.push_back(p + d);
      v.push_back(-(p + d));
    }
  for (int64_t e :
       {int64_t{INT16_MIN}, int64_t{INT16_MAX}, int64_t{UINT16_MAX}, int64_t{INT32_MIN},
        int64_t{INT32_MAX}, int64_t{INT32_MIN} + 1, int64_t{LLONG_MIN}, int64_t{LLONG_MAX}})
    v.push_back(e);
  uint64_t x = 88172645463325252ull;  // xorshift: a fixed, wide spread of 32-bit values
  for (int i = 0; i < 100000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    v.push_back(static_cast<int32_t>(x));
  }
  return v;
}

// Runs a conversion into a buffer with a guard pattern behind the room it may use.
template <typename F>
std::string run(F f) {
  char buf[igc_digits::kScratch + 8];
  std::memset(buf, '#', sizeof buf);
  const char* end = f(buf);
  EXPECT_EQ(std::string(buf + igc_digits::kScratch, 8), std::string(8, '#'));
  EXPECT_LE(end - buf, igc_digits::kScratch);
  return std::string(static_cast<const char*>(buf), end);
}

std::string printed(const char* fmt, auto... args) {
  char tmp[96];
  const int n = std::snprintf(tmp, sizeof tmp, fmt, args...);
  return std::string(tmp, static_cast<size_t>(n));
}

}  // namespace

// Each conversion against the printf format it stands for, over the same values.
TEST(IgcDigits, MatchPrintfFormats) {
  const std::vector<int64_t> values = sample_values();
  for (const int64_t v : values) {
    for (int width = 0; width <= 8; ++width)
      ASSERT_EQ(run([&](char* p) { return igc_digits::num(p, v, width); }),
                printed("%0*lld", width, static_cast<long long>(v)))
          << v << " width " << width;
    if (v < INT32_MIN || v > INT32_MAX) continue;
    const auto t = static_cast<int32_t>(v);
    const long lt = t;
    ASSERT_EQ(run([&](char* p) { return igc_digits::hms(p, t); }),
              printed("%02ld%02ld%02ld", lt / 3600, lt % 3600 / 60, lt % 60))
        << t;
    const auto u = static_cast<uint32_t>(t);
    const unsigned long lu = u;
    ASSERT_EQ(run([&](char* p) { return igc_digits::count_hms(p, u); }),
              printed("%02lu%02lu%02lu", lu / 3600, lu % 3600 / 60, lu % 60))
        << u;
    ASSERT_EQ(igc_digits::time_of_day(t), static_cast<int32_t>(u % 86400)) << t;
    ASSERT_EQ(
        run([&](char* p) { return igc_digits::coord<2>(p, t, 'N', 'S'); }),
        printed("%02ld%05ld%c", std::labs(lt / 60000), std::labs(lt % 60000), t >= 0 ? 'N' : 'S'))
        << t;
    ASSERT_EQ(
        run([&](char* p) { return igc_digits::coord<3>(p, t, 'E', 'W'); }),
        printed("%03ld%05ld%c", std::labs(lt / 60000), std::labs(lt % 60000), t >= 0 ? 'E' : 'W'))
        << t;
  }
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(run([&](char* p) { return igc_digits::hex2(p, static_cast<uint8_t>(b)); }),
              printed("%02X", b));
}
