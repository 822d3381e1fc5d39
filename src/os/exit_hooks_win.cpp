// The ending signals of a Windows console program are the console's control events, which the
// system hands to a handler on a thread of their own (SetConsoleCtrlHandler): Ctrl+C is
// SIGINT, Ctrl+Break SIGBREAK (the console's counterpart of the terminal's Ctrl+backslash),
// and the closing of the console window, the user's log-off and the system's shut-down are
// SIGTERM. Wine turns the POSIX SIGINT that a program under it gets into a Ctrl+C event. A
// program started with Ctrl+C turned off gets no such event at all, so no earlier course is
// "ignored". The usual course of an ending signal ends the program with status 128 + its
// number (130 for Ctrl+C), as a shell reports a program that a signal ended; the system's own
// end of a console program would give 0xC000013A, and the C runtime's default end 3.
#include <windows.h>

#include <csignal>

#include "os/exit_hooks.h"
#include "os/exit_hooks_signals.h"

namespace {

void (*ending_handler)(int sig) = nullptr;

// The signal of a console event; 0 for an event of no ending.
int signal_of(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return SIGINT;
    case CTRL_BREAK_EVENT:
      return SIGBREAK;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return SIGTERM;
    default:
      return 0;
  }
}

BOOL WINAPI on_console_event(DWORD event) {
  const int sig = signal_of(event);
  void (*const handler)(int) = ending_handler;
  if (sig == 0 || handler == nullptr) return FALSE;
  handler(sig);
  // The handler returned: the program ends in its own time (an interactive screen at its
  // next key poll). After a close, a log-off or a shut-down the system ends the program as
  // soon as this returns, so the program gets here the few seconds the system allows it.
  if (sig == SIGTERM) Sleep(10000);
  return TRUE;
}

}  // namespace

void install_ending_signals(void (*handler)(int sig)) {
  ending_handler = handler;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

earlier_action earlier_course(int sig) {
  return sig == SIGINT || sig == SIGBREAK || sig == SIGTERM ? earlier_action::taken
                                                            : earlier_action::none;
}

void pass_on_signal(int sig) { ExitProcess(static_cast<UINT>(128 + sig)); }

// run_at_exit_and_signals for the start-up file, which is C (os/startup_args_win.c).
extern "C" void kvt_run_at_exit_and_signals(void (*cleanup)(void)) {
  run_at_exit_and_signals(cleanup);
}
