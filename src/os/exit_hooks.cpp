#include "os/exit_hooks.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "os/exit_hooks_signals.h"

namespace {

// One registered hook. The signal handler reads the table, so a slot is filled before it is
// counted and a removal only clears the live flag (the top slots are then given back).
struct hook_entry {
  void (*at_exit)() = nullptr;
  void (*on_signal)() = nullptr;
  signal_action (*decide)(int) = nullptr;
  bool lifelong = false;  // registered by run_at_exit_and_signals
  volatile sig_atomic_t live = 0;
  int generation = 0;  // counts the uses of the slot, so that a stale handle matches none
};

constexpr int kMaxHooks = 16;
hook_entry hooks[kMaxHooks];
volatile sig_atomic_t hook_count = 0;
bool installed = false;

void run_signal_hooks(int from, int to) {
  for (int i = from; i >= to; --i)
    if (hooks[i].live && hooks[i].on_signal != nullptr) hooks[i].on_signal();
}

void on_signal(int sig) {
  const earlier_action before = earlier_course(sig);
  if (before == earlier_action::none) return;
  int from = hook_count - 1;
  for (;;) {
    int deferral = from;
    while (deferral >= 0 && !(hooks[deferral].live && hooks[deferral].decide != nullptr))
      --deferral;
    if (deferral < 0) {
      if (before == earlier_action::ignored) return;
      run_signal_hooks(from, 0);
      pass_on_signal(sig);
      return;
    }
    run_signal_hooks(from, deferral + 1);
    const signal_action course = hooks[deferral].decide(sig);
    if (course == signal_action::go_on) return;
    if (course == signal_action::end_now) {
      run_signal_hooks(deferral - 1, 0);
      _exit(128 + sig);
    }
    from = deferral - 1;
  }
}

void on_exit() {
  for (int i = hook_count - 1; i >= 0; --i) {
    hook_entry& h = hooks[i];
    if (!h.live) continue;
    // A lifelong hook stays for a signal that comes while later exit work runs.
    if (!h.lifelong) h.live = 0;
    if (h.at_exit != nullptr) h.at_exit();
  }
}

void install() {
  if (installed) return;
  installed = true;
  std::atexit(on_exit);
  install_ending_signals(on_signal);
}

int add(const hook_entry& h) {
  install();
  const int n = hook_count;
  if (n == kMaxHooks) std::abort();  // a programming error: the table is sized for the program
  hooks[n].at_exit = h.at_exit;
  hooks[n].on_signal = h.on_signal;
  hooks[n].decide = h.decide;
  hooks[n].lifelong = h.lifelong;
  hooks[n].generation = (hooks[n].generation + 1) % 1000000;
  hooks[n].live = 1;
  hook_count = n + 1;
  return hooks[n].generation * kMaxHooks + n;
}

}  // namespace

void run_at_exit_and_signals(void (*cleanup)()) {
  for (int i = 0; i < hook_count; ++i)
    if (hooks[i].live && hooks[i].lifelong && hooks[i].at_exit == cleanup) return;
  hook_entry h;
  h.at_exit = cleanup;
  h.on_signal = cleanup;
  h.lifelong = true;
  add(h);
}

int add_exit_hook(void (*at_exit)(), void (*on_signal)()) {
  hook_entry h;
  h.at_exit = at_exit;
  h.on_signal = on_signal;
  return add(h);
}

int add_signal_deferral(signal_action (*decide)(int sig)) {
  hook_entry h;
  h.decide = decide;
  return add(h);
}

void remove_exit_hook(int handle) {
  if (handle < 0) return;
  hook_entry& h = hooks[handle % kMaxHooks];
  if (!h.live || h.generation != handle / kMaxHooks) return;
  h.live = 0;
  int n = hook_count;
  while (n > 0 && !hooks[n - 1].live) --n;
  hook_count = n;
}
