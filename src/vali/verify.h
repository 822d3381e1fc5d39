// The validator's dispatch from file type to verifier, its verdict codes and messages.
#pragma once

#include <cstdint>
#include <cstdio>

#include "format/record_walk.h"
#include "vali/md5.h"
#include "vali/pubring.h"
#include "vali/verdict_reason.h"

// Receives the current read position of the input file once per record.
typedef void (*progress)(uint32_t position);

// What a verifier concludes about a file. The numbers are the validator's verdict codes:
// they index verdict_message, and verdict_code gives them to callers that print or return
// them; code and tests compare names.
enum class Verdict : uint8_t {
  no_signature = 2,
  bad_file = 3,
  crc_ok = 4,
  crc_bad = 5,
  rsa_digest = 6,  // an RSA signature over a digest that differs
  rsa_ok = 7,
  unknown_signature = 8,
  rsa_failed = 9,  // a malformed RSA signature
  rsa_igc_bad = 10,
  crc_igc_bad = 11,
  no_key = 12,
};

constexpr uint8_t verdict_code(Verdict v) { return static_cast<uint8_t>(v); }

// The verdict messages, indexed by verdict code (codes 0 and 1, never given, carry the text
// of no_signature).
constexpr uint8_t kVerdictCount = 13;
extern const char* const verdict_message[kVerdictCount];

// What one check works on: its digest run (with its dump file, or none) and the key its
// signature is checked with. A check uses nothing else that outlives it, so checks in
// contexts of their own may run in several threads at once.
struct verify_context {
  digest_run& digest;
  rsa_public_key& key;
};

// The program's context: the default digest run (MD5Init), which dumps into the program's dump
// file, and publicKey.
verify_context program_context();

// A context that holds its own digest run and key, for a check that shares nothing with
// another (in a thread of its own, or beside the program's dump file).
struct own_context {
  explicit own_context(digest_dump* dump = nullptr) : digest(dump) {}
  digest_run digest;
  rsa_public_key key{};
  operator verify_context() { return {digest, key}; }
};

// What a check found: the verdict and, for a failing one, the first rule the file broke and
// where (verdict_reason.h): the line number and record letter of an IGC file, the offset and
// tag of a binary file's record; the fix the check ended at.
struct verify_result {
  Verdict verdict = Verdict::no_signature;
  verdict_reason why{};
  fix_state fix{};
  // IGC files: the eleven CRC registers (0 to 10) where the check ended, so that tests and
  // diagnostics can compare them with the binary verifier's, and whether the file, when it
  // reached its G record, writes the times after midnight unwrapped (24 hours and on), the
  // form of earlier versions. Zero for a binary file.
  uint8_t registers[11] = {};
  bool unwrapped_times = false;
};

// Checks f (at its start) with the verifier of its type, in context: check_kvt for
// FILE_TYPE_BINARY, check_igc with the default options for any other type (verify_kvt.h,
// verify_igc.h). cb, when given, receives the file position before every record or line.
verify_result check_file(FILE* f, uint8_t type, flight_info* info, verify_context context,
                         progress cb = nullptr);

// The program's check: check_file in the program's context, whose verdict it returns; *why
// (when given) receives the result's reason.
Verdict decode_verify(FILE* f, uint8_t type, flight_info* info, progress cb,
                      verdict_reason* why = nullptr);

// The IGC file verifier (verify_igc.h) in the program's context, with the default options.
Verdict decode_verify_igc(FILE* f, flight_info* info, progress cb, verdict_reason* why = nullptr);
