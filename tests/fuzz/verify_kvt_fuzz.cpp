// Fuzz target: the binary file verifier over arbitrary bytes, read as a file in memory. The
// decrypt table, the records and the signature records are all taken from the input.
#include <cstdint>
#include <cstdio>

#include "vali/md5.h"
#include "vali/verify_kvt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  md5_set_dump(false);
  FILE* f = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::tmpfile();
  if (!f) return 0;
  flight_info info{};
  const Verdict verdict = decode_verify_kvt(f, &info, nullptr);
  std::fclose(f);
  if (verdict_code(verdict) >= kVerdictCount) __builtin_trap();
  if (info.manufacturer[3] != '\0') __builtin_trap();
  return 0;
}
