/*
 * Hashes a stream in pieces of 64 KiB, so memory use does not grow with the file, and writes
 * digests as hexadecimal text.
 */
#include "vali/sha256.h"

#include <vector>

bool sha256_of_stream(FILE* f, sha256_sum* out) {
  sha256_hash hash;
  std::vector<uint8_t> buffer(1 << 16);
  size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0)
    hash.update(buffer.data(), got);
  // fread returns 0 at the end and on an error alike.
  if (std::ferror(f)) return false;
  return hash.finish(out);
}

std::string sha256_hex(const sha256_sum& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * digest.size());
  for (const uint8_t b : digest) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}
