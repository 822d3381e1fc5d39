// Big unsigned numbers for the RSA code, as big-endian byte strings (the form that key files,
// key records and signatures carry). One backend per build, chosen by CMake: GMP where the
// system has it (bignum_gmp.cpp), Boost.Multiprecision otherwise (bignum_boost.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bignum {

using Bytes = std::vector<uint8_t>;

// base ^ exp mod mod, zero-padded on the left to at least min_len bytes (a result never
// needs more bytes than mod has). Leading zero bytes of the inputs do not matter. A zero
// mod gives min_len zero bytes.
Bytes mod_exp(const Bytes& base, const Bytes& exp, const Bytes& mod, size_t min_len);

// -1, 0 or 1 as a is below, equal to or above b; leading zero bytes do not matter.
int compare(const Bytes& a, const Bytes& b);

}  // namespace bignum
