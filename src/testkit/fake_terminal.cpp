/*
 * Feeds a program scripted keys and copies the console's cells as each is taken, so that a test
 * can check the screens afterwards. The terminal must be installed before the console starts, and
 * the reference handed back lasts only as long as the installed object.
 */
#include "testkit/fake_terminal.h"

#include <algorithm>
#include <cstdio>

namespace se {

bool FakeTerminal::start(std::string* error) {
  ++starts;
  if (start_error.empty()) return true;
  *error = start_error;
  return false;
}

void FakeTerminal::stop() {
  ++stops;
  if (!dump_on_stop) return;
  for (int y = 1; y <= con::kRows; ++y) std::fprintf(stderr, "%s\n", con::row_text(y).c_str());
}

void FakeTerminal::draw(const con::Cell*, int, int, con::CursorShape) { ++draws; }

uint16_t FakeTerminal::poll_key(int wait_ms) {
  if (keys.empty()) {
    if (wait_ms > 0) throw NoMoreKeys();
    return 0;
  }
  const uint16_t key = keys.front();
  keys.pop_front();
  // A 0 uses up a queue entry but stores no screen, so screens_at_key counts only real keys.
  if (key != 0) {
    auto& shot = screens_at_key.emplace_back();
    std::copy(con::cells(), con::cells() + shot.size(), shot.begin());
  }
  return key;
}

// Rows count from 1, so row 2 starts at cell con::kCols.
std::string row_of(const std::array<con::Cell, con::kCols * con::kRows>& screen, int y) {
  std::string s;
  for (int x = 0; x < con::kCols; ++x)
    s += static_cast<char>(screen[static_cast<size_t>((y - 1) * con::kCols + x)].ch);
  return s;
}

FakeTerminal& install_fake_terminal() {
  auto fake = std::make_unique<FakeTerminal>();
  FakeTerminal& ref = *fake;
  use_terminal(std::move(fake));
  return ref;
}

}  // namespace se
