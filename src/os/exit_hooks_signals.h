// The platform part of the exit hooks (exit_hooks_posix.cpp, exit_hooks_win.cpp): the
// handler of the signals that end a program, put in place of the dispositions they had.
#pragma once

// What an ending signal did before install_ending_signals.
enum class earlier_action {
  none,     // not an ending signal of this platform
  ignored,  // it was ignored
  taken,    // it ended the program or went to an earlier handler
};

// Installs handler for every ending signal of the platform and keeps the dispositions they had.
void install_ending_signals(void (*handler)(int sig));

// What sig did before install_ending_signals; none for a signal that is not an ending one.
earlier_action earlier_course(int sig);

// Gives sig back the disposition it had before install_ending_signals and raises it again.
void pass_on_signal(int sig);
