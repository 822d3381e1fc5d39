// The GMP backend of bignum.h, and the GMP helpers of mpz.h.
#include <cstring>

#include "vali/bignum.h"
#include "vali/mpz.h"

namespace bignum {

void from_be_bytes(mpz_t out, const uint8_t* p, size_t len) { mpz_import(out, len, 1, 1, 1, 0, p); }

std::vector<uint8_t> to_be_bytes(const mpz_t value, size_t min_len) {
  std::vector<uint8_t> tmp((mpz_sizeinbase(value, 2) + 7) / 8 + 1);
  size_t count = 0;
  mpz_export(tmp.data(), &count, 1, 1, 1, 0, value);
  const size_t len = count > min_len ? count : min_len;
  std::vector<uint8_t> out(len, 0);
  if (count) std::memcpy(out.data() + len - count, tmp.data(), count);
  return out;
}

Bytes mod_exp(const Bytes& base, const Bytes& exp, const Bytes& mod, size_t min_len) {
  Mpz b, e, m, r;
  from_be_bytes(b.v, base.data(), base.size());
  from_be_bytes(e.v, exp.data(), exp.size());
  from_be_bytes(m.v, mod.data(), mod.size());
  if (mpz_sgn(m.v) == 0) return Bytes(min_len, 0);
  mpz_powm(r.v, b.v, e.v, m.v);
  return to_be_bytes(r.v, min_len);
}

int compare(const Bytes& a, const Bytes& b) {
  Mpz x, y;
  from_be_bytes(x.v, a.data(), a.size());
  from_be_bytes(y.v, b.data(), b.size());
  const int c = mpz_cmp(x.v, y.v);
  return (c > 0) - (c < 0);
}

}  // namespace bignum
