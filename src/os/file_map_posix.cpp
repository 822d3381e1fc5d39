#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/file_map.h"

// The bus error guard of the mapped windows. The system raises SIGBUS for a read of a mapped
// page that the file no longer holds (another process cut the file while it was mapped); left
// alone, that ends the program. SIGBUS is a fault of a mapping, not a signal that asks the
// program to end, so it belongs here and not with the ending signals that the exit hooks own
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT): only the map knows its windows and can tell a fault in
// one of them from any other bus error.
//
// The handler is installed once, when the first window is mapped. A fault in a window is
// repaired in place: zero pages are mapped over the window from the faulting page to its end,
// the map is marked changed, and the read that faulted goes on with zeros. Any other bus error
// takes the course it had before the guard. The handler makes only system calls and touches
// only the list of windows and lock-free atomics. Each thread keeps its own list: a read
// that faults raises SIGBUS in the thread that made it, so the handler finds the window in
// that thread's list, and two threads that map files at once never share one (the list is
// changed only by its thread, never while a read of a window is under way).
struct file_map_guard {
  static inline thread_local file_map* windows = nullptr;  // this thread's maps with a window
  static inline uintptr_t page = 0;                        // the system's page size
  static inline struct sigaction previous {};              // SIGBUS's action before the guard

  static void install() {
    static const bool installed = [] {
      page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
      struct sigaction act {};
      act.sa_sigaction = on_bus_error;
      act.sa_flags = SA_SIGINFO;
      sigemptyset(&act.sa_mask);
      return sigaction(SIGBUS, &act, &previous) == 0;
    }();
    static_cast<void>(installed);
  }

  static void hold(file_map* m) {
    m->next_ = windows;
    windows = m;
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }

  static void release(file_map* m) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    for (file_map** p = &windows; *p; p = &(*p)->next_) {
      if (*p == m) {
        *p = m->next_;
        break;
      }
    }
    m->next_ = nullptr;
  }

  static void on_bus_error(int sig, siginfo_t* info, void* /*context*/) {
    const int saved_errno = errno;
    const bool fault = info->si_code > 0;  // a read that faulted, not a signal sent by a process
    if (fault) {
      const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
      for (file_map* m = windows; m; m = m->next_) {
        const uintptr_t lo = reinterpret_cast<uintptr_t>(m->base_);
        if (at < lo || at - lo >= m->mapped_) continue;
        const uintptr_t from = at & ~(page - 1);
        const uintptr_t to = (lo + m->mapped_ + page - 1) & ~(page - 1);
        if (mmap(reinterpret_cast<void*>(from), to - from, PROT_READ,
                 MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED) {
          m->changed_.store(true, std::memory_order_relaxed);
          errno = saved_errno;
          return;
        }
        break;
      }
    }
    // Not a fault the guard can repair: the action from before the guard takes over. A fault
    // repeats under it when the handler returns; a signal that was sent is sent again.
    sigaction(SIGBUS, &previous, nullptr);
    if (!fault) raise(sig);
    errno = saved_errno;
  }
};

file_map::~file_map() { unmap(); }

bool file_map::attach(FILE* f) {
  const int fd = fileno(f);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
  unmap();
  fd_ = fd;
  size_ = static_cast<uint64_t>(st.st_size);
  changed_.store(false, std::memory_order_relaxed);
  return true;
}

bool file_map::read(uint64_t offset, void* dst, size_t n) const {
  if (fd_ < 0 || offset > size_ || n > size_ - offset) return false;
  auto* out = static_cast<uint8_t*>(dst);
  while (n > 0) {
    const ssize_t got = pread(fd_, out, n, static_cast<off_t>(offset));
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
  static const uint8_t none = 0;
  if (n == 0) return &none;
  file_map_guard::install();
  // A mapping starts on a page boundary: the window begins that far before offset.
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const uint64_t start = offset / page * page;
  const size_t lead = static_cast<size_t>(offset - start);
  void* p =
      mmap(nullptr, lead + n, PROT_READ, MAP_SHARED | MAP_POPULATE, fd_, static_cast<off_t>(start));
  if (p == MAP_FAILED) return nullptr;
  base_ = p;
  mapped_ = lead + n;
  file_map_guard::hold(this);
  *got = n;
  return static_cast<const uint8_t*>(p) + lead;
}

void file_map::unmap() {
  if (base_) {
    file_map_guard::release(this);
    munmap(base_, mapped_);
  }
  base_ = nullptr;
  mapped_ = 0;
}
