// GMP numbers for the RSA code: the validator's public-key step, the signing module and the
// key generator share one self-freeing wrapper and one way to read and write the big-endian
// byte strings that key files and signatures carry.
#pragma once

#include <gmp.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bignum {

// An mpz_t that frees itself.
struct Mpz {
  mpz_t v;
  Mpz() { mpz_init(v); }
  ~Mpz() { mpz_clear(v); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
};

// Sets out to the unsigned number whose big-endian bytes are the len bytes at p (0 for len 0).
void from_be_bytes(mpz_t out, const uint8_t* p, size_t len);

// The magnitude of value as big-endian bytes, zero-padded on the left to at least min_len
// bytes; longer when the value needs more (the caller decides whether that is an error).
std::vector<uint8_t> to_be_bytes(const mpz_t value, size_t min_len);

}  // namespace bignum
