/*
 * Hands positions and sizes to the C runtime's 64-bit calls; _chsize_s returns 0 on success.
 */
#include <io.h>

#include "os/file_offset.h"

int64_t file_tell(FILE* f) { return _ftelli64(f); }

bool file_seek(FILE* f, int64_t offset, int whence) { return _fseeki64(f, offset, whence) == 0; }

bool file_truncate(int fd, uint64_t size) { return _chsize_s(fd, static_cast<__int64>(size)) == 0; }
