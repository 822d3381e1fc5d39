// Prints the MD5 digest of a file, read in pieces of 32 KiB as md5sum reads it, with the
// digest of the validator (md5_init, md5_update, md5_final). bench/md5 times it against md5sum
// and OpenSSL on the same file.
#include <cstdio>
#include <vector>

#include "vali/md5.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: md5_bench FILE\n");
    return 2;
  }
  FILE* f = std::fopen(argv[1], "rb");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<uint8_t> buf(size_t{32} << 10);
  MD5_CTX c;
  md5_init(&c);
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) md5_update(&c, buf.data(), n);
  std::fclose(f);
  uint8_t d[16];
  md5_final(&c, d);
  for (const uint8_t b : d) std::printf("%02x", b);
  std::printf("  %s\n", argv[1]);
  return 0;
}
