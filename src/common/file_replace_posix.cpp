/*
 * Leaves the replacement to rename, which returns 0 on success.
 */
#include <cstdio>

#include "common/file_replace.h"

bool replace_file(const char* from, const char* to) { return std::rename(from, to) == 0; }
