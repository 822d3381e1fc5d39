// Directory search with DOS wildcards, path splitting, recognition of flight files by their
// content, and the rule that splits a shell-expanded command line into patterns and the
// message text file. Shared by CONV-KVT and VALI-KVT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A pattern or path split after its folder part (common/path_sep.h: the last '/', on Windows
// also '\' or a drive's colon): dir keeps the separator ("" when there is none).
struct path_parts {
  std::string dir;   // "flights/" for "flights/*.KVT"
  std::string name;  // name and extension, "*.KVT"
};
path_parts split_path(std::string_view path);

// The found name up to its first '.' (the whole name if it has none).
std::string name_stem(std::string_view name);

// True when name matches the DOS pattern: '*' any run of characters, '?' one character,
// letters without regard to case. As on DOS, a pattern ending in ".*" also matches a name
// without any dot ("*.*" matches "FLIGHT").
bool dos_match(std::string_view pattern, std::string_view name);

// The names (without directory) of the regular files in the pattern's directory whose names
// do not begin with '.' and match its name part, in byte order of the names. A directory
// that cannot be read gives no names.
std::vector<std::string> find_files(std::string_view pattern);

// The one recognition of flight files by content, for VALI-KVT, CONV-KVT, DATA-KVT and the
// argument split below: of the first size bytes of a file, bytes 1 to 7 "STReRAZ" give
// FILE_TYPE_BINARY (15), else bytes 0 to 3 "AKVT", "APMW" or "AWUZ" give FILE_TYPE_IGC (10),
// else FILE_TYPE_NONE (0). The codes are those of common/record_walk.h.
uint8_t recognise_bytes(const uint8_t* data, std::size_t size);
// The same over the file at path; FILE_TYPE_NONE also when it cannot be opened or is no
// regular file.
uint8_t recognise_file(const char* path);

// A command line after shell expansion: every argument is a pattern, except that the last
// of two or more is the message text file when it holds no '*' or '?' and does not name an
// existing binary flight file or IGC file (so no flight file is ever truncated as a message
// file). take_message_file (common/filout.h) decides whether another existing file may be.
struct command_args {
  std::vector<std::string> patterns;
  std::string text_file;  // empty: messages go to standard output
  bool has_text_file = false;
};
// args are the arguments after the program name.
command_args split_arguments(const std::vector<std::string>& args);
