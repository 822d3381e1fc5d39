// How a file name or path from outside (the command line, a directory, the recorder) is
// put into a message: a name is shown, never executed by the terminal or by a reader of
// the message file.
#pragma once

#include <string>
#include <string_view>

// The text with every byte that could end a line or start a terminal sequence written as
// an escape: "\r", "\n", "\t" and "\xHH" (two upper-case hexadecimal digits) for the other
// bytes below 0x20 and for 0x7F. Names are taken as UTF-8: a byte that is not part of a
// well-formed UTF-8 sequence, and the C1 controls U+0080 to U+009F (which some terminals
// obey), are shown as "\xHH" per byte as well. Everything else, the backslash included,
// stays as it is.
std::string shown(std::string_view text);
