/*
 * Keeps a fixed table of cleanups that both normal exit and the ending signals work through. The
 * first registration also installs the signal handler, which runs the table backwards and then
 * hands the signal to its earlier disposition.
 */
#include "common/exit_hooks.h"

#include <csignal>
#include <cstdlib>

namespace {

constexpr int kMaxCleanups = 8;
void (*cleanups[kMaxCleanups])();
volatile sig_atomic_t cleanup_count = 0;
// The signals that end a program, with the dispositions they had before the first
// registration.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
struct sigaction previous[kSignalCount];

const struct sigaction* previous_of(int sig) {
  for (int i = 0; i < kSignalCount; ++i)
    if (kEndingSignals[i] == sig) return &previous[i];
  return nullptr;
}

bool ignored(const struct sigaction& a) {
  return !(a.sa_flags & SA_SIGINFO) && a.sa_handler == SIG_IGN;
}

void on_signal(int sig) {
  const struct sigaction* before = previous_of(sig);
  if (before == nullptr || ignored(*before)) return;
  for (int i = cleanup_count - 1; i >= 0; --i) cleanups[i]();
  // The signal stays blocked while its handler runs, so the raised one arrives after the return
  // and meets the restored disposition.
  sigaction(sig, before, nullptr);
  raise(sig);
}

}  // namespace

void run_at_exit_and_signals(void (*cleanup)()) {
  const int n = cleanup_count;
  for (int i = 0; i < n; ++i)
    if (cleanups[i] == cleanup) return;
  if (n == kMaxCleanups) std::abort();  // a programming error: the table is sized for the program
  // The entry is stored before the count grows, so a signal in between never calls an empty slot.
  cleanups[n] = cleanup;
  cleanup_count = n + 1;
  std::atexit(cleanup);
  if (n > 0) return;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) sigaction(kEndingSignals[i], &sa, &previous[i]);
}
