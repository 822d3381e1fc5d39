// Key polling for batch mode.
//
// A key is a byte waiting on standard input while standard input is a terminal. End of file,
// a pipe or a file never count as a key, so scripted runs are never interrupted.
#pragma once

// While an instance lives, a terminal on standard input is in non-canonical mode without
// echo, so that a single key press is seen at once. Restores the previous settings when it
// ends (and at exit, should the program end while waiting).
class KeyWait {
 public:
  KeyWait();
  ~KeyWait();
  KeyWait(const KeyWait&) = delete;
  KeyWait& operator=(const KeyWait&) = delete;
};

// True when standard input is a terminal and a byte is waiting on it. Never blocks.
bool key_pressed();

// Takes the waiting byte, if any (the caller asks key_pressed first). Never blocks.
void key_take();
