/*
 * Windows calls for putting a finished output file in place.
 */
#include <io.h>
#include <windows.h>

#include "os/file_replace.h"
#include "os/wide_names.h"

// Without MOVEFILE_REPLACE_EXISTING the move fails when the destination exists.
bool replace_file(const char* from, const char* to) {
  return MoveFileExW(wide_name(from).c_str(), wide_name(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void give_usual_rights(int) {}

bool flush_to_device(int fd) { return _commit(fd) == 0; }
