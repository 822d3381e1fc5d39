#include "os/part_file.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "os/detail/disk_faults.h"
#include "os/exit_hooks.h"
#include "os/file_names.h"
#include "os/file_replace.h"
#include "os/path_sep.h"

namespace {

// The temporary file of the download in progress, for the exit and signal handlers (a
// signal handler may touch only a fixed buffer and a sig_atomic_t flag). The buffer holds
// the longest path of a POSIX system (PATH_MAX there), and a longer one is refused.
constexpr size_t kLongestPath = 4096;
char pending_path[kLongestPath + 1];
volatile sig_atomic_t pending = 0;

void remove_pending() {
  if (pending) remove_file(pending_path);
  pending = 0;
}

void watch(const std::string& path) {
  run_at_exit_and_signals(remove_pending);
  pending = 0;
  std::memcpy(pending_path, path.c_str(), path.size() + 1);
  pending = 1;
}

void unwatch() { pending = 0; }

// A disk fault of a test (os/detail/disk_faults.h) in place of the operation; never while
// no test set one.
bool injected_fault() { return disk_faults::armed() && disk_faults::next_fails(); }

}  // namespace

part_file::part_file(const char* destination, bool durable)
    : destination_(destination), durable_(durable) {
  std::string pattern = destination_.substr(0, folder_length(destination_)) + ".kvtXXXXXX";
  if (pattern.size() > kLongestPath) {
    error_ = ENAMETOOLONG;
    return;
  }
  const int fd = make_temporary(&pattern);
  if (fd < 0) {
    error_ = errno;
    return;
  }
  temporary_ = pattern;
  watch(temporary_);
  // mkstemp makes the file private to its owner; a flight file gets the usual rights.
  give_usual_rights(fd);
  file_ = disk_faults::armed() ? disk_faults::counted_stream(fd) : fdopen(fd, "wb");
  if (file_ == nullptr) {
    error_ = errno;
    ::close(fd);
    discard();
    return;
  }
  fd_ = fd;
}

part_file::~part_file() { discard(); }

bool part_file::write(const uint8_t* data, size_t n) {
  const bool written = file_ != nullptr && std::fwrite(data, 1, n, file_) == n;
  if (!written) failed_ = true;
  return written;
}

bool part_file::close() {
  if (file_ == nullptr) return true;
  // Writers may put their bytes straight into file() (the converter does): an error the stream
  // saw on any of them counts like a failed write.
  const bool flushed = std::ferror(file_) == 0 && !injected_fault() && std::fflush(file_) == 0 &&
                       (!durable_ || flush_to_device(fd_));
  // A temporary file that the system would remove with its last handle is kept from here on.
  const bool kept = keep_temporary(fd_);
  const bool closed = std::fclose(file_) == 0 && !injected_fault();
  file_ = nullptr;
  fd_ = -1;
  if (!flushed || !kept || !closed) failed_ = true;
  return flushed && kept && closed;
}

bool part_file::commit() {
  if (temporary_.empty() || !close() || failed_) return false;
  if (injected_fault()) {
    error_ = ENOSPC;
    return false;
  }
  errno = 0;  // a platform whose rename reports no error number leaves it 0
  if (!replace_file(temporary_.c_str(), destination_.c_str())) {
    error_ = errno;
    return false;
  }
  unwatch();
  temporary_.clear();
  return true;
}

void part_file::discard() {
  close();
  if (!temporary_.empty()) {
    unwatch();
    remove_file(temporary_.c_str());
    temporary_.clear();
  }
}
