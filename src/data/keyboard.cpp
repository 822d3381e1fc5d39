// Key polling for batch mode on a terminal.
#include "data/keyboard.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace {

termios saved;
bool changed = false;
bool exit_hook = false;

void restore() {
  if (changed) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    changed = false;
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
  changed = true;
  if (!exit_hook) {
    exit_hook = true;
    std::atexit(restore);
  }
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
