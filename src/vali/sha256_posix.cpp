// SHA-256 from nettle.
#include <nettle/sha2.h>

#include "vali/sha256.h"

struct sha256_hash::state {
  sha256_ctx ctx;
};

sha256_hash::sha256_hash() : state_(new state) { sha256_init(&state_->ctx); }

// Defined here, where state is a complete type, because unique_ptr cannot delete an incomplete
// one.
sha256_hash::~sha256_hash() = default;

void sha256_hash::update(const uint8_t* data, size_t size) {
  sha256_update(&state_->ctx, size, data);
}

bool sha256_hash::finish(sha256_sum* out) {
  sha256_digest(&state_->ctx, out->size(), out->data());
  // nettle's hash functions report no errors.
  return true;
}
