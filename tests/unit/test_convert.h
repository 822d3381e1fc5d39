// The converter's IGC text of a binary flight file held in memory, for the unit tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testkit/reader_oracle.h"

namespace test_convert {

inline std::string igc_of(const std::vector<uint8_t>& file) {
  return converted_igc(std::string(file.begin(), file.end()));
}

}  // namespace test_convert
