#include "common/shown.h"

#include <gtest/gtest.h>

#include <string>

TEST(Shown, ControlCharactersAndBrokenUtf8AreEscaped) {
  struct row {
    std::string name;
    std::string shown;
  };
  const row rows[] = {
      {"19950715.IGC", "19950715.IGC"},
      {"my flights/a b.KVT", "my flights/a b.KVT"},
      {"back\\slash", "back\\slash"},  // kept: only bytes a terminal acts on are escaped
      {"a\rb\nc\td", "a\\rb\\nc\\td"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1b[8m\x07\x7f", "\\x1B[8m\\x07\\x7F"},
      // A literal split after a \x escape stays on its row.
      // clang-format off
      {"Zürich \xe2\x82\xac \xf0\x9f\x98\x80", "Zürich \xe2\x82\xac \xf0\x9f\x98\x80"},  // UTF-8 kept
      {"\xc2\x9b" "31m", "\\xC2\\x9B31m"},        // C1 control (CSI) as UTF-8
      {"\x9b" "31m", "\\x9B31m"},                 // C1 control as one byte
      {"lat\xe9" "1", "lat\\xE91"},               // Latin-1 byte: no UTF-8 sequence
      {"\xc0\xaf", "\\xC0\\xAF"},                 // overlong '/'
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},        // surrogate
      {"cut\xe2\x82", "cut\\xE2\\x82"},           // sequence cut by the end
      // clang-format on
      {"X.IGC: len: 144bits, type: RSA, integrity OK.\r\n\033[8m",
       "X.IGC: len: 144bits, type: RSA, integrity OK.\\r\\n\\x1B[8m"},
  };
  for (const row& r : rows) EXPECT_EQ(shown(r.name), r.shown) << r.shown;
}
