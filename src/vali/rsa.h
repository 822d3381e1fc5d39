// RSA public-key operation and signature check over the digest run of md5.h.
//
// The NN_* operations are multiple-precision unsigned integers as arrays of 32-bit digits,
// least significant digit first; GMP does the arithmetic.
#pragma once

#include <cstdint>

#include "vali/md5.h"
#include "vali/pubring.h"
#include "vali/verify.h"

using nn_digit = uint32_t;
// 1024-bit modulus plus one digit.
constexpr unsigned MAX_NN_DIGITS = 33;

// Reads len big-endian bytes into a (digits digits); digits above the value are zero. Bytes
// that do not fit into the digits are ignored (most significant ones).
void NN_Decode(nn_digit* a, unsigned digits, const uint8_t* b, unsigned len);
// Writes b (digits digits) as exactly len big-endian bytes, leading bytes zero.
void NN_Encode(uint8_t* a, unsigned len, const nn_digit* b, unsigned digits);
// Number of digits up to and including the highest non-zero one (0 for zero).
unsigned NN_Digits(const nn_digit* a, unsigned digits);
// -1, 0 or 1 as a is below, equal to or above b over the given digits.
int NN_Cmp(const nn_digit* a, const nn_digit* b, unsigned digits);
// a = b ^ c mod d; a has dDigits digits. d must not be zero.
void NN_ModExp(nn_digit* a, const nn_digit* b, const nn_digit* c, unsigned cDigits,
               const nn_digit* d, unsigned dDigits);

// Raw public-key operation with key: output receives k = (bits + 7) / 8 bytes (output
// must hold 128), *outputLen = k. False when the input value is not below the modulus, the
// modulus is zero or inputLen exceeds 128.
bool rsa_public(const rsa_public_key& key, uint8_t* output, uint16_t* outputLen,
                const uint8_t* input, uint16_t inputLen);

// Decodes a signature block: 0x00, 0x01, k - 18 bytes 0xFF, then the 16 carried bytes (no
// zero separator, no algorithm prefix). output (16 bytes at least) receives the carried bytes
// and *outputLen their count. False on every failure (input longer than k, value not below
// the modulus, wrong form, modulus shorter than 18 bytes).
bool rsa_signature_block(const rsa_public_key& key, uint8_t* output, uint16_t* outputLen,
                         const uint8_t* input, uint16_t inputLen);

// The two steps above with publicKey and the RSA layer's numeric codes: 0 on success, 1 on
// failure.
int rsapublicfunc(uint8_t* output, uint16_t* outputLen, const uint8_t* input, uint16_t inputLen);
int RSAPublicDecrypt(uint8_t* output, uint16_t* outputLen, const uint8_t* input, uint16_t inputLen);

// Checks a signature over the digest run with the key keyId, which is extracted into *key.
// Returns no_key when keyId names no key (the digest run stays unfinished), otherwise finishes
// the run and returns rsa_failed when the RSA operation or the block form fails (a negative
// length counts as a malformed signature), rsa_digest when the carried digest differs or is
// not 16 bytes, rsa_ok when it matches.
Verdict verify_signature(digest_run& run, rsa_public_key* key, const uint8_t* signature,
                         int16_t length, int16_t keyId);
// The same over the default digest run (MD5Init), with the key extracted into publicKey.
Verdict verify_signature(const uint8_t* signature, int16_t length, int16_t keyId);
