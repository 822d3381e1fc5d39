#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "os/detail/disk_faults.h"

namespace disk_faults {

namespace {

ssize_t counted_write(void* cookie, const char* data, size_t n) {
  if (next_fails()) {
    errno = ENOSPC;
    return -1;
  }
  const int fd = *static_cast<int*>(cookie);
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(fd, data + done, n - done);
    if (w < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    done += static_cast<size_t>(w);
  }
  return static_cast<ssize_t>(done);
}

int counted_close(void* cookie) {
  int* fd = static_cast<int*>(cookie);
  const int closed = ::close(*fd);
  delete fd;
  return closed;
}

}  // namespace

FILE* counted_stream(int fd) {
  int* cookie = new int(fd);
  FILE* f = fopencookie(cookie, "wb", {nullptr, counted_write, nullptr, counted_close});
  if (f == nullptr) {
    delete cookie;
    return nullptr;
  }
  // A small buffer: a flight of a few hundred bytes takes several writes.
  std::setvbuf(f, nullptr, _IOFBF, 256);
  return f;
}

}  // namespace disk_faults
