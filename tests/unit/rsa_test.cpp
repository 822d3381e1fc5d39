/*
 * Checks the embedded public keys against the committed key files, then the big-number arithmetic,
 * then signature verification with signatures made on the spot. Two pieces of global state link
 * the calls: RSAExtractKey leaves its result in publicKey, and MD5Init and MD5Update build the
 * digest run that verify_signature compares with the signed block. A verification therefore needs
 * a run started before it. The signatures come from digest_of, block and signed_block in that
 * order.
 */
#include "vali/rsa.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "testkit/sign.h"
#include "vali/md5.h"
#include "vali/pubring.h"

namespace {

// A file that cannot be opened gives an empty vector, which the size assertions of the caller turn
// into a failure.
std::vector<uint8_t> file_bytes(const std::string& name) {
  std::ifstream in(std::string(KVT_SOURCE_DIR) + "/keys/test/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The record block for (ring, index) in the committed key files.
const uint8_t* ring_record(const std::vector<uint8_t>& file, int index, int size) {
  // Points into the caller's vector, so it is valid only while that vector lives unchanged.
  return file.data() + index * size;
}

// Starts a digest run over data (no dump file) for verify_signature.
void start_digest_run(const std::vector<uint8_t>& data) {
  md5_set_dump(false);
  MD5Init();
  // The length parameter has 16 bits, so data must stay within 65535 bytes; the tests pass a few.
  MD5Update(data.data(), static_cast<uint16_t>(data.size()));
}

std::vector<uint8_t> digest_of(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> d(16);
  md5_bytes(data.data(), data.size(), d.data());
  return d;
}

// A signature block of k bytes: 00 01, pad bytes of 0xFF, then tail.
std::vector<uint8_t> block(size_t k, const std::vector<uint8_t>& tail) {
  // The least size, 18, is two header bytes and a 16-byte digest. For k = 24 and a digest as tail,
  // bytes 2 to 7 stay 0xFF and the digest fills 8 to 23.
  std::vector<uint8_t> b(k < 18 ? 18 : k, 0xFF);
  b[0] = 0;
  b[1] = 1;
  // The tail ends at byte k. It may have at most k - 2 bytes, or it would overwrite the 00 01
  // header.
  std::memcpy(b.data() + k - tail.size(), tail.data(), tail.size());
  return b;
}

std::vector<uint8_t> signed_block(int16_t key, const std::vector<uint8_t>& blk) {
  std::vector<uint8_t> sig;
  std::string error;
  // EXPECT and not ASSERT, because ASSERT macros return without a value and so cannot be used in a
  // function that returns one.
  EXPECT_TRUE(sign::rsa_private(key, blk, &sig, &error)) << error;
  return sig;
}

}  // namespace

TEST(Pubring, EmbeddedRingsAreTheKeyFilesAndLookupPlacesBytes) {
  const auto r0 = file_bytes("pubring0.bin"), r1 = file_bytes("pubring1.bin"),
             r2 = file_bytes("pubring2.bin"), b = file_bytes("builtin.bin");
  // Sizes are asserted first, since memcmp below would otherwise read past the end of a shorter
  // file.
  ASSERT_EQ(r0.size(), sizeof keys192);
  ASSERT_EQ(r1.size(), sizeof keys320);
  ASSERT_EQ(r2.size(), sizeof keys480);
  EXPECT_EQ(std::memcmp(r0.data(), keys192, r0.size()), 0);
  EXPECT_EQ(std::memcmp(r1.data(), keys320, r1.size()), 0);
  EXPECT_EQ(std::memcmp(r2.data(), keys480, r2.size()), 0);
  ASSERT_EQ(b.size(), 258u);
  EXPECT_EQ(KavtorKey.bits, 144);
  EXPECT_EQ(std::memcmp(b.data() + 2, KavtorKey.modulus, 128), 0);
  EXPECT_TRUE(kvt_test_keys);

  // The top hex digit of an id selects the ring and the other three the record: 0x214C is ring 2,
  // record 0x14C = 332. A record has 4 bytes, then a modulus and an exponent byte for each key
  // byte, then one more: 4 + 2 * 24 + 1 = 53 for 192 bits.
  const struct {
    int16_t id;
    const std::vector<uint8_t>* file;
    int index, size, bits;
  } cases[] = {{0x0000, &r0, 0, 53, 192},
               {0x1000, &r1, 0, 85, 320},
               {0x214C, &r2, 332, 125, 480},
               {0x014C, &r0, 332, 53, 192}};
  for (const auto& c : cases) {
    // A previous lookup of the built-in key must leave no trace in the upper bytes.
    ASSERT_EQ(RSAExtractKey(-1), 1);
    ASSERT_EQ(RSAExtractKey(c.id), 1) << std::hex << c.id;
    const uint8_t* rec = ring_record(*c.file, c.index, c.size);
    EXPECT_EQ(publicKey.bits, c.bits);
    const int L = c.bits / 8;
    // Records store the lowest byte first with modulus and exponent interleaved, while publicKey
    // is big-endian and right-aligned in 128 bytes. So rec[4] lands in modulus[127] and rec[5] in
    // exponent[127].
    for (int j = 0; j < L; ++j) {
      EXPECT_EQ(publicKey.modulus[127 - j], rec[4 + 2 * j]);
      EXPECT_EQ(publicKey.exponent[127 - j], rec[5 + 2 * j]);
    }
    for (int i = 0; i < 128 - L; ++i) {
      EXPECT_EQ(publicKey.modulus[i], 0);
      EXPECT_EQ(publicKey.exponent[i], 0);
    }
    EXPECT_GE(publicKey.modulus[128 - L], 0x80) << "top bit of every ring modulus is set";
  }
}

TEST(Pubring, KeyIdsWithoutKey) {
  // Rings 3 and 7 do not exist, and 0x14D = 333 is one past the last record. A failed lookup must
  // also clear publicKey, so that no earlier key remains usable.
  for (int id : {0x3000, 0x7FFF, 0x014D, 0x0FFF, 0x114D, 0x2FFF}) {
    EXPECT_EQ(RSAExtractKey(static_cast<int16_t>(id)), 0) << std::hex << id;
    const rsa_public_key zero{};
    EXPECT_EQ(std::memcmp(&publicKey, &zero, sizeof zero), 0);
  }
  // As int16_t these are all negative, and any of them, not just -1, gives the built-in key.
  for (int id : {0xFFFF, 0x8000, 0xA123}) {
    ASSERT_EQ(RSAExtractKey(static_cast<int16_t>(id)), 1);
    EXPECT_EQ(std::memcmp(&publicKey, &KavtorKey, sizeof KavtorKey), 0);
  }
}

TEST(NN, EncodeDecodeCompareDigitsAndModExp) {
  const uint8_t be[] = {0x01, 0x02, 0x03, 0x04, 0x05};
  nn_digit a[MAX_NN_DIGITS];
  // Digits are 32 bits wide with the lowest first, while the bytes are big-endian: the last four
  // bytes form a[0] and the remaining 01 forms a[1].
  NN_Decode(a, MAX_NN_DIGITS, be, sizeof be);
  EXPECT_EQ(a[0], 0x02030405u);
  EXPECT_EQ(a[1], 0x01u);
  EXPECT_EQ(NN_Digits(a, MAX_NN_DIGITS), 2u);
  uint8_t out[8];
  NN_Encode(out, sizeof out, a, MAX_NN_DIGITS);
  const uint8_t expect[] = {0, 0, 0, 1, 2, 3, 4, 5};
  EXPECT_EQ(std::memcmp(out, expect, 8), 0);

  // Equal to a in the high digit and one more in the low digit, so the comparison has to go on
  // past the equal digit.
  nn_digit b[MAX_NN_DIGITS] = {0x02030406, 1};
  EXPECT_EQ(NN_Cmp(a, b, 2), -1);
  EXPECT_EQ(NN_Cmp(b, a, 2), 1);
  EXPECT_EQ(NN_Cmp(a, a, 2), 0);
  nn_digit zero[MAX_NN_DIGITS] = {};
  EXPECT_EQ(NN_Digits(zero, MAX_NN_DIGITS), 0u);

  // 4^13 mod 497 = 445; and a two-digit case: (2^40 + 5)^3 mod (2^61 - 1).
  nn_digit r[MAX_NN_DIGITS], base[2] = {4, 0}, e[1] = {13}, m[2] = {497, 0};
  NN_ModExp(r, base, e, 1, m, 1);
  EXPECT_EQ(r[0], 445u);
  // Lowest digit first: 0x100 in the second digit is 2^40, and 0x1FFFFFFF above 0xFFFFFFFF is 2^61
  // - 1.
  nn_digit base2[2] = {5, 0x100}, e2[1] = {3}, m2[2] = {0xFFFFFFFF, 0x1FFFFFFF};
  NN_ModExp(r, base2, e2, 1, m2, 2);
  const uint64_t mod = (1ull << 61) - 1, x = (1ull << 40) + 5;
  auto mulmod = [mod](uint64_t u, uint64_t v) {  // by doubling: no product leaves 62 bits
    uint64_t acc = 0;
    for (u %= mod; v; v >>= 1, u = (u << 1) % mod)
      if (v & 1) acc = (acc + u) % mod;
    return acc;
  };
  const uint64_t want = mulmod(mulmod(x, x), x);
  EXPECT_EQ(r[0], static_cast<uint32_t>(want));
  EXPECT_EQ(r[1], static_cast<uint32_t>(want >> 32));
}

TEST(VerifySignature, VerdictsForEachKeySizeAndBlockForm) {
  const std::vector<uint8_t> data = {'f', 'l', 'i', 'g', 'h', 't'};
  const std::vector<uint8_t> digest = digest_of(data);
  const std::vector<uint8_t> other = digest_of({'x'});
  // One key of each size: the built-in one with 18 bytes, then rings 0, 1 and 2 with 24, 40 and
  // 60.
  for (int16_t key : {int16_t(-1), int16_t(0x0005), int16_t(0x1100), int16_t(0x214C)}) {
    const size_t k = sign::key_bytes(key);
    ASSERT_GE(k, 18u);
    SCOPED_TRACE(::testing::Message() << "key " << std::hex << key);
    // PKCS #1 type 1: 00 01 FF.. 00 and an algorithm prefix before the digest.
    std::vector<uint8_t> pkcs_tail = {0x00, 0x30, 0x20, 0x30, 0x0C};
    pkcs_tail.insert(pkcs_tail.end(), digest.begin(), digest.end());
    std::vector<uint8_t> modulus(publicKey.modulus + 128 - k, publicKey.modulus + 128);
    // Must come before the modulus is read, because publicKey holds whatever the last lookup left
    // there.
    ASSERT_EQ(RSAExtractKey(key), 1);
    modulus.assign(publicKey.modulus + 128 - k, publicKey.modulus + 128);
    std::vector<uint8_t> above = modulus;
    above.back() ^= 1;  // the modulus with its lowest bit changed: equal or just above/below
    const struct {
      const char* what;
      std::vector<uint8_t> sig;
      Verdict verdict;
    } cases[] = {
        {"good", signed_block(key, block(k, digest)), Verdict::rsa_ok},
        {"other digest", signed_block(key, block(k, other)), Verdict::rsa_digest},
        {"block type 2",
         signed_block(key,
                      [&] {
                        auto b = block(k, digest);
                        // The altered block is signed correctly, so the refusal comes from the
                        // check of the block's form and not from a damaged signature.
                        b[1] = 2;
                        return b;
                      }()),
         Verdict::rsa_failed},
        {"short 0xFF run",
         signed_block(key,
                      [&] {
                        auto b = block(k, digest);
                        b[2] = 0xFE;
                        return b;
                      }()),
         // With k = 18 there is no 0xFF run: byte 2 is the first digest byte.
         k > 18 ? Verdict::rsa_failed : Verdict::rsa_digest},
        {"value equal to the modulus", modulus, Verdict::rsa_failed},
        {"one byte more than k",
         [&] {
           auto s = signed_block(key, block(k, digest));
           // A leading zero leaves the number unchanged; the signature is refused for its length
           // alone.
           s.insert(s.begin(), 0);
           return s;
         }(),
         Verdict::rsa_failed},
    };
    for (const auto& c : cases) {
      // Each verification gets a new run, so no case depends on what the one before it left
      // behind.
      start_digest_run(data);
      EXPECT_EQ(verify_signature(c.sig.data(), static_cast<int16_t>(c.sig.size()), key), c.verdict)
          << c.what;
    }
    // The tail has 21 bytes, so the condition is k >= 24: header, at least one 0xFF, tail. The
    // 18-byte key is skipped. The form is refused because the digest must follow the 0xFF bytes
    // directly.
    if (k >= 18 + pkcs_tail.size() - 16 + 1) {
      start_digest_run(data);
      const auto sig = signed_block(key, block(k, pkcs_tail));
      EXPECT_EQ(verify_signature(sig.data(), static_cast<int16_t>(sig.size()), key),
                Verdict::rsa_failed)
          << "PKCS #1";
    }
    start_digest_run(data);
    const uint8_t none = 0;
    EXPECT_EQ(verify_signature(&none, -1, key), Verdict::rsa_failed) << "negative length";
  }
}

TEST(VerifySignature, LeadingZerosMayBeDroppedAndUnknownKeyLeavesRunOpen) {
  const std::vector<uint8_t> data = {1, 2, 3};
  const auto digest = digest_of(data);
  // Find a ring-0 key whose signature starts with a zero byte, then drop that byte.
  bool found = false;
  // Goes through all 333 records of ring 0. The found flag makes the test fail, and not pass
  // untested, should no signature begin with zero.
  for (int16_t key = 0; key < 333 && !found; ++key) {
    auto sig = signed_block(key, block(24, digest));
    if (sig[0] != 0) continue;
    found = true;
    // The number is the same in 23 bytes as in 24, so it must still verify.
    sig.erase(sig.begin());
    start_digest_run(data);
    EXPECT_EQ(verify_signature(sig.data(), static_cast<int16_t>(sig.size()), key), Verdict::rsa_ok);
  }
  EXPECT_TRUE(found);

  // Key 0x3000: no_key and the run goes on, so more data can still be added.
  start_digest_run({1});
  // Signs the digest of {1, 2, 3} while the run so far holds only {1}.
  const auto sig = signed_block(-1, block(18, digest));
  EXPECT_EQ(verify_signature(sig.data(), static_cast<int16_t>(sig.size()), 0x3000),
            Verdict::no_key);
  const uint8_t more[] = {2, 3};
  MD5Update(more, 2);
  // Succeeds only if the failed lookup neither closed nor reset the run: {1} from before it and
  // {2, 3} after it must add up to the signed data.
  EXPECT_EQ(verify_signature(sig.data(), static_cast<int16_t>(sig.size()), -1), Verdict::rsa_ok);
}
