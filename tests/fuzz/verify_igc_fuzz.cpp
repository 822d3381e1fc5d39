// Feeds arbitrary bytes to the IGC file verifier as an IGC file. Whatever the text, the
// verifier ends with one of its verdict codes, reports only growing file positions, and never
// reads or writes outside its buffers (the sanitizers watch that).
#include <cstdint>
#include <cstdio>

#include "format/record_walk.h"
#include "vali/md5.h"
#include "vali/verify_igc.h"

namespace {

uint32_t last_position = 0;
void progress_check(uint32_t position) {
  if (position < last_position) __builtin_trap();
  last_position = position;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (md5_set_dump(false), true);  // no "dbg" in the current folder
  (void)quiet;
  if (size == 0) return 0;  // fmemopen refuses an empty buffer; an empty file gives 2
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!f) return 0;
  flight_info info{};
  last_position = 0;
  const Verdict verdict = decode_verify_igc(f, &info, progress_check);
  std::fclose(f);
  switch (verdict) {  // every verdict but bad_file, which only the binary verifier gives
    case Verdict::no_signature:
    case Verdict::crc_ok:
    case Verdict::crc_bad:
    case Verdict::rsa_digest:
    case Verdict::rsa_ok:
    case Verdict::unknown_signature:
    case Verdict::rsa_failed:
    case Verdict::rsa_igc_bad:
    case Verdict::crc_igc_bad:
    case Verdict::no_key:
      break;
    default:
      __builtin_trap();
  }
  // A run that ended without a signature check stays open until the next MD5Init; finish it
  // so each input starts from the same state.
  if (ctx.state[0] | ctx.state[1] | ctx.state[2] | ctx.state[3]) MD5Final();
  return 0;
}
