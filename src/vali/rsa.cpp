/*
 * Checks RSA signatures by raising the signature to the public exponent and comparing the 16 bytes
 * it carries with the digest of the run. verify_signature fetches the key and finishes the digest,
 * rsa_signature_block checks the padding, and rsa_public does the arithmetic on digit arrays.
 * NN_ModExp passes through big-endian bytes, the form that bignum::mod_exp takes. The functions
 * without a key parameter share the global publicKey, so a key must have been extracted into it
 * before rsapublicfunc or RSAPublicDecrypt is called.
 */
#include "vali/rsa.h"

#include <cstring>

#include "vali/bignum.h"
#include "vali/md5.h"

void NN_Decode(nn_digit* a, unsigned digits, const uint8_t* b, unsigned len) {
  std::memset(a, 0, digits * sizeof(nn_digit));
  for (unsigned i = 0; i < len; ++i) {
    const unsigned pos = len - 1 - i;  // weight of byte b[i] in bytes
    // For len 6, b[0] has pos 5 and so goes into digit 1, shifted left by 8 bits.
    if (pos / 4 < digits) a[pos / 4] |= static_cast<nn_digit>(b[i]) << (8 * (pos % 4));
  }
}

void NN_Encode(uint8_t* a, unsigned len, const nn_digit* b, unsigned digits) {
  for (unsigned i = 0; i < len; ++i) {
    const unsigned pos = len - 1 - i;
    a[i] = pos / 4 < digits ? static_cast<uint8_t>(b[pos / 4] >> (8 * (pos % 4))) : uint8_t{0};
  }
}

unsigned NN_Digits(const nn_digit* a, unsigned digits) {
  while (digits > 0 && a[digits - 1] == 0) --digits;
  return digits;
}

int NN_Cmp(const nn_digit* a, const nn_digit* b, unsigned digits) {
  // The index is compared before it is decremented, so the unsigned counter ends after digit 0,
  // and zero digits compare as equal.
  for (unsigned i = digits; i-- > 0;) {
    if (a[i] > b[i]) return 1;
    if (a[i] < b[i]) return -1;
  }
  return 0;
}

void NN_ModExp(nn_digit* a, const nn_digit* b, const nn_digit* c, unsigned cDigits,
               const nn_digit* d, unsigned dDigits) {
  const unsigned len = dDigits * sizeof(nn_digit);
  bignum::Bytes base(len), exp(cDigits * sizeof(nn_digit)), mod(len);
  NN_Encode(base.data(), len, b, dDigits);
  NN_Encode(exp.data(), static_cast<unsigned>(exp.size()), c, cDigits);
  NN_Encode(mod.data(), len, d, dDigits);
  const bignum::Bytes r = bignum::mod_exp(base, exp, mod, len);
  NN_Decode(a, dDigits, r.data(), static_cast<unsigned>(r.size()));
}

bool rsa_public(const rsa_public_key& key, uint8_t* output, uint16_t* outputLen,
                const uint8_t* input, uint16_t inputLen) {
  if (inputLen > 128) return false;
  nn_digit m[MAX_NN_DIGITS], n[MAX_NN_DIGITS], e[MAX_NN_DIGITS], c[MAX_NN_DIGITS];
  NN_Decode(m, MAX_NN_DIGITS, input, inputLen);
  NN_Decode(n, MAX_NN_DIGITS, key.modulus, 128);
  NN_Decode(e, MAX_NN_DIGITS, key.exponent, 128);
  const unsigned nDigits = NN_Digits(n, MAX_NN_DIGITS);
  const unsigned eDigits = NN_Digits(e, MAX_NN_DIGITS);
  if (nDigits == 0) return false;
  // m must be below n; digits of m above those of n must be zero as well.
  if (NN_Digits(m, MAX_NN_DIGITS) > nDigits || NN_Cmp(m, n, nDigits) >= 0) return false;
  // A 144-bit key gives 151 / 8 = 18 bytes. The cap keeps a larger bits field within the 128 bytes
  // of output.
  unsigned k = (key.bits + 7u) / 8u;
  if (k > 128) k = 128;
  *outputLen = static_cast<uint16_t>(k);
  NN_ModExp(c, m, e, eDigits, n, nDigits);
  NN_Encode(output, k, c, nDigits);
  return true;
}

bool rsa_signature_block(const rsa_public_key& key, uint8_t* output, uint16_t* outputLen,
                         const uint8_t* input, uint16_t inputLen) {
  const unsigned k = (key.bits + 7u) / 8u;
  // Two leading bytes and 16 carried ones need k of at least 18; a smaller k could also make the
  // unsigned k - 16 below wrap. At exactly 18 there are no 0xFF bytes to check.
  if (k < 18 || k > 128 || inputLen > k) return false;
  uint8_t block[128];
  uint16_t blockLen = 0;
  if (!rsa_public(key, block, &blockLen, input, inputLen) || blockLen != k) return false;
  bool good = block[0] == 0x00 && block[1] == 0x01;
  for (unsigned i = 2; good && i < k - 16; ++i)
    if (block[i] != 0xFF) good = false;
  if (good) {
    *outputLen = 16;
    std::memcpy(output, block + k - 16, 16);
  }
  std::memset(block, 0, sizeof block);
  return good;
}

int rsapublicfunc(uint8_t* output, uint16_t* outputLen, const uint8_t* input, uint16_t inputLen) {
  return rsa_public(publicKey, output, outputLen, input, inputLen) ? 0 : 1;
}

int RSAPublicDecrypt(uint8_t* output, uint16_t* outputLen, const uint8_t* input,
                     uint16_t inputLen) {
  return rsa_signature_block(publicKey, output, outputLen, input, inputLen) ? 0 : 1;
}

Verdict verify_signature(digest_run& run, rsa_public_key* key, const uint8_t* signature,
                         int16_t length, int16_t keyId) {
  if (!extract_key(keyId, key)) return Verdict::no_key;
  run.finish();
  uint8_t carried[128];
  uint16_t carriedLen = 0;
  // The sign is tested before the cast, which would turn -1 into 65535.
  if (length < 0 ||
      !rsa_signature_block(*key, carried, &carriedLen, signature, static_cast<uint16_t>(length)))
    return Verdict::rsa_failed;
  if (carriedLen != 16) return Verdict::rsa_digest;
  return std::memcmp(carried, run.digest(), 16) == 0 ? Verdict::rsa_ok : Verdict::rsa_digest;
}

Verdict verify_signature(const uint8_t* signature, int16_t length, int16_t keyId) {
  return verify_signature(default_digest_run(), &publicKey, signature, length, keyId);
}
