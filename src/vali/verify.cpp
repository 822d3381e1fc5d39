/*
 * Picks the verifier by file type and runs it on a caller's context or, through decode_verify, on
 * the program's shared one.
 */
#include "vali/verify.h"

#include "format/record_walk.h"
#include "vali/verify_igc.h"
#include "vali/verify_kvt.h"

// Position is the verdict code, so crc_ok (4) gives "type: CRC, integrity OK."; a missing last
// entry would compile as a null pointer.
const char* const verdict_message[kVerdictCount] = {
    "No signature in file!",     "No signature in file!",     "No signature in file!",
    "Bad file specification.",   "type: CRC, integrity OK.",  "type: CRC, integrity BAD!",
    "type: RSA, integrity BAD!", "type: RSA, integrity OK.",  "Unknown signature!",
    "type: RSA, integrity Bad!", "type: RSA, integrity BAD!", "type: CRC, integrity BAD!",
    "type: RSA, integrity BAD!",
};

verify_context program_context() { return {default_digest_run(), publicKey}; }

verify_result check_file(FILE* f, uint8_t type, flight_info* info, verify_context context,
                         progress cb) {
  if (type == FILE_TYPE_BINARY) return check_kvt(f, info, context, cb);
  // Even FILE_TYPE_NONE lands here, so callers sort out unrecognised files first.
  return check_igc(f, info, context, igc_options{}, cb);
}

Verdict decode_verify(FILE* f, uint8_t type, flight_info* info, progress cb, verdict_reason* why) {
  const verify_result r = check_file(f, type, info, program_context(), cb);
  if (why) *why = r.why;
  return r.verdict;
}
