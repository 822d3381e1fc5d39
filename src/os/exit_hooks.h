// Cleanups that must run however the program ends: at a normal exit and when SIGINT,
// SIGTERM, SIGHUP (a closed terminal, a dropped connection) or SIGQUIT arrives. Used for
// state that must not outlive the program (a terminal in non-canonical mode, the settings of
// a serial port, the temporary file of a download). This module is the program's only
// owner of those signals and of atexit: every other module registers here.
//
// The registered hooks form a stack. At exit and on a signal they run latest registered
// first, so teardown follows the order in which things were set up. The first registration
// installs the signal handler and the exit handler; the dispositions the signals had before
// are kept. All registering and removing happens on the main thread. At most 16 hooks are
// registered at a time; more is a programming error and aborts.
#pragma once

// Registers cleanup (once; registering the same function again does nothing) to run at
// exit and from the handler of those signals, for the rest of the program. cleanup must be
// async-signal-safe. On a signal every registered cleanup runs, latest first, and the signal
// then takes the course it had before the first registration (the previous handler, or the
// default end). A signal that was ignored before stays ignored and runs nothing, since the
// program goes on.
void run_at_exit_and_signals(void (*cleanup)());

// A hook with a lifetime: at_exit runs at exit (from exit() or after main returned),
// on_signal from the signal handler (it must be async-signal-safe); either may be nullptr.
// Returns the handle for remove_exit_hook.
int add_exit_hook(void (*at_exit)(), void (*on_signal)());

// What a signal deferral makes of an ending signal.
enum class signal_action {
  go_on,    // the program takes it in its own time: the handler returns at once
  end_now,  // the hooks registered before the deferral run, then the program ends at once
            // with status 128 + the signal
  usual,    // as if the deferral were not registered
};

// A program that takes ending signals in its own time (an interactive screen that ends at
// its next key poll, a server that stops at its next pass). While registered, a signal goes
// to decide after the hooks registered later than it have run, even a signal that was
// ignored before. Returns the handle for remove_exit_hook.
int add_signal_deferral(signal_action (*decide)(int sig));

// Removes a hook added by add_exit_hook or add_signal_deferral; nothing for -1 or a handle
// removed already.
void remove_exit_hook(int handle);

// An exit hook owned by a scope: registered on construction, removed on destruction.
class exit_hook {
 public:
  exit_hook(void (*at_exit)(), void (*on_signal)()) : handle_(add_exit_hook(at_exit, on_signal)) {}
  ~exit_hook() { remove_exit_hook(handle_); }
  exit_hook(const exit_hook&) = delete;
  exit_hook& operator=(const exit_hook&) = delete;

 private:
  int handle_;
};

// Thrown where the program must end from deep inside a layer (the keyboard break or an ending
// signal taken at a key poll of the interactive screen), in place of exit(): the program's
// main catches it and returns status, so that every scope between gives back what it holds on
// the way out, and the exit hooks then run as at any exit.
struct program_end {
  int status;
};
