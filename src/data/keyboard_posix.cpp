// Key polling for batch mode on a terminal.
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include "common/exit_hooks.h"
#include "data/keyboard.h"

namespace {

termios saved;
volatile sig_atomic_t changed = 0;

void restore() {
  if (changed) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    changed = 0;
  }
}

}  // namespace

KeyWait::KeyWait() {
  if (changed || !isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  changed = 1;
  // Ctrl+C or SIGTERM while the program waits for a key gives the terminal its settings back.
  run_at_exit_and_signals(restore);
}

KeyWait::~KeyWait() { restore(); }

bool key_pressed() {
  if (!isatty(STDIN_FILENO)) return false;
  int waiting = 0;
  return ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting > 0;
}

void key_take() {
  if (!key_pressed()) return;
  unsigned char c;
  if (read(STDIN_FILENO, &c, 1) < 0) return;
}

bool keys_possible() { return isatty(STDIN_FILENO) != 0; }
