#include <sys/types.h>
#include <unistd.h>

#include "os/file_offset.h"

// off_t is 64 bits on the systems this builds for (a 32-bit build sets _FILE_OFFSET_BITS=64).
static_assert(sizeof(off_t) == 8, "64-bit file offsets");

int64_t file_tell(FILE* f) { return ftello(f); }

bool file_seek(FILE* f, int64_t offset, int whence) {
  return fseeko(f, static_cast<off_t>(offset), whence) == 0;
}

bool file_truncate(int fd, uint64_t size) { return ftruncate(fd, static_cast<off_t>(size)) == 0; }
