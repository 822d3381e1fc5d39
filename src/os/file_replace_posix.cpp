/*
 * POSIX calls for putting a finished output file in place.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "os/file_replace.h"

bool replace_file(const char* from, const char* to) { return std::rename(from, to) == 0; }

void give_usual_rights(int fd) {
  // umask can be read only by setting it, hence the second call.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
}

bool flush_to_device(int fd) { return fsync(fd) == 0; }
