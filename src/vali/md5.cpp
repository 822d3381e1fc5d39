#include "vali/md5.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

MD5_CTX ctx;
uint8_t MD5digest[16];

namespace {

FILE* dbg = nullptr;
bool dump_on = true;

constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};
constexpr int kS[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Opens "dbg" for writing without following a symbolic link and only when it is (or becomes)
// a regular file, so that a planted link cannot make a check overwrite another file.
FILE* open_dump() {
  const int fd = open("dbg", O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0) {
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, "wb");
  if (!f) close(fd);
  return f;
}

}  // namespace

void MD5Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i)
    x[i] = static_cast<uint32_t>(block[4 * i]) | static_cast<uint32_t>(block[4 * i + 1]) << 8 |
           static_cast<uint32_t>(block[4 * i + 2]) << 16 |
           static_cast<uint32_t>(block[4 * i + 3]) << 24;
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    switch (i >> 4) {
      case 0: f = (b & c) | (~b & d); g = i; break;
      case 1: f = (b & d) | (c & ~d); g = (5 * i + 1) & 15; break;
      case 2: f = b ^ c ^ d; g = (3 * i + 5) & 15; break;
      default: f = c ^ (b | ~d); g = (7 * i) & 15; break;
    }
    const uint32_t t = d;
    d = c;
    c = b;
    b = b + rotl(a + f + kT[i] + x[g], kS[i >> 4][i & 3]);
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void md5_init(MD5_CTX* c) {
  c->state[0] = 0x67452301;
  c->state[1] = 0xefcdab89;
  c->state[2] = 0x98badcfe;
  c->state[3] = 0x10325476;
  c->count[0] = c->count[1] = 0;
  std::memset(c->buffer, 0, sizeof c->buffer);
}

void md5_update(MD5_CTX* c, const uint8_t* input, size_t len) {
  size_t index = (c->count[0] >> 3) & 0x3F;
  const uint64_t bits = static_cast<uint64_t>(len) << 3;
  const uint32_t lo = c->count[0] + static_cast<uint32_t>(bits);
  if (lo < c->count[0]) ++c->count[1];
  c->count[0] = lo;
  c->count[1] += static_cast<uint32_t>(bits >> 32);
  size_t i = 0;
  const size_t part = 64 - index;
  if (len >= part) {
    std::memcpy(c->buffer + index, input, part);
    MD5Transform(c->state, c->buffer);
    for (i = part; i + 63 < len; i += 64) MD5Transform(c->state, input + i);
    index = 0;
  }
  if (len > i) std::memcpy(c->buffer + index, input + i, len - i);
}

void md5_final(MD5_CTX* c, uint8_t digest[16]) {
  uint8_t bits[8];
  for (int i = 0; i < 8; ++i) bits[i] = static_cast<uint8_t>(c->count[i >> 2] >> (8 * (i & 3)));
  const size_t index = (c->count[0] >> 3) & 0x3F;
  const size_t pad = index < 56 ? 56 - index : 120 - index;
  static const uint8_t padding[64] = {0x80};
  md5_update(c, padding, pad);
  md5_update(c, bits, 8);
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<uint8_t>(c->state[i >> 2] >> (8 * (i & 3)));
  std::memset(c, 0, sizeof *c);
}

void md5_bytes(const uint8_t* data, size_t len, uint8_t digest[16]) {
  MD5_CTX c;
  md5_init(&c);
  md5_update(&c, data, len);
  md5_final(&c, digest);
}

void md5_set_dump(bool on) { dump_on = on; }

void cheat(FILE* /*stream*/) {}

void MD5Init() {
  if (dbg) {
    std::fclose(dbg);
    dbg = nullptr;
  }
  md5_init(&ctx);
  if (dump_on) dbg = open_dump();
}

void MD5Update(const uint8_t* input, uint16_t inputLen) {
  if (dbg && inputLen) std::fwrite(input, 1, inputLen, dbg);
  md5_update(&ctx, input, inputLen);
}

void MD5Final() {
  md5_final(&ctx, MD5digest);
  cheat(dbg);
  if (dbg) {
    std::fclose(dbg);
    dbg = nullptr;
  }
}
