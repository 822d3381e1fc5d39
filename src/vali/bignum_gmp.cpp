// The GMP backend of bignum.h, for targets with GMP (the other one is bignum_boost.cpp).
#include "vali/bignum.h"
#include "vali/mpz.h"

namespace bignum {

Bytes mod_exp(const Bytes& base, const Bytes& exp, const Bytes& mod, size_t min_len) {
  mpz_value b, e, m, r;
  from_be_bytes(b.v, base.data(), base.size());
  from_be_bytes(e.v, exp.data(), exp.size());
  from_be_bytes(m.v, mod.data(), mod.size());
  if (mpz_sgn(m.v) == 0) return Bytes(min_len, 0);
  mpz_powm(r.v, b.v, e.v, m.v);
  return to_be_bytes(r.v, min_len);
}

int compare(const Bytes& a, const Bytes& b) {
  mpz_value x, y;
  from_be_bytes(x.v, a.data(), a.size());
  from_be_bytes(y.v, b.data(), b.size());
  const int c = mpz_cmp(x.v, y.v);
  return (c > 0) - (c < 0);
}

}  // namespace bignum
