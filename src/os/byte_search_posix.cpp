// glibc's memchr and memrchr, and the stream's unlocked getc.
#include <cstring>

#include "os/byte_search.h"

// Thin calls into glibc; the reads skip the stream's lock, so two threads must not read one FILE
// at once.
const void* find_byte(const void* s, int c, size_t n) { return std::memchr(s, c, n); }

const void* find_last_byte(const void* s, int c, size_t n) { return memrchr(s, c, n); }

int read_byte(FILE* f) { return getc_unlocked(f); }

size_t read_bytes(FILE* f, uint8_t* dst, size_t n) {
  size_t got = 0;
  while (got < n) {
    const int b = getc_unlocked(f);
    // A short count means end of file or an error; ferror tells which.
    if (b == EOF) break;
    dst[got++] = static_cast<uint8_t>(b);
  }
  return got;
}
