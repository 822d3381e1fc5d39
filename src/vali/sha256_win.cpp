// SHA-256 from the system's cryptography provider (BCrypt, a system DLL since Windows Vista).
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include "vali/sha256.h"

struct sha256_hash::state {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = false;
};

namespace {

bool succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

sha256_hash::sha256_hash() : state_(new state) {
  state& s = *state_;
  s.ok =
      succeeded(BCryptOpenAlgorithmProvider(&s.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
      succeeded(BCryptCreateHash(s.algorithm, &s.hash, nullptr, 0, nullptr, 0, 0));
}

sha256_hash::~sha256_hash() {
  if (state_->hash) BCryptDestroyHash(state_->hash);
  if (state_->algorithm) BCryptCloseAlgorithmProvider(state_->algorithm, 0);
}

void sha256_hash::update(const uint8_t* data, size_t size) {
  state& s = *state_;
  // BCryptHashData takes a 32-bit count; it does not write the input.
  while (s.ok && size > 0) {
    const ULONG part = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    s.ok = succeeded(BCryptHashData(s.hash, const_cast<PUCHAR>(data), part, 0));
    data += part;
    size -= part;
  }
}

bool sha256_hash::finish(sha256_sum* out) {
  state& s = *state_;
  return s.ok &&
         succeeded(BCryptFinishHash(s.hash, out->data(), static_cast<ULONG>(out->size()), 0));
}
