/*
 * Replaces the destination, returning only once the move is on disk.
 */
#include <windows.h>

#include "common/file_replace.h"

bool replace_file(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
