// Windows reads the windows in large pieces instead of mapping them. Mapping a view and
// taking it down again costs more than reading the bytes of a flight file does (a 600 KB
// flight: about 0.45 ms for the mapping under Wine, 0.04 ms for one read from the file
// cache), and a reader goes through the file once. So a window is one read at its offset
// into a buffer the map owns, which the next window reuses. The read leaves the position
// of the stream's handle where it was, so the stream reads on as if nothing had happened.
// A file found shorter than at attach() reads as zeros from its new end, as a mapped one
// does, and changed() says so.
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "os/file_map.h"

namespace {

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Reads up to n bytes at offset into dst, as many as the file holds there; the handle's
// position is put back afterwards. Returns the count, or SIZE_MAX when a read fails. (The
// handle is moved and read rather than read at an offset: a read at an offset takes a slower
// way through Wine, four times as long.)
size_t read_at(HANDLE h, uint64_t offset, uint8_t* dst, size_t n) {
  LARGE_INTEGER position{}, at{};
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(h, LARGE_INTEGER{}, &position, FILE_CURRENT)) return SIZE_MAX;
  size_t done = 0;
  bool failed = !SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
  while (!failed && done < n) {
    const DWORD piece = n - done < (DWORD{1} << 30) ? static_cast<DWORD>(n - done) : DWORD{1} << 30;
    DWORD got = 0;
    failed = !ReadFile(h, dst + done, piece, &got, nullptr);
    if (got == 0) break;
    done += got;
  }
  SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
  return failed ? SIZE_MAX : done;
}

// The buffer of the last map that ended, for the next map (kept until the program ends): a
// program checks one file after another, and a fresh buffer for each would cost a page
// fault for every page of every file.
std::mutex spare_mu;
uint8_t* spare = nullptr;  // guarded by spare_mu, with its size
size_t spare_size = 0;

// Buffers come in whole MiB, so that files of about one size share one.
constexpr size_t kGrain = size_t{1} << 20;

}  // namespace

file_map::~file_map() {
  uint8_t* buffer = static_cast<uint8_t*>(base_);
  {
    std::lock_guard<std::mutex> lock(spare_mu);
    if (spare == nullptr) {
      spare = buffer;
      spare_size = mapped_;
      buffer = nullptr;
    }
  }
  delete[] buffer;
}

bool file_map::attach(FILE* f) {
  const int fd = f != nullptr ? _fileno(f) : -1;
  const HANDLE h = fd >= 0 ? handle_of(fd) : INVALID_HANDLE_VALUE;
  LARGE_INTEGER size{};
  if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size) ||
      size.QuadPart < 0)
    return false;
  fd_ = fd;
  size_ = static_cast<uint64_t>(size.QuadPart);
  changed_.store(false, std::memory_order_relaxed);
  return true;
}

bool file_map::read(uint64_t offset, void* dst, size_t n) const {
  if (fd_ < 0 || offset > size_ || n > size_ - offset) return false;
  return read_at(handle_of(fd_), offset, static_cast<uint8_t*>(dst), n) == n;
}

const uint8_t* file_map::window(uint64_t offset, size_t length, size_t* got) {
  *got = 0;
  if (fd_ < 0 || offset > size_) return nullptr;
  const uint64_t rest = size_ - offset;
  const size_t n = rest < length ? static_cast<size_t>(rest) : length;
  static const uint8_t none = 0;
  if (n == 0) return &none;
  if (base_ == nullptr) {
    std::lock_guard<std::mutex> lock(spare_mu);
    base_ = spare;
    mapped_ = spare_size;
    spare = nullptr;
    spare_size = 0;
  }
  if (n > mapped_) {
    const size_t size = (n + kGrain - 1) / kGrain * kGrain;
    delete[] static_cast<uint8_t*>(base_);
    base_ = new (std::nothrow) uint8_t[size];
    mapped_ = base_ != nullptr ? size : 0;
    if (base_ == nullptr) return nullptr;
  }
  uint8_t* const window = static_cast<uint8_t*>(base_);
  const size_t read = read_at(handle_of(fd_), offset, window, n);
  if (read == SIZE_MAX) return nullptr;
  if (read < n) {  // cut shorter since attach(): zeros from the new end on
    std::memset(window + read, 0, n - read);
    changed_.store(true, std::memory_order_relaxed);
  }
  *got = n;
  return window;
}

void file_map::unmap() {}
