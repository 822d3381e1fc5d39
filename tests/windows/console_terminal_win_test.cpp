// The console terminal layer against its interface, on Wine's console: cells drawn are read
// back from the console's screen buffer, and key events written into the console's input
// come out as the library's key codes.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <memory>
#include <string>

#include "screen/terminal.h"

namespace {

HANDLE console(const char* name) {
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

INPUT_RECORD key(WORD vk, wchar_t ch, DWORD state = 0, BOOL down = TRUE) {
  INPUT_RECORD r{};
  r.EventType = KEY_EVENT;
  r.Event.KeyEvent.bKeyDown = down;
  r.Event.KeyEvent.wRepeatCount = 1;
  r.Event.KeyEvent.wVirtualKeyCode = vk;
  r.Event.KeyEvent.uChar.UnicodeChar = ch;
  r.Event.KeyEvent.dwControlKeyState = state;
  return r;
}

class ConsoleTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) AllocConsole();
    term_ = se::make_platform_terminal();
    std::string error;
    if (!term_->start(&error)) GTEST_SKIP() << "no console here: " << error;
    in_ = console("CONIN$");
    out_ = console("CONOUT$");  // the active buffer: the terminal's own while it runs
  }
  void TearDown() override {
    if (term_) term_->stop();
    if (in_ != INVALID_HANDLE_VALUE) CloseHandle(in_);
    if (out_ != INVALID_HANDLE_VALUE) CloseHandle(out_);
  }
  std::unique_ptr<se::screen_terminal> term_;
  HANDLE in_ = INVALID_HANDLE_VALUE, out_ = INVALID_HANDLE_VALUE;
};

}  // namespace

TEST_F(ConsoleTerminalTest, CellsBecomeConsoleCharactersAndAttributes) {
  std::array<con::screen_cell, con::kCols * con::kRows> cells{};
  cells[0] = {0xC9, 0x1F};                            // double frame corner, bright white on blue
  cells[1] = {'A', 0x4E};                             // yellow on red
  cells[con::kCols + 2] = {0xB0, 0x8F};               // light shade; the blink bit is dropped
  cells[con::kCols * con::kRows - 1] = {0x82, 0x07};  // e acute, last cell
  term_->draw(cells.data(), 3, 2, con::cursor_form::block);
  std::array<CHAR_INFO, con::kCols * con::kRows> back{};
  SMALL_RECT area{0, 0, con::kCols - 1, con::kRows - 1};
  ASSERT_TRUE(
      ReadConsoleOutputW(out_, back.data(), COORD{con::kCols, con::kRows}, COORD{0, 0}, &area));
  EXPECT_EQ(back[0].Char.UnicodeChar, L'\x2554');
  EXPECT_EQ(back[0].Attributes & 0xFF, 0x1F);
  EXPECT_EQ(back[1].Char.UnicodeChar, L'A');
  EXPECT_EQ(back[1].Attributes & 0xFF, 0x4E);
  EXPECT_EQ(back[con::kCols + 2].Char.UnicodeChar, L'\x2591');
  EXPECT_EQ(back[con::kCols + 2].Attributes & 0xFF, 0x0F);
  EXPECT_EQ(back[con::kCols * con::kRows - 1].Char.UnicodeChar, L'\x00E9');
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(out_, &info));
  EXPECT_EQ(info.dwCursorPosition.X, 2);
  EXPECT_EQ(info.dwCursorPosition.Y, 1);
}

TEST_F(ConsoleTerminalTest, KeyEventsBecomeKeyCodes) {
  struct Case {
    INPUT_RECORD rec;
    uint16_t code;
  };
  const Case cases[] = {
      {key(VK_F2, 0), 316},                              // F2
      {key(VK_INSERT, 0), 338},                          // Ins
      {key(VK_DOWN, 0), 336},                            // Down
      {key(VK_END, 0, LEFT_CTRL_PRESSED), 373},          // Ctrl+End
      {key(VK_F10, 0, RIGHT_CTRL_PRESSED), 256 + 0x67},  // Ctrl+F10
      {key(VK_F1, 0, SHIFT_PRESSED), 256 + 0x54},        // Shift+F1
      {key(VK_TAB, L'\t', SHIFT_PRESSED), 256 + 0x0F},   // Shift+Tab
      {key(VK_ESCAPE, 0), 27},                           // Esc as Wine reports it
      {key(VK_ESCAPE, 0x1B), 27},                        // Esc as Windows reports it
      {key(VK_RETURN, L'\r'), 13},
      {key('A', L'a'), 'a'},
      {key(0, L'\x00E9'), 0x82},  // e acute in code page 437
  };
  for (const Case& c : cases) {
    // A key release and a lone Shift before the key are no key presses.
    const INPUT_RECORD recs[3] = {key(VK_SHIFT, 0), c.rec,
                                  key(c.rec.Event.KeyEvent.wVirtualKeyCode, 0, 0, FALSE)};
    DWORD n = 0;
    ASSERT_TRUE(WriteConsoleInputW(in_, recs, 3, &n));
    EXPECT_EQ(term_->poll_key(1000), c.code)
        << "virtual key " << c.rec.Event.KeyEvent.wVirtualKeyCode;
  }
  EXPECT_EQ(term_->poll_key(50), 0);  // the release events alone give nothing
}

// A console window of 24 rows shows screen rows 2-25 (row 1 is empty in every window the
// programs draw), also with the cursor on row 1; a smaller one shows the message, broken
// between words; at 25 rows again the whole screen comes back.
TEST_F(ConsoleTerminalTest, TwentyFourRowsShowRowsTwoToTwentyFiveAndFewerTheMessage) {
  std::array<con::screen_cell, con::kCols * con::kRows> cells{};
  cells[con::kCols] = {'B', 0x07};                     // row 2
  cells[con::kCols * (con::kRows - 1)] = {'Z', 0x07};  // row 25
  auto window = [&] {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(out_, &info);
    return info.srWindow;
  };
  auto text_at = [&](SHORT row, DWORD n) {
    std::string s(n, '\0');
    DWORD got = 0;
    ReadConsoleOutputCharacterA(out_, s.data(), n, COORD{0, row}, &got);
    s.resize(got);
    return s;
  };
  SMALL_RECT rows24{0, 0, con::kCols - 1, con::kRows - 2};
  ASSERT_TRUE(SetConsoleWindowInfo(out_, TRUE, &rows24));
  term_->draw(cells.data(), 1, 1, con::cursor_form::hidden);
  EXPECT_EQ(window().Top, 1);
  EXPECT_EQ(window().Bottom, con::kRows - 1);
  EXPECT_EQ(text_at(1, 1), "B");
  EXPECT_EQ(text_at(con::kRows - 1, 1), "Z");

  SMALL_RECT small{0, 0, 59, 19};
  ASSERT_TRUE(SetConsoleWindowInfo(out_, TRUE, &small));
  term_->draw(cells.data(), 1, 1, con::cursor_form::hidden);
  EXPECT_EQ(text_at(0, 60), "This window needs a console of at least 80 x 24 characters; ");
  EXPECT_EQ(text_at(1, 42), "this one has 60 x 20. Please enlarge it.  ");
  SMALL_RECT smaller{0, 0, 49, 19};  // the message follows the size
  ASSERT_TRUE(SetConsoleWindowInfo(out_, TRUE, &smaller));
  term_->draw(cells.data(), 1, 1, con::cursor_form::hidden);
  EXPECT_EQ(text_at(0, 50), "This window needs a console of at least 80 x 24   ");
  EXPECT_EQ(text_at(1, 50), "characters; this one has 50 x 20. Please enlarge  ");

  SMALL_RECT rows25{0, 0, con::kCols - 1, con::kRows - 1};
  ASSERT_TRUE(SetConsoleWindowInfo(out_, TRUE, &rows25));
  term_->draw(cells.data(), 1, 1, con::cursor_form::hidden);
  EXPECT_EQ(window().Top, 0);
  EXPECT_EQ(text_at(0, 3), "   ");
  EXPECT_EQ(text_at(1, 1), "B");
}

// Keys typed and not read never reach the shell.
TEST_F(ConsoleTerminalTest, KeysNotReadAreDroppedWhenTheConsoleGoesBack) {
  const INPUT_RECORD recs[2] = {key(VK_F2, 0), key('L', L'l')};
  DWORD n = 0;
  ASSERT_TRUE(WriteConsoleInputW(in_, recs, 2, &n));
  term_->stop();
  DWORD waiting = 99;
  ASSERT_TRUE(GetNumberOfConsoleInputEvents(in_, &waiting));
  EXPECT_EQ(waiting, 0u);
}
