#include "common/posix_win.h"

#include <csignal>

const void* memrchr(const void* s, int c, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(s);
  while (n-- > 0)
    if (p[n] == static_cast<unsigned char>(c)) return p + n;
  return nullptr;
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
