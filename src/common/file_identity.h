// Whether two names reach one file, for programs that must not write over their own input,
// and the status and opening of a name without following a symbolic link.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

// True when path names the file that the open stream f reads (the same file on the same
// volume, whatever the spelling of the name: links, case, "." and ".." on Windows). False
// when path names no existing file.
bool same_file(FILE* f, const char* path);
// The same for an open file descriptor.
bool same_file(int fd, const char* path);

// The identity of a file: its volume and its number on the volume (device and inode, or the
// volume serial and file index on Windows). Two open files are one when their identities are
// equal, whatever names they were opened by.
struct file_id {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const file_id&) const = default;
};
// The identity of the file open as fd into *id; false when the system cannot tell it.
bool identity_of(int fd, file_id* id);

// The status of the name path itself into st (lstat: a symbolic link is described, not
// followed). On Windows it is stat: a link there is taken like the file it leads to.
// False when there is no such name.
bool name_status(const char* path, struct stat* st);

// Opens path with the open() flags and mode, refusing a symbolic link as the last component
// (where the system has them), never waiting for the other end of a named pipe, and keeping
// the descriptor from programs started later. Returns the descriptor, or -1.
int open_unfollowed(const char* path, int flags, int mode = 0);
