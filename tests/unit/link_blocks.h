// Blocks as they travel on the recorder link, for the tests of the link and the downloads:
// data with its checksum byte appended (data_records.h), and sample data that differs from
// byte to byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "unit/data_records.h"

using data_records::with_checksum;

// n bytes of sample data.
inline std::vector<uint8_t> sample(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 37 + 11);
  return v;
}
