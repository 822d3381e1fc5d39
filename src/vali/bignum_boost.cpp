// The Boost.Multiprecision backend of bignum.h (header-only), for targets without GMP.
#include <boost/multiprecision/cpp_int.hpp>

#include "vali/bignum.h"

namespace bignum {
namespace {

using boost::multiprecision::cpp_int;

cpp_int from_bytes(const Bytes& b) {
  cpp_int v;
  if (b.empty()) return v;  // import_bits reads past an empty range
  import_bits(v, b.begin(), b.end(), 8, true);
  return v;
}

Bytes to_bytes(const cpp_int& v, size_t min_len) {
  Bytes raw;
  if (v != 0) export_bits(v, std::back_inserter(raw), 8, true);
  if (raw.size() >= min_len) return raw;
  Bytes out(min_len - raw.size(), 0);
  out.insert(out.end(), raw.begin(), raw.end());
  return out;
}

}  // namespace

Bytes mod_exp(const Bytes& base, const Bytes& exp, const Bytes& mod, size_t min_len) {
  const cpp_int m = from_bytes(mod);
  if (m == 0) return Bytes(min_len, 0);
  return to_bytes(powm(from_bytes(base), from_bytes(exp), m), min_len);
}

int compare(const Bytes& a, const Bytes& b) {
  const cpp_int x = from_bytes(a), y = from_bytes(b);
  return (x > y) - (x < y);
}

}  // namespace bignum
