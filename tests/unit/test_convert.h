// The converter's IGC text of a binary flight file held in memory, for the unit tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/convert.h"

namespace test_convert {

inline std::string igc_of(const std::vector<uint8_t>& file) {
  FILE* in = std::tmpfile();
  FILE* out = std::tmpfile();
  if (!in || !out) std::abort();
  std::fwrite(file.data(), 1, file.size(), in);
  std::rewind(in);
  convert_kvt2igc(in, out, nullptr);
  std::string text(static_cast<size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  if (std::fread(text.data(), 1, text.size(), out) != text.size()) text.clear();
  std::fclose(in);
  std::fclose(out);
  return text;
}

}  // namespace test_convert
