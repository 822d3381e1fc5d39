// Read-only windows onto a regular file's bytes, mapped from the system's file cache instead of
// copied into a buffer: a reader that goes through a whole file once saves the copy of every
// byte. Only a window of the file is mapped at a time, so memory stays bounded for any file.
//
// The platform decides how a window is made: mapped on POSIX systems, read in one piece into
// a buffer of the map on Windows, where a mapping costs more than reading a flight file does
// (file_map_win.cpp). A reader must keep a buffered way for streams that cannot be attached
// (pipes, memory streams).
//
// A mapped file that another process cuts shorter while a window is mapped does not end the
// program: the system reports a read of a page past the new end as a bus error (SIGBUS), which
// the map catches for its own windows. The bytes of the window from that page on then read as
// zeros, and changed() tells the reader that the file is no longer the one it attached. Maps
// are used by one thread at a time; the thread that reads a window is the one that mapped it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

class file_map {
 public:
  file_map() = default;
  ~file_map();
  file_map(const file_map&) = delete;
  file_map& operator=(const file_map&) = delete;

  // Takes the regular file that f reads, with the size it has now; false (and nothing taken)
  // when f reads no regular file. f is not read and its position is not changed; it must
  // stay open while the map is used.
  bool attach(FILE* f);

  // Size of the attached file in bytes.
  uint64_t file_size() const { return size_; }

  // True once a read of a mapped window found the file shorter than it was at attach(): a
  // page of a window lay past the file's new end, and the window reads as zeros from that page
  // on. Such a file ends for its reader where it was found changed. Cleared by attach().
  bool changed() const {
    // The window reads before this test happen before it: the flag is set by the signal
    // handler while such a read is under way, not by another thread.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return changed_.load(std::memory_order_relaxed);
  }

  // Copies the n bytes at file offset `offset` into dst; false when the file does not hold
  // them all or the read fails. The stream's position is not changed.
  bool read(uint64_t offset, void* dst, size_t n) const;

  // Maps a window that starts at file offset `offset` (at most file_size()) and holds up to
  // `length` bytes, cut at the end of the file, in place of the window mapped before (whose
  // bytes are then gone). Returns the window's first byte and sets *got to its length; nullptr
  // when the mapping fails. A window of no bytes (at the end of the file) maps nothing.
  const uint8_t* window(uint64_t offset, size_t length, size_t* got);

 private:
  friend struct file_map_guard;  // the bus error handler, which knows the mapped windows
  void unmap();

  int fd_ = -1;
  uint64_t size_ = 0;
  void* base_ = nullptr;  // the mapping, which starts on a boundary the system allows
  size_t mapped_ = 0;     // its length
  std::atomic<bool> changed_{false};
  file_map* next_ = nullptr;  // the next map that holds a window, while this one holds one
  static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
};
