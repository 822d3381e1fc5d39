// Cleanups that must run however the program ends: at a normal exit and when SIGINT,
// SIGTERM, SIGHUP (a closed terminal, a dropped connection) or SIGQUIT arrives. Used for state that must not outlive the program (a terminal in
// non-canonical mode, the temporary file of a download).
#pragma once

// Registers cleanup (once; registering the same function again does nothing) to run at
// exit and from the handler of those signals. cleanup must be async-signal-safe. On a signal
// every registered cleanup runs, latest first, and the signal then takes the course it had
// before the first registration (the previous handler, or the default end). A signal that
// was ignored before stays ignored and runs nothing, since the program goes on.
// At most 8 cleanups; call from the main thread.
void run_at_exit_and_signals(void (*cleanup)());
