// How a file name or path from outside (the command line, a directory, the recorder) is
// put into a message: a name is shown, never executed by the terminal or by a reader of
// the message file, and two different names are never shown alike.
#pragma once

#include <string>
#include <string_view>

// The text with every byte that could end a line, start a terminal sequence or hide what a
// reader sees written as an escape: "\r", "\n", "\t", "\\" for the backslash itself, and
// "\xHH" (two upper-case hexadecimal digits) for the other bytes below 0x20 and for 0x7F.
// Names are taken as UTF-8: a byte that is not part of a well-formed UTF-8 sequence is shown
// as "\xHH", and so is every byte of the C1 controls U+0080 to U+009F (which some terminals
// obey, U+0085 among them), of the line and paragraph separators U+2028 and U+2029, and of
// the format characters (general category Cf of Unicode 15.1: bidirectional controls,
// zero-width characters, the byte-order mark, tags, ...), which move or hide text. Every
// other character stays as it is. The escaping can be undone, so it is injective.
std::string shown(std::string_view text);
