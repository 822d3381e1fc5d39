// The C runtime of Windows has no memrchr: the search goes eight bytes at a time from the end,
// since the verifier searches every 64 KiB block it reads. Its unlocked getc is _getc_nolock.
#include <cstdint>
#include <cstring>

#include "common/byte_search.h"

const void* find_last_byte(const void* s, int c, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(s);
  const unsigned char ch = static_cast<unsigned char>(c);
  while (n % 8 != 0) {
    --n;
    if (p[n] == ch) return p + n;
  }
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  const uint64_t pattern = kOnes * ch;
  for (; n >= 8; n -= 8) {
    uint64_t word;
    std::memcpy(&word, p + n - 8, 8);
    const uint64_t x = word ^ pattern;  // a zero byte where the word holds ch
    if (((x - kOnes) & ~x & kHighs) == 0) continue;
    for (size_t i = n; i-- > n - 8;)
      if (p[i] == ch) return p + i;
  }
  return nullptr;
}

int read_byte(FILE* f) { return _getc_nolock(f); }

size_t read_bytes(FILE* f, uint8_t* dst, size_t n) {
  size_t got = 0;
  while (got < n) {
    const int b = _getc_nolock(f);
    if (b == EOF) break;
    dst[got++] = static_cast<uint8_t>(b);
  }
  return got;
}
