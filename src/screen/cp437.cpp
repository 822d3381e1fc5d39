/*
 * Converts by position in two tables, with printable ASCII passed through unchanged; the reverse
 * search uses only the upper table.
 */
#include "screen/cp437.h"

#include <string_view>

namespace se {
namespace {

constexpr std::u32string_view kLow = U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr std::u32string_view kHigh =
    U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
static_assert(kLow.size() == 32);
static_assert(kHigh.size() == 128);

}  // namespace

char32_t cp437_to_unicode(uint8_t ch) {
  if (ch < 32) return kLow[ch];
  if (ch == 0x7F) return U'⌂';
  if (ch < 0x80) return ch;
  if (ch == 0xFF) return U' ';
  return kHigh[ch - 0x80];
}

int unicode_to_cp437(char32_t u) {
  if (u >= 32 && u < 0x7F) return static_cast<int>(u);
  // U+00E9 sits at index 2 and so gives 0x82; stopping before 0xFF leaves the no-break space at
  // -1.
  for (int c = 0x80; c < 0xFF; ++c)
    if (kHigh[static_cast<size_t>(c - 0x80)] == u) return c;
  return -1;
}

}  // namespace se
