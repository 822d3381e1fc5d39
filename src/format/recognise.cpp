#include "format/recognise.h"

#include <cstring>

#include "format/record_walk.h"

uint8_t recognise_bytes(const uint8_t* data, std::size_t size) {
  if (size >= 8 && std::memcmp(data + 1, FILE_MAGIC, 7) == 0) return FILE_TYPE_BINARY;
  if (size >= 4 && data[0] == 'A' &&
      (std::memcmp(data + 1, "KVT", 3) == 0 || std::memcmp(data + 1, "PMW", 3) == 0 ||
       std::memcmp(data + 1, "WUZ", 3) == 0))
    return FILE_TYPE_IGC;
  return FILE_TYPE_NONE;
}
