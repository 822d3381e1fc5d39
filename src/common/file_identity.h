// Whether two names reach one file, for programs that must not write over their own input.
#pragma once

#include <cstdio>

// True when path names the file that the open stream f reads (the same file on the same
// volume, whatever the spelling of the name: links, case, "." and ".." on Windows). False
// when path names no existing file.
bool same_file(FILE* f, const char* path);
// The same for an open file descriptor.
bool same_file(int fd, const char* path);
