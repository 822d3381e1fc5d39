// Key polling for batch mode on the Windows console. The console delivers a key at once
// (no line editing stands in between), so key_wait changes nothing; a standard input that is
// no console (a pipe, a file, NUL) never has a key.
#include <windows.h>

#include "data/keyboard.h"

namespace {

// Asked once: the waits poll for a key every millisecond, and asking a handle that is no
// console costs a round trip to the Wine server (about 3 % of a core at that rate).
bool console_input() {
  static const bool console = [] {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
  }();
  return console;
}

// Drops waiting console events that are no key press (mouse, focus, size, key releases),
// so that only a key counts.
bool key_event_waiting() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  for (;;) {
    INPUT_RECORD rec;
    DWORD n = 0;
    if (!PeekConsoleInputA(in, &rec, 1, &n) || n == 0) return false;
    if (rec.EventType == KEY_EVENT && rec.Event.KeyEvent.bKeyDown) return true;
    if (!ReadConsoleInputA(in, &rec, 1, &n)) return false;
  }
}

}  // namespace

key_wait::key_wait() {}

// Keys typed during the wait were meant for the program: none is left for the shell.
key_wait::~key_wait() {
  if (console_input()) FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
}

bool key_pressed() { return console_input() && key_event_waiting(); }

bool keys_possible() { return console_input(); }

void key_take() {
  if (!key_pressed()) return;
  INPUT_RECORD rec;
  DWORD n = 0;
  ReadConsoleInputA(GetStdHandle(STD_INPUT_HANDLE), &rec, 1, &n);
}
