// Feeds arbitrary bytes to the conversion engine as a binary flight file, and walks them as
// the binary verifier does (every padding byte a record of its own).
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/convert.h"
#include "common/read_eng.h"

namespace {

FILE* sink() {
  static FILE* f = std::fopen("/dev/null", "wb");
  return f;
}

int32_t last_position = -1;
void progress(int32_t position) {
  // Positions only grow.
  if (position < last_position) __builtin_trap();
  last_position = position;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // fmemopen refuses an empty buffer, so one spare byte is given and not counted.
  std::vector<uint8_t> copy(data, data + size);
  copy.push_back(0);
  FILE* in = fmemopen(copy.data(), size ? size : 1, "rb");
  if (!in) return 0;
  if (size == 0) std::fgetc(in);  // an empty file: position at its end
  last_position = -1;
  const uint16_t code = convert_kvt2igc(in, sink(), progress);
  if (code != CONVERT_END_RECORD && code != CONVERT_END_OF_FILE) __builtin_trap();

  if (size == 0) {
    std::fclose(in);
    return 0;
  }
  std::rewind(in);
  flight_info info;
  read_init(in, &info, FILE_TYPE_BINARY);
  walk_state st;
  walk_start(&st, padding_mode::each_byte);
  walk_record rec;
  size_t records = 0;
  while (walk_next(in, &st, &rec) && rec.tag != TAG_END) {
    if (rec.got > rec.length || static_cast<size_t>(st.offset) > size) __builtin_trap();
    ++records;
  }
  if (records > size) __builtin_trap();
  std::fclose(in);
  return 0;
}
