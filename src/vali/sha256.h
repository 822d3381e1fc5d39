// SHA-256 of a file's bytes, which reports give beside each verdict so that a file can be
// told from every other. The digest comes from a well-kept library of the platform, never
// from code of our own: nettle on POSIX systems (sha256_posix.cpp), the system's
// cryptography provider (BCrypt) on Windows (sha256_win.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

using sha256_sum = std::array<uint8_t, 32>;

// One SHA-256 computation: bytes in with update, the digest out with finish.
class sha256_hash {
 public:
  sha256_hash();
  ~sha256_hash();
  sha256_hash(const sha256_hash&) = delete;
  sha256_hash& operator=(const sha256_hash&) = delete;

  void update(const uint8_t* data, size_t size);
  // The digest of every byte given; false when the platform's hash failed (the digest is then
  // not to be used). Call it once.
  bool finish(sha256_sum* out);

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// The SHA-256 of the bytes of f from its current position to its end; false when a read or
// the hash failed.
bool sha256_of_stream(FILE* f, sha256_sum* out);

// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(const sha256_sum& digest);
