// Directory search with DOS wildcards and path splitting, for the patterns of CONV-KVT and
// VALI-KVT.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A pattern or path split after its folder part (os/path_sep.h: the last '/', on Windows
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

// The pattern a search takes for pattern: one that names an existing folder ("flights",
// "flights/", on Windows "flights\\" too) stands for every file in it ("flights/*": with the
// separator the pattern uses, else the system's, '\\' on Windows; not recursive); any other
// pattern is itself.
std::string search_pattern(std::string_view pattern);

// The names (without directory) of the regular files in the pattern's directory whose names
// do not begin with '.' and match its name part, in byte order of the names. A directory
// that cannot be read gives no names.
std::vector<std::string> find_files(std::string_view pattern);
