// GMP helpers: a self-freeing wrapper and the big-endian byte strings that key files and
// signatures carry. Used by the GMP backend of bignum.h and by the key generator, which needs
// GMP's prime search; the programs reach big numbers through bignum.h only.
#pragma once

#include <gmp.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bignum {

// An mpz_t that frees itself.
struct mpz_value {
  mpz_t v;
  mpz_value() { mpz_init(v); }
  ~mpz_value() { mpz_clear(v); }
  mpz_value(const mpz_value&) = delete;
  mpz_value& operator=(const mpz_value&) = delete;
};

// Sets out to the unsigned number whose big-endian bytes are the len bytes at p (0 for len 0).
void from_be_bytes(mpz_t out, const uint8_t* p, size_t len);

// The magnitude of value as big-endian bytes, zero-padded on the left to at least min_len
// bytes; longer when the value needs more (the caller decides whether that is an error).
std::vector<uint8_t> to_be_bytes(const mpz_t value, size_t min_len);

}  // namespace bignum
