#include "data/part_file.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

// The temporary file of the download in progress, for the exit and signal handlers (a
// signal handler may touch only a fixed buffer and a sig_atomic_t flag). mkstemp refuses
// paths longer than PATH_MAX, so every temporary path fits.
char pending_path[PATH_MAX + 1];
volatile sig_atomic_t pending = 0;

bool hooks_installed = false;
struct sigaction previous_int, previous_term;

void remove_pending() {
  if (pending) unlink(pending_path);
  pending = 0;
}

// Ctrl+C or SIGTERM: the temporary file goes, then the signal takes its previous course
// (the serial port's and the terminal's restore, the screen library's orderly end, or the
// default end). An ignored signal does not end the program, so the download goes on.
void on_signal(int sig) {
  const struct sigaction& previous = sig == SIGINT ? previous_int : previous_term;
  if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) return;
  remove_pending();
  sigaction(sig, &previous, nullptr);
  raise(sig);
}

void install_hooks() {
  if (hooks_installed) return;
  hooks_installed = true;
  std::atexit(remove_pending);
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &previous_int);
  sigaction(SIGTERM, &sa, &previous_term);
}

void watch(const std::string& path) {
  install_hooks();
  pending = 0;
  std::memcpy(pending_path, path.c_str(), path.size() + 1);
  pending = 1;
}

void unwatch() { pending = 0; }

}  // namespace

PartFile::PartFile(const char* destination) : destination_(destination) {
  std::string pattern = destination_ + ".XXXXXX";
  if (pattern.size() > PATH_MAX) return;
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return;
  temporary_ = pattern;
  watch(temporary_);
  // mkstemp makes the file private to its owner; a flight file gets the usual rights.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    ::close(fd);
    discard();
  }
}

PartFile::~PartFile() { discard(); }

bool PartFile::write(const uint8_t* data, size_t n) {
  const bool written = file_ != nullptr && std::fwrite(data, 1, n, file_) == n;
  if (!written) failed_ = true;
  return written;
}

bool PartFile::close() {
  if (file_ == nullptr) return true;
  const bool flushed = std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed || !closed) failed_ = true;
  return flushed && closed;
}

bool PartFile::commit() {
  if (temporary_.empty() || !close() || failed_) return false;
  if (std::rename(temporary_.c_str(), destination_.c_str()) != 0) return false;
  unwatch();
  temporary_.clear();
  return true;
}

void PartFile::discard() {
  close();
  if (!temporary_.empty()) {
    unwatch();
    std::remove(temporary_.c_str());
    temporary_.clear();
  }
}
