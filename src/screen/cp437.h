// Code page 437, the character set of the console's cells, against Unicode.
#pragma once

#include <cstdint>

namespace se {

// The Unicode character of a code page 437 byte (0x00 and 0xFF show as blanks).
char32_t cp437_to_unicode(uint8_t ch);

// The code page 437 byte of a Unicode character, or -1 when the code page lacks it.
int unicode_to_cp437(char32_t u);

}  // namespace se
