// Fuzz target: the reader's oracle over IGC files seeded with signed sample flights. Whatever
// the text, a file that gets a good verdict must show a reader what its signature covers: the
// records the verifier re-encoded convert back to its lines, apart from the allowed
// differences (testkit/reader_oracle.h). A good verdict that breaks this is a finding.
#include <cstdint>
#include <cstdio>
#include <string>

#include "format/record_walk.h"
#include "testkit/reader_oracle.h"
#include "vali/md5.h"
#include "vali/verify_igc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  md5_set_dump(false);  // no "dbg" in the current folder
  if (size == 0) return 0;
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!f) return 0;
  flight_info info{};
  const Verdict verdict = decode_verify_igc(f, &info, nullptr);
  std::fclose(f);
  if (ctx.state[0] | ctx.state[1] | ctx.state[2] | ctx.state[3]) MD5Final();
  if (verdict != Verdict::rsa_ok && verdict != Verdict::crc_ok) return 0;
  const std::string difference =
      reader_view_difference(std::string(reinterpret_cast<const char*>(data), size));
  if (!difference.empty()) {
    std::fprintf(stderr, "good verdict, reader sees another flight: %s\n", difference.c_str());
    __builtin_trap();
  }
  return 0;
}
