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

// What goes between folder (not empty) and the name of a file in it: nothing when folder ends
// with a separator (on Windows also after a bare drive, "D:"), else '/' (on Windows '\' when
// the folder is written with '\', "D:\dl\x" giving "D:\dl\x\NAME").
const char* folder_joint(std::string_view folder);
