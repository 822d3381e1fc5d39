// The ending signals of a POSIX system: SIGINT, SIGTERM, SIGHUP (a closed terminal, a dropped
// connection) and SIGQUIT, installed with sigaction.
#include <csignal>

#include "os/exit_hooks_signals.h"

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
struct sigaction previous[kSignalCount];

const struct sigaction* previous_of(int sig) {
  for (int i = 0; i < kSignalCount; ++i)
    if (kEndingSignals[i] == sig) return &previous[i];
  return nullptr;
}

}  // namespace

void install_ending_signals(void (*handler)(int sig)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  // A deferred or ignored signal lets the program go on: its calls are resumed, not failed.
  sa.sa_flags = SA_RESTART;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kEndingSignals[i], &sa, &previous[i]);
}

earlier_action earlier_course(int sig) {
  const struct sigaction* before = previous_of(sig);
  if (before == nullptr) return earlier_action::none;
  const bool ignored = !(before->sa_flags & SA_SIGINFO) && before->sa_handler == SIG_IGN;
  return ignored ? earlier_action::ignored : earlier_action::taken;
}

void pass_on_signal(int sig) {
  sigaction(sig, previous_of(sig), nullptr);
  raise(sig);
}
