// Opening a file for reading with the system's reason when that fails, for programs that
// must say why a file they were given cannot be read.
#pragma once

#include <cstdio>
#include <string>

// Opens path for binary reading, as fopen(path, "rb") does. On failure returns null and puts
// the system's reason into *reason, one line without a final period: the text of errno on
// POSIX systems ("Permission denied"); on Windows the system's message for the error of the
// open ("The process cannot access the file because it is being used by another process"
// for a file another program holds without sharing it), where errno would say only
// "Permission denied".
FILE* open_to_read(const char* path, std::string* reason);
