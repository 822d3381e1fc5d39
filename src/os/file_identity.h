// Whether two names reach one file, for programs that must not write over their own input,
// and the status and opening of a name without following a symbolic link.
#pragma once

#include <sys/stat.h>

#include <compare>
#include <cstdint>
#include <cstdio>

// True when path names the file that the open stream f reads (the same file on the same
// volume, whatever the spelling of the name: links, case, "." and ".." on Windows). False
// when path names no existing file.
bool same_file(FILE* f, const char* path);
// The same for an open file descriptor.
bool same_file(int fd, const char* path);

// The status of the name path itself into st (lstat: a symbolic link is described, not
// followed). On Windows it is stat: a link there is taken like the file it leads to.
// False when there is no such name.
bool name_status(const char* path, struct stat* st);

// Opens path with the open() flags and mode, refusing a symbolic link as the last component
// (where the system has them), never waiting for the other end of a named pipe, and keeping
// the descriptor from programs started later. Returns the descriptor, or -1.
int open_unfollowed(const char* path, int flags, int mode = 0);

// What tells one file from every other while it exists: its volume and its number there.
struct file_key {
  uint64_t volume = 0;
  uint64_t index = 0;
  auto operator<=>(const file_key&) const = default;
};
// The key of the file that path names (a symbolic link is followed) into *key. False when
// path names no file that can be asked.
bool key_of_file(const char* path, file_key* key);
// The number alone (the index of the key) into *index: much cheaper than the whole key on
// Windows, where the volume takes a query of its own. Files on two volumes may share a
// number, so equal numbers need the keys to tell. False as for key_of_file.
bool index_of_file(const char* path, uint64_t* index);
// The key of the file open as fd into *key: two open files are one when their keys are equal,
// whatever names they were opened by. False when the system cannot tell it.
bool key_of_open_file(int fd, file_key* key);
// The number alone of the file open as fd, as index_of_file gives it.
bool index_of_open_file(int fd, uint64_t* index);
// True when the open files fd and other are one file (their keys are equal). The numbers are
// compared first, so two different files cost no query of their volumes.
bool same_open_file(int fd, int other);
