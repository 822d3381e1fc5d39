/*
 * Identifies a file by the device and inode numbers that fstat gives for a descriptor and stat for
 * a name, following symbolic links except in name_status and open_unfollowed.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include "os/file_identity.h"

bool same_file(int fd, const char* path) {
  struct stat a, b;
  // Inode numbers repeat across devices, so both numbers must match; a failed query counts as not
  // the same.
  return fstat(fd, &a) == 0 && stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool same_file(FILE* f, const char* path) { return same_file(fileno(f), path); }

bool key_of_open_file(int fd, file_key* key) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  key->volume = static_cast<uint64_t>(st.st_dev);
  key->index = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool same_open_file(int fd, int other) {
  file_key a, b;
  // Two failed queries would leave both keys at 0 and compare equal, so each result is tested
  // first.
  return key_of_open_file(fd, &a) && key_of_open_file(other, &b) && a == b;
}

bool index_of_open_file(int fd, uint64_t* index) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  *index = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool name_status(const char* path, struct stat* st) { return lstat(path, st) == 0; }

int open_unfollowed(const char* path, int flags, int mode) {
  // O_NONBLOCK: opening a named pipe for writing would wait for a reader; on a regular file it
  // changes nothing.
  return open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
}

bool index_of_file(const char* path, uint64_t* index) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  *index = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool key_of_file(const char* path, file_key* key) {
  struct stat st;
  // A link yields its target's key; a dangling link fails here and leaves *key unchanged.
  if (stat(path, &st) != 0) return false;
  key->volume = static_cast<uint64_t>(st.st_dev);
  key->index = static_cast<uint64_t>(st.st_ino);
  return true;
}
