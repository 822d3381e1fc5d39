// Fuzz target: completeness over recorder styles. The input names a recorder style
// (testkit/recorder_style.h: signature and key, clock, start count, flight length, masks,
// task, padding and unknown records, ...); the genuine flight of that style must pass as a
// binary file and as the IGC file converted from it in every line-end style. A genuine flight
// that fails is a finding: a fault of the converter or a verifier.
#include <cstdint>
#include <cstdio>
#include <string>

#include "testkit/recorder_style.h"
#include "vali/md5.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  md5_set_dump(false);  // no "dbg" in the current folder
  const recorder_style style = style_from_bytes(data, size);
  const std::string fault = completeness_fault(style);
  if (!fault.empty()) {
    std::fprintf(stderr, "genuine flight fails: %s\n  style: %s\n", fault.c_str(),
                 describe(style).c_str());
    __builtin_trap();
  }
  return 0;
}
