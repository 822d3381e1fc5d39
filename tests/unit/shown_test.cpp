#include "common/shown.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Undoes the escapes of shown; false when text holds a backslash that begins none.
bool unescape(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      *out += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case 'r':
        *out += '\r';
        break;
      case 'n':
        *out += '\n';
        break;
      case 't':
        *out += '\t';
        break;
      case '\\':
        *out += '\\';
        break;
      case 'x':
        if (i + 2 >= text.size()) return false;
        *out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

TEST(Shown, ControlSeparatorAndFormatCharactersAndBrokenUtf8AreEscaped) {
  struct row {
    std::string name;
    std::string shown;
  };
  const row rows[] = {
      {"19950715.IGC", "19950715.IGC"},
      {"my flights/a b.KVT", "my flights/a b.KVT"},
      {"a\rb\nc\td", "a\\rb\\nc\\td"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1b[8m\x07\x7f", "\\x1B[8m\\x07\\x7F"},
      // The backslash twins: a name typed with "\xFF" and a name holding the byte FF.
      {"p\\xFF.KVT", "p\\\\xFF.KVT"},
      {"p\xff.KVT", "p\\xFF.KVT"},
      {"D:\\dl\\x", "D:\\\\dl\\\\x"},
      // A literal split after a \x escape stays on its row.
      // clang-format off
      {"Zürich \xe2\x82\xac \xf0\x9f\x98\x80", "Zürich \xe2\x82\xac \xf0\x9f\x98\x80"},  // UTF-8 kept
      {"\xc2\x9b" "31m", "\\xC2\\x9B31m"},        // C1 control (CSI) as UTF-8
      {"\x9b" "31m", "\\x9B31m"},                 // C1 control as one byte
      {"a\xc2\x85" "b", "a\\xC2\\x85b"},          // U+0085 NEL, a line end to some readers
      {"lat\xe9" "1", "lat\\xE91"},               // Latin-1 byte: no UTF-8 sequence
      {"\xc0\xaf", "\\xC0\\xAF"},                 // overlong '/'
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},        // surrogate
      {"cut\xe2\x82", "cut\\xE2\\x82"},           // sequence cut by the end
      {"a\xe2\x80\xa8" "b", "a\\xE2\\x80\\xA8b"},  // U+2028 line separator
      {"a\xe2\x80\xa9" "b", "a\\xE2\\x80\\xA9b"},  // U+2029 paragraph separator
      {"x\xe2\x80\xae" "CGI.KVT", "x\\xE2\\x80\\xAECGI.KVT"},  // U+202E right-to-left override
      {"a\xe2\x80\x8b" "b", "a\\xE2\\x80\\x8Bb"},  // U+200B zero width space
      {"\xef\xbb\xbf" "A.IGC", "\\xEF\\xBB\\xBFA.IGC"},  // U+FEFF byte-order mark
      {"so\xc2\xad" "ft", "so\\xC2\\xADft"},      // U+00AD soft hyphen
      {"\xf3\xa0\x81\x81", "\\xF3\\xA0\\x81\\x81"},  // U+E0041 tag letter A
      {"\xf0\x93\x90\xbf", "\\xF0\\x93\\x90\\xBF"},  // U+1343F, a format character of 15.0
      // Neighbours of the escaped ranges stay as they are.
      {"\xe2\x80\xa7\xe2\x80\xaf\xc2\xac\xef\xbb\xbe", "\xe2\x80\xa7\xe2\x80\xaf\xc2\xac\xef\xbb\xbe"},
      // clang-format on
      {"X.IGC: len: 144bits, type: RSA, integrity OK.\r\n\033[8m",
       "X.IGC: len: 144bits, type: RSA, integrity OK.\\r\\n\\x1B[8m"},
  };
  for (const row& r : rows) EXPECT_EQ(shown(r.name), r.shown) << r.shown;
}

// Two different names are never shown alike: the escapes undo to the name, for names of
// random bytes drawn mostly from those that shown treats apart.
TEST(Shown, EscapesUndoToTheName) {
  const char pool[] = {'\\',   'x',    'F',    'r',    '\r',   '\n',   '\t',
                       'a',    '\x00', '\x7f', '\xc2', '\x85', '\xe2', '\x80',
                       '\xa8', '\xae', '\xef', '\xbb', '\xbf', '\xf3', '\xa0'};
  std::mt19937 rng(7);
  for (int n = 0; n < 20000; ++n) {
    std::string name(rng() % 12, ' ');
    for (char& c : name) c = pool[rng() % sizeof pool];
    const std::string s = shown(name);
    std::string back;
    ASSERT_TRUE(unescape(s, &back)) << s;
    ASSERT_EQ(back, name) << s;
  }
}
