// Feeds arbitrary bytes to the conversion engine as a binary flight file, walks them as the
// binary verifier does (every padding byte a record of its own), and checks that the block
// walk gives the byte walk's records in both padding modes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "convert/convert.h"
#include "format/record_walk.h"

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

  for (const padding_mode mode : {padding_mode::each_byte, padding_mode::skip_runs}) {
    std::rewind(in);
    walk_state a;
    walk_start(&a, mode);
    std::vector<walk_record> by_byte;
    while (walk_next(in, &a, &rec)) by_byte.push_back(rec);
    std::rewind(in);
    record_walker walk(in, mode, 0, 512);
    record_walker::record r;
    size_t i = 0;
    while (walk.next(&r)) {
      if (i >= by_byte.size()) __builtin_trap();
      const walk_record& w = by_byte[i++];
      if (r.tag != w.tag || r.length != w.length || r.got != w.got || r.complete != w.complete ||
          r.position != w.position || std::memcmp(r.bytes, w.bytes, 1u + r.got) != 0)
        __builtin_trap();
    }
    const walk_state& b = walk.state();
    if (i != by_byte.size() || b.offset != a.offset || b.fix.time != a.fix.time ||
        b.fix.latitude != a.fix.latitude || b.origin.longitude != a.origin.longitude ||
        b.fix_ext_count != a.fix_ext_count || b.k_ext_count != a.k_ext_count)
      __builtin_trap();
  }
  std::fclose(in);
  return 0;
}
