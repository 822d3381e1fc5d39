// Key polling for batch mode on a terminal.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include "data/keyboard.h"
#include "os/exit_hooks.h"

namespace {

termios settings_before_wait;
volatile sig_atomic_t in_key_mode = 0;

// Keys typed during the wait were meant for the program: they are dropped with the settings
// put back, so that none of their bytes reaches the shell or the next reader.
void restore() {
  if (in_key_mode) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &settings_before_wait);
    in_key_mode = 0;
  }
}

}  // namespace

key_wait::key_wait() {
  if (in_key_mode || !isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &settings_before_wait) != 0)
    return;
  termios raw = settings_before_wait;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  in_key_mode = 1;
  // Ctrl+C or SIGTERM while the program waits for a key gives the terminal its settings back.
  run_at_exit_and_signals(restore);
}

key_wait::~key_wait() { restore(); }

bool key_pressed() {
  if (!isatty(STDIN_FILENO)) return false;
  int waiting = 0;
  return ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting > 0;
}

// A function or cursor key is a sequence of bytes ("\033OQ" for F2) that may come in pieces:
// what is waiting goes, and what follows within kKeyRestMs of it.
void key_take() {
  constexpr int kKeyRestMs = 30;
  if (!key_pressed()) return;
  for (int rounds = 0; rounds < 16; ++rounds) {
    tcflush(STDIN_FILENO, TCIFLUSH);
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, kKeyRestMs) <= 0) return;
  }
}

bool keys_possible() { return isatty(STDIN_FILENO) != 0; }
