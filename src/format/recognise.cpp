/*
 * Tells flight files apart by their leading bytes, without walking records. foreign_igc also
 * accepts "AKVT" files, so its answer means another maker only after recognise_bytes gave
 * FILE_TYPE_NONE.
 */
#include "format/recognise.h"

#include <cstring>

#include "format/record_walk.h"

uint8_t recognise_bytes(const uint8_t* data, std::size_t size) {
  // Byte 0 is not compared.
  if (size >= 8 && std::memcmp(data + 1, FILE_MAGIC, 7) == 0) return FILE_TYPE_BINARY;
  if (size >= 4 && data[0] == 'A' &&
      (std::memcmp(data + 1, "KVT", 3) == 0 || std::memcmp(data + 1, "PMW", 3) == 0 ||
       std::memcmp(data + 1, "WUZ", 3) == 0))
    return FILE_TYPE_IGC;
  return FILE_TYPE_NONE;
}

bool foreign_igc(const uint8_t* data, std::size_t size, std::string* maker) {
  if (size == 0 || data[0] != 'A') return false;
  std::size_t end = 1;
  while (end < size && data[end] != '\r' && data[end] != '\n') ++end;
  if (end == size) return false;
  bool h_line = false;
  for (std::size_t i = end; i + 1 < size && !h_line; ++i)
    h_line = (data[i] == '\r' || data[i] == '\n') && data[i + 1] == 'H';
  if (!h_line) return false;
  // An A line with nothing behind the A gives an empty maker.
  maker->assign(reinterpret_cast<const char*>(data) + 1, end - 1 < 3 ? end - 1 : 3);
  return true;
}
