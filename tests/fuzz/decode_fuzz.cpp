// Fuzz target: the IGC field decoders over arbitrary text lines. The input is copied into
// a buffer of exactly its size plus the terminator, so that any read beyond shows up.
#include <cstdint>
#include <cstring>
#include <vector>

#include "format/record_walk.h"
#include "vali/detail/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 300) return 0;
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  const char* line = text.data();

  char field[40];
  esscanf(line, field, static_cast<uint16_t>(1 + (size % 40)));
  if (std::strlen(field) >= 40) __builtin_trap();

  flight_info info{};
  std::vector<char> header(text);  // decode_header writes the terminator at the length
  decode_header(header.data(), &info, static_cast<uint8_t>(size > 255 ? 255 : size));

  uint8_t bytes[64];
  if (decode_hex(line, bytes, sizeof bytes) > sizeof bytes) __builtin_trap();
  uint32_t seconds = 0;
  decode_time(line, &seconds);
  int32_t lat = 0, lon = 0;
  decode_latlon(line, &lat, &lon);
  return 0;
}
