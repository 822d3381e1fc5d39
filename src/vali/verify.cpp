#include "vali/verify.h"

#include "format/record_walk.h"
#include "vali/verify_kvt.h"

fix_state fix;

const char* const verdict_message[kVerdictCount] = {
    "No signature in file!",     "No signature in file!",     "No signature in file!",
    "Bad file specification.",   "type: CRC, integrity OK.",  "type: CRC, integrity BAD!",
    "type: RSA, integrity BAD!", "type: RSA, integrity OK.",  "Unknown signature!",
    "type: RSA, integrity Bad!", "type: RSA, integrity BAD!", "type: CRC, integrity BAD!",
    "type: RSA, integrity BAD!",
};

Verdict decode_verify(FILE* f, uint8_t type, flight_info* info, progress cb, verdict_reason* why) {
  if (type == FILE_TYPE_BINARY) return decode_verify_kvt(f, info, cb, why);
  return decode_verify_igc(f, info, cb, why);
}
