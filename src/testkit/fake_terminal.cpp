/*
 * Feeds queued keys to the program under test, counts its calls, and copies the console's cells as
 * it hands out a key, so a test can see the screen that key answered.
 */
#include "testkit/fake_terminal.h"

#include <algorithm>
#include <cstdio>

namespace se {

bool fake_terminal::start(std::string* error) {
  ++starts;
  if (start_error.empty()) return true;
  *error = start_error;
  return false;
}

void fake_terminal::stop() {
  ++stops;
  if (!dump_on_stop) return;
  for (int y = 1; y <= con::kRows; ++y) std::fprintf(stderr, "%s\n", con::row_text(y).c_str());
}

void fake_terminal::draw(const con::screen_cell*, int, int, con::cursor_form) { ++draws; }

uint16_t fake_terminal::poll_key(int wait_ms) {
  if (keys.empty()) {
    if (wait_ms > 0) throw no_more_keys();
    return 0;
  }
  const uint16_t key = keys.front();
  keys.pop_front();
  // A queued 0 takes no snapshot, so screens_at_key lines up with the nonzero keys only.
  if (key != 0) {
    auto& shot = screens_at_key.emplace_back();
    std::copy(con::cells(), con::cells() + shot.size(), shot.begin());
  }
  return key;
}

std::string row_of(const std::array<con::screen_cell, con::kCols * con::kRows>& screen, int y) {
  std::string s;
  for (int x = 0; x < con::kCols; ++x)
    s += static_cast<char>(screen[static_cast<size_t>((y - 1) * con::kCols + x)].ch);
  return s;
}

fake_terminal& install_fake_terminal() {
  auto fake = std::make_unique<fake_terminal>();
  // Taken before the move: the object stays where it is on the heap, so the reference outlasts the
  // emptied pointer.
  fake_terminal& ref = *fake;
  use_terminal(std::move(fake));
  return ref;
}

}  // namespace se
