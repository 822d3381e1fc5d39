// Blocks as they travel on the recorder link, for the tests of the link and the downloads:
// data with its checksum byte appended, and sample data that differs from byte to byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/crc8.h"

// data followed by its checksum: the CRC-8 register after folding data into 0xFF.
inline std::vector<uint8_t> with_checksum(std::vector<uint8_t> data) {
  uint8_t reg = 0xFF;
  crc_calc(&reg, data.data(), static_cast<uint16_t>(data.size()));
  data.push_back(reg);
  return data;
}

// n bytes of sample data.
inline std::vector<uint8_t> sample(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 37 + 11);
  return v;
}
