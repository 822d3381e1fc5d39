// Public key ring: three rings of 333 keys (192, 320 and 480-bit moduli) and the maker's
// built-in key, embedded at build time from the key set named by KVT_KEY_DIR.
#pragma once

#include <cstdint>

// A public key: modulus length in bits (host order), modulus and public exponent as 128-byte
// big-endian numbers, right-aligned (leading bytes zero).
struct rsa_public_key {
  uint16_t bits;
  uint8_t modulus[128];
  uint8_t exponent[128];
};

constexpr int kRingKeys = 333;
constexpr int kRing0Record = 53;   // 2 * 24 + 5
constexpr int kRing1Record = 85;   // 2 * 40 + 5
constexpr int kRing2Record = 125;  // 2 * 60 + 5

// Ring records: index (LE16), bits (LE16), L pairs of (modulus byte, exponent byte) least
// significant pair first, one trailing byte.
extern const uint8_t keys192[kRingKeys * kRing0Record];
extern const uint8_t keys320[kRingKeys * kRing1Record];
extern const uint8_t keys480[kRingKeys * kRing2Record];
// The maker's built-in key (144-bit modulus in the test set).
extern const rsa_public_key KavtorKey;
// True when the embedded key set is the published test set, whose private keys anyone has.
extern const bool kvt_test_keys;

// Fills *key for keyId and returns true, or clears it and returns false when the id names no
// key. A negative id names the built-in key; otherwise ring = id >> 12 (0 to 2) and index =
// id & 0xFFF. Rings 3 to 7 have no key, and neither have indices 333 to 4095 of rings 0 to 2
// (they lie beyond the 333 records of a ring).
bool extract_key(int16_t keyId, rsa_public_key* key);

// The key record that the RSA layer's numeric-code functions work on, and extract_key into it.
extern rsa_public_key publicKey;
bool RSAExtractKey(int16_t keyId);
