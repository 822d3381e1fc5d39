// The IGC verifier's renderings of the converter's lines (vali/detail/igc_verifier.h), written
// with the converter's own digit code (format/igc_digits.h), so that a rendering is the
// converter's text by construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format/igc_digits.h"

namespace igc_check {

// A line as the converter writes it for given record fields, to compare with the line read.
// The buffer holds the longest rendering: sixteen extension values of the widest columns an I
// or J line can declare (99), or a header label and a 256-byte value, and the digit code's
// scratch bytes behind it.
struct rendered {
  char text[4096];
  size_t n = 0;

  void ch(char c) { text[n++] = c; }
  void str(const char* s, size_t len) {
    std::memcpy(text + n, s, len);
    n += len;
  }
  void str(const char* s) { str(s, std::strlen(s)); }
  // Exactly w digits (w from 1 on) of v < 10^w.
  void digits(uint32_t v, int w) { put(igc_digits::num(end(), v, w)); }
  // printf "%0*ld": a minus sign for negative values, then zeros up to width characters.
  void num(int64_t v, int width) { put(igc_digits::num(end(), v, width)); }
  // Hours, minutes, seconds, two digits each (hours as they come: the caller wraps them).
  void hms(int64_t t) { put(igc_digits::hms(end(), static_cast<int32_t>(t))); }
  // A recorder's count of seconds: the hours in two digits or in as many as they need
  // beyond 99, then minutes and seconds in two each.
  void count_hms(uint32_t t) { put(igc_digits::count_hms(end(), t)); }
  // Degrees in DegWidth digits, thousandths of a minute in 5, then the hemisphere letter.
  template <int DegWidth>
  void coord(int32_t v, char pos, char neg) {
    put(igc_digits::coord<DegWidth>(end(), v, pos, neg));
  }

 private:
  char* end() { return text + n; }
  void put(const char* to) { n = static_cast<size_t>(to - text); }
};

}  // namespace igc_check
