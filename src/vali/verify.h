// The validator's dispatch from file type to verifier, its verdict codes and messages.
#pragma once

#include <cstdint>
#include <cstdio>

#include "format/record_walk.h"
#include "vali/verdict_reason.h"

// The current fix of the file being checked; both verifiers rebuild it per file.
extern fix_state fix;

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

// Calls decode_verify_kvt for FILE_TYPE_BINARY and decode_verify_igc for any other type;
// returns that verifier's verdict. *why (when given) receives the first rule a failing file
// broke and where (verdict_reason.h): the line number and record letter of an IGC file, the
// offset and tag of a binary file's record.
Verdict decode_verify(FILE* f, uint8_t type, flight_info* info, progress cb,
                      verdict_reason* why = nullptr);

// The IGC file verifier (verify_igc.cpp): checks the IGC file f from its start.
Verdict decode_verify_igc(FILE* f, flight_info* info, progress cb, verdict_reason* why = nullptr);
