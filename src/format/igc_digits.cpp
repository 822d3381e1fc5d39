/*
 * Writes sign, padding zeros, then digits collected backwards in tmp; -5 in width 3 gives "-05".
 */
#include "format/igc_digits.h"

namespace igc_digits::detail {

char* num_general(char* p, int64_t v, int width) {
  // Negating as unsigned keeps the lowest int64_t defined.
  uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  if (v < 0) {
    *p++ = '-';
    --width;
  }
  char tmp[20];
  int n = 0;
  // Runs once for zero too, giving "0".
  do {
    tmp[n++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag);
  for (int i = n; i < width; ++i) *p++ = '0';
  while (n) *p++ = tmp[--n];
  return p;
}

}  // namespace igc_digits::detail
