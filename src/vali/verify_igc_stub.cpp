// STUB, to be deleted when the IGC file verifier (verify_igc.cpp) lands: lets VALI-KVT link
// meanwhile. Reports every IGC file as carrying no signature.
#include "vali/verify.h"

uint8_t decode_verify_igc(FILE* /*f*/, flight_info* /*info*/, progress /*cb*/) {
  return kVerdictNoSignature;
}
