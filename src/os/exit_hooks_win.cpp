// The ending signals of a Windows console program, through the C runtime's signal(): SIGINT
// is Ctrl+C, SIGBREAK Ctrl+Break (the console's counterpart of the terminal's Ctrl+backslash);
// SIGTERM arrives only from raise(). A console has no hang-up signal. The runtime gives a
// signal back its default disposition before it calls the handler, so the handler takes one
// signal of each kind.
#include <csignal>

#include "os/exit_hooks_signals.h"

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGBREAK};
constexpr int kSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
void (*previous[kSignalCount])(int) = {};

int index_of(int sig) {
  for (int i = 0; i < kSignalCount; ++i)
    if (kEndingSignals[i] == sig) return i;
  return -1;
}

}  // namespace

void install_ending_signals(void (*handler)(int sig)) {
  for (int i = 0; i < kSignalCount; ++i) {
    void (*before)(int) = std::signal(kEndingSignals[i], handler);
    previous[i] = before == SIG_ERR ? SIG_DFL : before;
  }
}

EarlierCourse earlier_course(int sig) {
  const int i = index_of(sig);
  if (i < 0) return EarlierCourse::none;
  return previous[i] == SIG_IGN ? EarlierCourse::ignored : EarlierCourse::taken;
}

void pass_on_signal(int sig) {
  std::signal(sig, previous[index_of(sig)]);
  std::raise(sig);
}
