// Key polling for batch mode.
//
// A key is a byte waiting on standard input while standard input is a terminal. End of file,
// a pipe or a file never count as a key, so scripted runs are never interrupted.
#pragma once

// While an instance lives, a terminal on standard input is in non-canonical mode without
// echo, so that a single key press is seen at once. Restores the previous settings when it
// ends (and at exit, should the program end while waiting), dropping the keys typed and not
// taken, so that they never reach the shell.
class key_wait {
 public:
  key_wait();
  ~key_wait();
  key_wait(const key_wait&) = delete;
  key_wait& operator=(const key_wait&) = delete;
};

// True when standard input is a terminal and a byte is waiting on it. Never blocks.
bool key_pressed();

// Takes the waiting key, if any (the caller asks key_pressed first), with every byte of its
// sequence: what is waiting and what follows within a few milliseconds. Blocks no longer.
void key_take();

// True when standard input is a terminal (on Windows: the console), so that a key can end a
// wait.
bool keys_possible();

// Longest silence of the recorder that a wait accepts when no key can end it (standard input
// is not a terminal), in milliseconds: kRecorderSilenceMs. The environment variable
// KVT_TEST_SILENCE_MS (a number of milliseconds) replaces it, so that tests of the bounded
// waits stay fast; it is read once.
constexpr unsigned kRecorderSilenceMs = 30000;
unsigned recorder_silence_ms();
