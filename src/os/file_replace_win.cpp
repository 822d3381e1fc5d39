#include <io.h>
#include <windows.h>

#include "os/file_replace.h"

bool replace_file(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void give_usual_rights(int) {}

bool flush_to_device(int fd) { return _commit(fd) == 0; }
