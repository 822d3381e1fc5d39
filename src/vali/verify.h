// The validator's dispatch from file type to verifier, its verdict codes and messages.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/read_eng.h"

// The current fix of the file being checked; both verifiers rebuild it per file.
extern fix_state fix;

// Receives the current read position of the input file once per record.
typedef void (*progress)(uint32_t position);

// Verdict codes returned by the verifiers and the signature check; they index
// verdict_message.
enum : uint8_t {
  kVerdictNoSignature = 2,
  kVerdictBadFile = 3,
  kVerdictCrcOk = 4,
  kVerdictCrcBad = 5,
  kVerdictRsaDigest = 6,
  kVerdictRsaOk = 7,
  kVerdictUnknownSignature = 8,
  kVerdictRsaFailed = 9,
  kVerdictRsaIgcBad = 10,
  kVerdictCrcIgcBad = 11,
  kVerdictNoKey = 12,
};

// The 13 verdict messages, indexed by verdict code.
extern const char* const verdict_message[13];

// File type codes of the recognition.
constexpr uint8_t kTypeBinary = 15;
constexpr uint8_t kTypeIgc = 10;

// Calls decode_verify_kvt for type 15 and decode_verify_igc for any other type; returns that
// verifier's verdict code.
uint8_t decode_verify(FILE* f, uint8_t type, flight_info* info, progress cb);

// The IGC file verifier (verify_igc.cpp): checks the IGC file f from its start.
uint8_t decode_verify_igc(FILE* f, flight_info* info, progress cb);
