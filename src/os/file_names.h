// The calls that take a file's name: opening, asking, removing, making a temporary file and
// listing a folder. Names are UTF-8 on every platform; on Windows they go to the system's
// wide-character calls (the narrow ones would take them in the ANSI code page), and a path
// longer than the plain form allows goes in the long form.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Opens path as fopen does, with fopen's modes.
FILE* open_file(const char* path, const char* mode);

// True when path names a regular file (a symbolic link is followed).
bool is_regular_file(const char* path);

// True when path names a folder (a symbolic link is followed).
bool is_folder(const char* path);

// Removes the file path; true on success. Safe in the handlers of the ending signals.
bool remove_file(const char* path);

// Creates a new file from *pattern, whose last six characters are "XXXXXX" and are replaced
// by the name's free characters, and opens it for reading and writing (as mkstemp does; the
// file is private to its owner where files have owners). Returns the descriptor, or -1 with
// errno set.
// Where a program can be ended without running its exit hooks (Windows, where a program
// under Wine that gets SIGTERM is simply ended), the new file is marked for removal when its
// last handle closes, so that no ending leaves it behind.
int make_temporary(std::string* pattern);

// Takes back that mark of the temporary file open as fd, before it is closed to be kept (a
// no-op where there is none). True on success.
bool keep_temporary(int fd);

// The names of the entries of folder dir ("" for the current folder, else with its final
// separator) that wanted takes, that are regular files (links followed) and whose names do
// not begin with '.', in the order the system lists them (wanted is asked first, so a name it
// refuses costs no status query). A folder that cannot be read gives no names.
std::vector<std::string> regular_files_in(const std::string& dir,
                                          const std::function<bool(std::string_view)>& wanted);
