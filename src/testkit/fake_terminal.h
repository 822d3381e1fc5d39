// A terminal for tests: keys come from a queue, drawing only counts. The console's buffer
// (screen/console.h) is what a test reads.
#pragma once

#include <array>
#include <deque>
#include <stdexcept>
#include <vector>

#include "screen/terminal.h"

namespace se {

class fake_terminal : public screen_terminal {
 public:
  // Thrown by a key wait that finds the queue empty: the test gave too few keys, and the
  // program would wait for ever.
  struct no_more_keys : std::runtime_error {
    no_more_keys() : std::runtime_error("key wait with no keys left") {}
  };

  // Keys in the order they are read. A 0 is a poll that finds no key.
  std::deque<uint16_t> keys;
  // The screen as it was when each key was taken from the queue, one per key.
  std::vector<std::array<con::screen_cell, con::kCols * con::kRows>> screens_at_key;
  int starts = 0;
  int stops = 0;
  int draws = 0;
  // When set, stop() writes the 25 screen rows to standard error (for tests of paths that
  // end the process).
  bool dump_on_stop = false;
  // When not empty, start() fails with this reason.
  std::string start_error;

  bool start(std::string* error) override;
  void stop() override;
  void draw(const con::screen_cell* cells, int cursor_x, int cursor_y,
            con::cursor_form shape) override;
  uint16_t poll_key(int wait_ms) override;
};

// The text of row y (1-25) of a screen snapshot.
std::string row_of(const std::array<con::screen_cell, con::kCols * con::kRows>& screen, int y);

// Installs a fresh fake terminal for the next SE_Init and returns it (owned by the console).
fake_terminal& install_fake_terminal();

}  // namespace se
