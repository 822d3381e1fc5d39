// Decimal and hexadecimal digits of the IGC text, written straight into a buffer without
// printf, for the converter and for the verifiers' renderings of the converter's lines. Each
// function gives byte for byte what the printf format it names gives, for every value of its
// argument type, and returns the end of what it wrote. At the end, the one test of a run of
// characters for decimal digits, eight at a time.
//
// Room: a call may write one byte of scratch behind its text, and no call writes more than
// kScratch bytes in all, so that many free bytes at p always suffice.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "format/byte_order.h"

namespace igc_digits {

inline constexpr int kScratch = 32;

namespace detail {

inline constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

struct triples {
  char text[1000][4];  // the fourth byte is written as scratch
};
constexpr triples make_triples() {
  triples t{};
  for (int i = 0; i < 1000; ++i) {
    t.text[i][0] = static_cast<char>('0' + i / 100);
    t.text[i][1] = static_cast<char>('0' + i / 10 % 10);
    t.text[i][2] = static_cast<char>('0' + i % 10);
  }
  return t;
}
// "000" to "999".
inline constexpr triples kTriples = make_triples();

inline constexpr uint32_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

}  // namespace detail

// Exactly W digits of v, with leading zeros ("%0Wu"), for v < 10^W: three digits at a time
// from a table of triples, the leftmost one or two from the table of pairs.
template <int W>
inline char* fixed(char* p, uint32_t v) {
  static_assert(W >= 0 && W <= 9);
  if constexpr (W >= 3) {
    p = fixed<W - 3>(p, v / 1000);
    std::memcpy(p, detail::kTriples.text[v % 1000], 4);
    return p + 3;
  } else if constexpr (W == 2) {
    std::memcpy(p, detail::kPairs + 2 * v, 2);
    return p + 2;
  } else if constexpr (W == 1) {
    *p = static_cast<char>('0' + v);
    return p + 1;
  } else {
    return p;
  }
}

namespace detail {
// num for the values that the fixed-width case does not take: signs, widths 0 or above 5,
// values wider than the width.
char* num_general(char* p, int64_t v, int width);
}  // namespace detail

// printf "%0*ld" with this width: a minus sign for negative values, then zeros up to `width`
// characters in all, then the digits. A width of 0 or less gives the digits alone ("%ld").
// A width up to 24 keeps the text within kScratch; a wider one writes that many characters
// (no scratch behind them).
inline char* num(char* p, int64_t v, int width) {
  if (v >= 0 && width >= 1 && width <= 5 && v < detail::kPow10[width]) {
    const auto u = static_cast<uint32_t>(v);
    switch (width) {
      case 1:
        return fixed<1>(p, u);
      case 2:
        return fixed<2>(p, u);
      case 3:
        return fixed<3>(p, u);
      case 4:
        return fixed<4>(p, u);
      default:
        return fixed<5>(p, u);
    }
  }
  return detail::num_general(p, v, width);
}

// The time of day of a record's time t in seconds. A recorder's count is an unsigned 32-bit
// number of seconds that goes on past midnight (86400 and more on the next day); an IGC time
// is 00:00:00 to 23:59:59.
inline constexpr int32_t time_of_day(int32_t t) {
  return static_cast<int32_t>(static_cast<uint32_t>(t) % 86400u);
}

// A time t in seconds as "%02ld%02ld%02ld" of t / 3600, (t % 3600) / 60 and t % 60 (hours do
// not wrap at 24; a negative time gives the signed parts as printf writes them).
inline char* hms(char* p, int32_t t) {
  if (t >= 0 && t < 100 * 3600) {
    const auto u = static_cast<uint32_t>(t);
    const uint32_t h = u / 3600, rest = u - 3600 * h, m = rest / 60;
    p = fixed<2>(p, h);
    p = fixed<2>(p, m);
    return fixed<2>(p, rest - 60 * m);
  }
  p = num(p, t / 3600, 2);
  p = num(p, t % 3600 / 60, 2);
  return num(p, t % 60, 2);
}

// A recorder's count of seconds, unsigned 32-bit, as "%02lu%02lu%02lu" of t / 3600,
// (t % 3600) / 60 and t % 60: the hours in two digits up to 99 and in as many as they need
// beyond (up to seven, for 1,193,046 hours), so every count has its text.
inline char* count_hms(char* p, uint32_t t) {
  if (t < 100 * 3600) return hms(p, static_cast<int32_t>(t));
  const uint32_t rest = t % 3600, m = rest / 60;
  p = num(p, t / 3600, 2);
  p = fixed<2>(p, m);
  return fixed<2>(p, rest - 60 * m);
}

// A latitude (DegWidth 2, "%02ld%05ld%c") or a longitude (DegWidth 3, "%03ld%05ld%c") in
// 1/60000 degree: |v / 60000|, |v mod 60000| (division truncating toward zero), then `pos`
// for v >= 0, else `neg`.
template <int DegWidth>
inline char* coord(char* p, int32_t v, char pos, char neg) {
  static_assert(DegWidth == 2 || DegWidth == 3);
  const uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  const uint32_t q = mag / 60000, r = mag - 60000 * q;
  p = q < detail::kPow10[DegWidth] ? fixed<DegWidth>(p, q) : num(p, q, DegWidth);
  p = fixed<5>(p, r);
  *p++ = v >= 0 ? pos : neg;
  return p;
}

// printf "%02X".
inline char* hex2(char* p, uint8_t b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  p[0] = kHex[b >> 4];
  p[1] = kHex[b & 15];
  return p + 2;
}

// ---- Reading digits ----------------------------------------------------------------------

// True when each byte of the word x (eight or four bytes) is a decimal digit '0' to '9': each
// byte's high nibble is 3, and stays 3 when 6 is added (0x3A to 0x3F become 0x40 to 0x45; no byte
// carries into the next).
template <class word>
constexpr bool digit_word_of(word x) {
  constexpr word kHigh = static_cast<word>(0xF0F0F0F0F0F0F0F0u);
  constexpr word kThree = static_cast<word>(0x3030303030303030u);
  constexpr word kSix = static_cast<word>(0x0606060606060606u);
  return (x & kHigh) == kThree && static_cast<word>((x + kSix) & kHigh) == kThree;
}
constexpr bool digit_word(uint64_t x) { return digit_word_of(x); }

// True when the 8 characters at p are all decimal digits.
inline bool all_digits8(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  return digit_word(x);
}

// True when the 4 characters at p are all decimal digits.
inline bool all_digits4(const char* p) {
  uint32_t x;
  std::memcpy(&x, p, 4);
  return digit_word_of(x);
}

// True when the first n characters at p (n from 0 to 8) are all decimal digits. Reads 8 bytes
// at p, which the caller's buffer must hold; the bytes beyond n do not count.
inline bool all_digits(const char* p, int n) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  if constexpr (std::endian::native == std::endian::big) x = byte_swap64(x);
  // The first n characters are now the low n bytes; the others are read as '0'.
  const uint64_t keep = n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
  return digit_word((x & keep) | (0x3030303030303030u & ~keep));
}

}  // namespace igc_digits
