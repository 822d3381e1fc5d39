// The C runtime of Windows has no memrchr, and the memchr of some runtimes goes byte by byte,
// while the verifier searches every line and every 64 KiB block it reads. Both searches here
// compare 16 bytes at a time (the compiler's vector extension: one instruction each where the
// processor has 16-byte vectors) and look at the single bytes only in the 16 that hold a
// match. The stream's unlocked getc is _getc_nolock.
#include <bit>
#include <cstdint>
#include <cstring>

#include "os/byte_search.h"

namespace {

using bytes16 = unsigned char __attribute__((vector_size(16)));
static_assert(std::endian::native == std::endian::little, "lane 0 is the low byte of a word");

bytes16 load(const unsigned char* p) {
  bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

bytes16 pattern_of(unsigned char ch) {
  bytes16 v;
  std::memset(&v, ch, sizeof v);
  return v;
}

// The lanes of a comparison (0xFF where the bytes matched) as two words, lanes 0-7 in lo.
struct lanes {
  uint64_t lo, hi;
};

lanes matches(const unsigned char* p, bytes16 pattern) {
  const auto eq = load(p) == pattern;
  lanes l;
  static_assert(sizeof eq == sizeof l);
  std::memcpy(&l, &eq, sizeof l);
  return l;
}

bool any(lanes l) { return (l.lo | l.hi) != 0; }

unsigned first_lane(lanes l) {
  return l.lo != 0 ? static_cast<unsigned>(std::countr_zero(l.lo)) / 8
                   : 8 + static_cast<unsigned>(std::countr_zero(l.hi)) / 8;
}

unsigned last_lane(lanes l) {
  return l.hi != 0 ? 15 - static_cast<unsigned>(std::countl_zero(l.hi)) / 8
                   : 7 - static_cast<unsigned>(std::countl_zero(l.lo)) / 8;
}

// True when one of the 64 bytes at p is a match.
bool any64(const unsigned char* p, bytes16 pattern) {
  const auto eq = (load(p) == pattern) | (load(p + 16) == pattern) | (load(p + 32) == pattern) |
                  (load(p + 48) == pattern);
  lanes l;
  std::memcpy(&l, &eq, sizeof l);
  return any(l);
}

}  // namespace

const void* find_byte(const void* s, int c, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(s);
  const unsigned char ch = static_cast<unsigned char>(c);
  size_t i = 0;
  if (n >= 16) {
    const bytes16 pattern = pattern_of(ch);
    while (i + 64 <= n && !any64(p + i, pattern)) i += 64;
    for (; i + 16 <= n; i += 16) {
      const lanes l = matches(p + i, pattern);
      if (any(l)) return p + i + first_lane(l);
    }
  }
  for (; i < n; ++i)
    if (p[i] == ch) return p + i;
  return nullptr;
}

const void* find_last_byte(const void* s, int c, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(s);
  const unsigned char ch = static_cast<unsigned char>(c);
  size_t end = n;  // the bytes before end are still to be searched
  if (n >= 16) {
    const bytes16 pattern = pattern_of(ch);
    while (end >= 64 && !any64(p + end - 64, pattern)) end -= 64;
    for (; end >= 16; end -= 16) {
      const lanes l = matches(p + end - 16, pattern);
      if (any(l)) return p + end - 16 + last_lane(l);
    }
  }
  while (end > 0)
    if (p[--end] == ch) return p + end;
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
