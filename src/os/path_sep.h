// Folder separators of the platform's paths. On POSIX systems '/' separates folders; on
// Windows both '\' and '/' do, and a drive letter with its colon ("A:*.KVT") ends a folder
// part as well.
#pragma once

#include <cstddef>
#include <string_view>

// Length of the folder part of path: up to and including its last separator (0 when the path
// names no folder).
std::size_t folder_length(std::string_view path);

// True when c is a folder separator of the platform.
bool is_folder_separator(char c);
