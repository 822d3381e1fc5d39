// File positions and sizes in 64 bits on every platform. The C library's ftell and fseek take a
// long, which is 32 bits on Windows: a reader built on them would stop or wrap at 2 GiB there.
#pragma once

#include <cstdint>
#include <cstdio>

// The position of f in bytes from its start; -1 when the stream has none (a pipe).
int64_t file_tell(FILE* f);

// Moves f to offset bytes from whence (SEEK_SET, SEEK_CUR or SEEK_END). True on success.
bool file_seek(FILE* f, int64_t offset, int whence);

// Cuts (or extends) the file open as fd to size bytes. True on success.
bool file_truncate(int fd, uint64_t size);
