// The GMP helpers of mpz.h.
#include <cstring>

#include "vali/mpz.h"

namespace bignum {

void from_be_bytes(mpz_t out, const uint8_t* p, size_t len) { mpz_import(out, len, 1, 1, 1, 0, p); }

std::vector<uint8_t> to_be_bytes(const mpz_t value, size_t min_len) {
  // Zero still counts as one binary digit here, so the buffer is never empty.
  std::vector<uint8_t> tmp((mpz_sizeinbase(value, 2) + 7) / 8 + 1);
  size_t count = 0;
  mpz_export(tmp.data(), &count, 1, 1, 1, 0, value);
  // min_len pads but never cuts: 3 bytes with min_len 5 follow two zero bytes, and zero exports
  // none.
  const size_t len = count > min_len ? count : min_len;
  std::vector<uint8_t> out(len, 0);
  if (count) std::memcpy(out.data() + len - count, tmp.data(), count);
  return out;
}

}  // namespace bignum
