// Signing of record streams as a signing recorder does it, for the recorder emulator, the
// sample flights and the tests. Not part of VALI-KVT.
//
// The input is an unsigned record stream from the start record up to (not including) the
// signature record: the caller appends the end record and the decrypt table after the
// signature record that this module appends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sign {

// Loads a private key file: one line per key, `<id> <bits> <modulus hex> <public exponent hex>
// <private exponent hex>`, id `builtin` or four hex digits. Replaces the keys loaded before;
// until a file is loaded, the published test set's private keys (built into the program) sign.
// Returns false and fills *error when the file cannot be read or a line is malformed.
bool load_private_keys(const std::string& path, std::string* error);

// What the binary verifier computes over a stream: the eleven CRC registers, the MD5 digest of
// the digested bytes, and those bytes themselves (what "dbg" holds after a check).
struct stream_fold {
  uint8_t registers[11];
  uint8_t digest[16];
  std::vector<uint8_t> digested;
  size_t stop = 0;  // offset where the walk stopped: end or signature record, or stream end
};

// Walks the stream as the binary verifier does up to its end (or the first signature or end
// record) and fills *out. decrypt is the 256-byte decrypt table used for unknown records (null
// means all zero). Returns false when the stream holds more than 15 unknown records.
bool fold(const uint8_t* data, size_t len, const uint8_t* decrypt, stream_fold* out);

// The CRC signature record (tag 0xF5 and 22 letters) for the registers.
std::vector<uint8_t> crc_record(const uint8_t registers[11]);

// The RSA signature record (tag 0xF0, n, type, 64-byte area) of type 15 for a negative keyId
// (the built-in key) or of type 14 with the key id in the first two area bytes. The signature
// block is 0x00, 0x01, 0xFF bytes and the digest. Keys come from load_private_keys (or the
// test set by default). Returns false and fills *error when the key is not known.
bool rsa_record(const uint8_t digest[16], int16_t keyId, std::vector<uint8_t>* record,
                std::string* error);

// The raw private-key operation: block (k bytes for the key's modulus of k bytes, read
// big-endian) raised to the private exponent, as exactly k bytes into *signature. The block
// value is taken as it is, even when not below the modulus (for tests of forged signatures).
bool rsa_private(int16_t keyId, const std::vector<uint8_t>& block, std::vector<uint8_t>* signature,
                 std::string* error);

// Modulus length in bytes of a loaded key, 0 when unknown.
size_t key_bytes(int16_t keyId);

// An RSA signature record of the given type with n = signature.size() (at most 64) and the
// signature bytes at the start of the area; for type 14 pass the key id bytes in signature.
std::vector<uint8_t> signature_record(uint8_t type, const std::vector<uint8_t>& area);

// Appends the signature record for the stream: CRC style when rsa is false, otherwise RSA
// with keyId (negative: built-in key, type 15). decrypt is the file's decrypt table (256
// bytes), needed only when the stream holds unknown records (null: all zero). Returns false and
// fills *error on failure.
bool sign_stream(std::vector<uint8_t>* stream, bool rsa, int16_t keyId, std::string* error,
                 const uint8_t* decrypt = nullptr);

// Signs a complete unsigned binary flight file (stream, end record, decrypt table): the
// signature record goes in front of its first end record. Returns false and fills *error when
// the file has no end record or cannot be signed.
bool sign_file(const std::vector<uint8_t>& file, bool rsa, int16_t keyId,
               std::vector<uint8_t>* signed_file, std::string* error);

}  // namespace sign
