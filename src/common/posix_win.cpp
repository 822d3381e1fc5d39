#include "common/posix_win.h"

#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstring>

const void* memrchr(const void* s, int c, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(s);
  while (n-- > 0)
    if (p[n] == static_cast<unsigned char>(c)) return p + n;
  return nullptr;
}

FILE* fmemopen(void* buf, size_t size, const char* mode) {
  if (std::strcmp(mode, "rb") != 0 && std::strcmp(mode, "r") != 0) return nullptr;
  char dir[MAX_PATH + 1], path[MAX_PATH + 1];
  if (GetTempPathA(sizeof dir, dir) == 0 || GetTempFileNameA(dir, "kvt", 0, path) == 0)
    return nullptr;
  // "D": the runtime deletes the file when the stream is closed.
  FILE* f = std::fopen(path, "w+bD");
  if (f == nullptr) {
    DeleteFileA(path);
    return nullptr;
  }
  if (std::fwrite(buf, 1, size, f) != size || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

namespace {

// Dispositions of the signals the runtime does not know (SIGHUP, SIGQUIT): kept, never used.
constexpr int kMaxSignal = 32;
void (*unknown_handlers[kMaxSignal])(int);

bool runtime_signal(int sig) {
  return sig == SIGINT || sig == SIGTERM || sig == SIGABRT || sig == SIGFPE || sig == SIGILL ||
         sig == SIGSEGV || sig == SIGBREAK;
}

}  // namespace

int sigaction(int sig, const struct sigaction* act, struct sigaction* old) {
  if (sig <= 0 || sig >= kMaxSignal) return -1;
  void (*want)(int) = act ? act->sa_handler : nullptr;
  void (*previous)(int);
  if (!runtime_signal(sig)) {
    previous = unknown_handlers[sig];
    if (act) unknown_handlers[sig] = want;
  } else if (act) {
    previous = std::signal(sig, want);
  } else {
    previous = std::signal(sig, SIG_DFL);
    std::signal(sig, previous);
  }
  if (previous == SIG_ERR) return -1;
  if (old) {
    *old = {};
    old->sa_handler = previous;
  }
  return 0;
}
