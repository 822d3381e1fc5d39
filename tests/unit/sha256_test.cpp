/*
 * Checks the hash two ways against known digests: incrementally through update and finish, and
 * through sha256_of_stream on a temporary file, both compared as hex text.
 */
#include "vali/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string hex_of(const std::string& bytes, size_t piece) {
  sha256_hash hash;
  for (size_t i = 0; i < bytes.size(); i += piece)
    hash.update(reinterpret_cast<const uint8_t*>(bytes.data()) + i,
                std::min(piece, bytes.size() - i));
  sha256_sum sum{};
  EXPECT_TRUE(hash.finish(&sum));
  return sha256_hex(sum);
}

}  // namespace

// The published test vectors of SHA-256, whole and given in pieces that split its 64-byte
// blocks, and a stream read to its end from where it stands.
TEST(Sha256, PublishedVectors) {
  const struct {
    std::string bytes;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    // 1 << 20 is 1048576, more than the longest input, so that round hashes everything in one
    // update; 64 hands over exactly one block at a time.
    for (const size_t piece : {size_t{1} << 20, size_t{7}, size_t{64}}) {
      if (piece == 7 && c.bytes.size() > 1000) continue;
      EXPECT_EQ(hex_of(c.bytes, piece), c.hex) << c.bytes.size() << " in pieces of " << piece;
    }
  }

  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  const std::string text = "xxabc";
  std::fwrite(text.data(), 1, text.size(), f);
  // Skips the two x, so the digest equals that of abc only if reading starts at the current
  // position. C also requires a reposition between writing and reading one stream.
  std::fseek(f, 2, SEEK_SET);
  sha256_sum sum{};
  ASSERT_TRUE(sha256_of_stream(f, &sum));
  EXPECT_EQ(sha256_hex(sum), cases[1].hex);
  std::fclose(f);
}
