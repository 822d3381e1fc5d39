// The terminal that shows the console's cell buffer and delivers keys. Abstract so that
// tests put a fake in place of the real terminal (testkit/fake_terminal.h); the real one
// draws with curses (terminal_posix.cpp) or on the Windows console (terminal_win.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "screen/console.h"

namespace se {

class screen_terminal {
 public:
  virtual ~screen_terminal() = default;

  // Takes over the terminal (saving its state). Returns false with a reason when it cannot.
  virtual bool start(std::string* error) = 0;

  // Gives the terminal back exactly as start() found it. Idempotent.
  virtual void stop() = 0;

  // The same from a signal handler: only async-signal-safe calls. Idempotent.
  virtual void emergency_stop() noexcept {}

  // Shows the 80 x 25 cells (row by row) and the cursor (absolute, 1-based).
  virtual void draw(const con::screen_cell* cells, int cursor_x, int cursor_y,
                    con::cursor_form shape) = 0;

  // Returns the next key code (1-255 ordinary, 256 + PC scan code extended), waiting up to
  // wait_ms milliseconds for one; 0 when none came.
  virtual uint16_t poll_key(int wait_ms) = 0;
};

// Installs the terminal that the next SE_Init (con::start) uses; without one the platform's
// terminal is made. The console owns it from then on.
void use_terminal(std::unique_ptr<screen_terminal> terminal);

// The platform's terminal: curses on standard input and output (or /dev/tty) on POSIX
// systems, the console (or CONIN$ and CONOUT$) on Windows.
std::unique_ptr<screen_terminal> make_platform_terminal();

}  // namespace se
