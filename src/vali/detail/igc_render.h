// The IGC verifier's renderings of the converter's lines (vali/igc_verifier.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace igc_check {

// A line as the converter writes it for given record fields, with the converter's integer
// conversions, to compare with the line read. The buffer holds the longest rendering: sixteen
// extension values of the widest columns an I or J line can declare (99), or a header label
// and a 256-byte value.
struct rendered {
  char text[4096];
  size_t n = 0;

  void ch(char c) { text[n++] = c; }
  void str(const char* s, size_t len) {
    std::memcpy(text + n, s, len);
    n += len;
  }
  void str(const char* s) { str(s, std::strlen(s)); }
  // Exactly w digits of v < 10^w.
  void digits(uint32_t v, int w) {
    for (int i = w - 1; i >= 0; --i) {
      text[n + static_cast<size_t>(i)] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    n += static_cast<size_t>(w);
  }
  // printf "%0*ld": a minus sign for negative values, then zeros up to width characters.
  void num(int64_t v, int width) {
    static constexpr int64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    if (v >= 0 && width > 0 && width <= 6 && v < kPow10[width]) {
      digits(static_cast<uint32_t>(v), width);
      return;
    }
    char tmp[24];
    int k = 0;
    uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
      tmp[k++] = static_cast<char>('0' + mag % 10);
      mag /= 10;
    } while (mag);
    if (v < 0) {
      ch('-');
      --width;
    }
    for (int i = k; i < width; ++i) ch('0');
    while (k) ch(tmp[--k]);
  }
  // Hours, minutes, seconds, two digits each (hours as they come: the caller wraps them).
  void hms(int64_t t64) {
    const auto t = static_cast<int32_t>(t64);
    if (t >= 0 && t < 100 * 3600) {
      const auto u = static_cast<uint32_t>(t);
      digits(u / 3600, 2);
      digits(u / 60 % 60, 2);
      digits(u % 60, 2);
      return;
    }
    num(t / 3600, 2);
    num(t % 3600 / 60, 2);
    num(t % 60, 2);
  }
  // A recorder's count of seconds: the hours in two digits or in as many as they need
  // beyond 99, then minutes and seconds in two each.
  void count_hms(uint32_t t) {
    num(t / 3600, 2);
    digits(t / 60 % 60, 2);
    digits(t % 60, 2);
  }
  // Degrees in deg_width digits, thousandths of a minute in 5, then the hemisphere letter.
  void coord(int32_t v, int deg_width, char pos, char neg) {
    const uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    num(mag / 60000, deg_width);
    digits(mag % 60000, 5);
    ch(v >= 0 ? pos : neg);
  }
};

}  // namespace igc_check
