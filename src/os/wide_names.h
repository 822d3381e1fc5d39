// Names for the wide-character calls of Windows. The programs hold every file name in UTF-8,
// as they get it from the command line (os/startup_args_win.c) and from a folder search, and
// the system takes names in UTF-16 only through its wide calls: the narrow ones would go
// through the ANSI code page, which cannot hold most names. Only the Windows files of src/os
// use this header.
#pragma once

#include <string>
#include <string_view>

// The UTF-16 form of the UTF-8 text (bytes that are no UTF-8 become U+FFFD).
std::wstring wide_text(std::string_view utf8);

// The UTF-8 form of n UTF-16 characters.
std::string utf8_text(const wchar_t* wide, size_t n);

// The name as the wide file calls take it: the UTF-16 form, and for a path that may be as
// long as the plain form allows or longer once made full, the long form ("\\?\" before the
// full path, made with GetFullPathNameW, which also turns '/' into '\' and resolves "." and
// "..").
std::wstring wide_name(const char* utf8);
