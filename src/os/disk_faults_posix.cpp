#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "os/detail/disk_faults.h"

namespace disk_faults {

namespace {

// One counted write per block of this many bytes, as a disk takes them: a large write (the
// converter hands over 128 KiB at once) may fail in its middle.
constexpr size_t kBlock = 4096;

ssize_t counted_write(void* cookie, const char* data, size_t n) {
  const int fd = *static_cast<int*>(cookie);
  size_t done = 0;
  while (done < n) {
    if (next_fails()) {
      errno = ENOSPC;
      return -1;
    }
    const ssize_t w = ::write(fd, data + done, std::min(kBlock, n - done));
    if (w < 0) return -1;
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
