/*
 * Reads a regular file through the descriptor of a stream it does not own, either by copying or by
 * mapping one window at a time. The stream must stay open meanwhile, and each new window ends the
 * one before.
 */
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_map.h"

file_map::~file_map() { unmap(); }

bool file_map::attach(FILE* f) {
  const int fd = fileno(f);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
  unmap();
  fd_ = fd;
  size_ = static_cast<uint64_t>(st.st_size);
  return true;
}

bool file_map::read(uint64_t offset, void* dst, size_t n) const {
  // Subtracting avoids the overflow that offset + n could have.
  if (fd_ < 0 || offset > size_ || n > size_ - offset) return false;
  auto* out = static_cast<uint8_t*>(dst);
  while (n > 0) {
    const ssize_t got = pread(fd_, out, n, static_cast<off_t>(offset));
    // End of file here means the file shrank after attach.
    if (got <= 0) return false;
    out += got;
    offset += static_cast<uint64_t>(got);
    n -= static_cast<size_t>(got);
  }
  return true;
}

const uint8_t* file_map::window(uint64_t offset, size_t length, size_t* got) {
  unmap();
  *got = 0;
  if (fd_ < 0 || offset > size_) return nullptr;
  const uint64_t rest = size_ - offset;
  const size_t n = rest < length ? static_cast<size_t>(rest) : length;
  // An empty window at the end of the file gets a valid pointer, since nullptr means failure.
  static const uint8_t none = 0;
  if (n == 0) return &none;
  // A mapping starts on a page boundary: the window begins that far before offset.
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // With 4096-byte pages, offset 5000 gives start 4096 and lead 904.
  const uint64_t start = offset / page * page;
  const size_t lead = static_cast<size_t>(offset - start);
  void* p = mmap(nullptr, lead + n, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(start));
  if (p == MAP_FAILED) return nullptr;
  base_ = p;
  mapped_ = lead + n;
  *got = n;
  return static_cast<const uint8_t*>(p) + lead;
}

void file_map::unmap() {
  if (base_) munmap(base_, mapped_);
  base_ = nullptr;
  mapped_ = 0;
}
