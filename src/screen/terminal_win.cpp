// The terminal layer on the Windows console: the 80 x 25 cells go straight into console
// character cells (PC attributes are console attributes), keys come from console input
// events, and the console gets back the screen buffer and input mode it had.
#include <windows.h>

#include <array>
#include <string>

#include "screen/cp437.h"
#include "screen/screen_fit.h"
#include "screen/terminal.h"

namespace se {
namespace {

constexpr uint16_t ext(int scan) { return static_cast<uint16_t>(256 + scan); }

// PC scan codes of the keys without a character: plain, with Shift, with Ctrl (0: none).
struct key_codes {
  WORD vk;
  uint16_t plain, shift, ctrl;
};

// clang-format off
constexpr key_codes kKeys[] = {
    {VK_F1, ext(0x3B), ext(0x54), ext(0x5E)},  {VK_F2, ext(0x3C), ext(0x55), ext(0x5F)},
    {VK_F3, ext(0x3D), ext(0x56), ext(0x60)},  {VK_F4, ext(0x3E), ext(0x57), ext(0x61)},
    {VK_F5, ext(0x3F), ext(0x58), ext(0x62)},  {VK_F6, ext(0x40), ext(0x59), ext(0x63)},
    {VK_F7, ext(0x41), ext(0x5A), ext(0x64)},  {VK_F8, ext(0x42), ext(0x5B), ext(0x65)},
    {VK_F9, ext(0x43), ext(0x5C), ext(0x66)},  {VK_F10, ext(0x44), ext(0x5D), ext(0x67)},
    {VK_F11, ext(0x85), ext(0x87), ext(0x89)}, {VK_F12, ext(0x86), ext(0x88), ext(0x8A)},
    {VK_HOME, ext(0x47), ext(0x47), ext(0x77)}, {VK_END, ext(0x4F), ext(0x4F), ext(0x75)},
    {VK_PRIOR, ext(0x49), ext(0x49), ext(0x84)}, {VK_NEXT, ext(0x51), ext(0x51), ext(0x76)},
    {VK_UP, ext(0x48), ext(0x48), ext(0x8D)},  {VK_DOWN, ext(0x50), ext(0x50), ext(0x91)},
    {VK_LEFT, ext(0x4B), ext(0x4B), ext(0x73)}, {VK_RIGHT, ext(0x4D), ext(0x4D), ext(0x74)},
    {VK_INSERT, ext(0x52), ext(0x52), ext(0x92)}, {VK_DELETE, ext(0x53), ext(0x53), ext(0x93)},
};
// clang-format on

class console_terminal final : public screen_terminal {
 public:
  ~console_terminal() override { stop(); }

  bool start(std::string* error) override;
  void stop() override;
  void emergency_stop() noexcept override;
  void draw(const con::screen_cell* cells, int cursor_x, int cursor_y,
            con::cursor_form shape) override;
  uint16_t poll_key(int wait_ms) override;

 private:
  void give_back() noexcept;
  void show_too_small(const SMALL_RECT& window);

  HANDLE in_ = INVALID_HANDLE_VALUE;
  HANDLE shell_out_ = INVALID_HANDLE_VALUE;  // the buffer the console showed before
  HANDLE screen_ = INVALID_HANDLE_VALUE;     // ours, shown while running
  bool own_in_ = false, own_out_ = false;
  DWORD shell_in_mode_ = 0;
  volatile bool running_ = false;
  bool too_small_ = false;
  SMALL_RECT small_{};  // the window the message was written for
};

bool is_console(HANDLE h) {
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

// The console itself when a standard handle is redirected (as /dev/tty on POSIX systems).
HANDLE open_console(const char* name) {
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

bool console_terminal::start(std::string* error) {
  if (running_) return true;
  in_ = GetStdHandle(STD_INPUT_HANDLE);
  own_in_ = !is_console(in_);
  if (own_in_) in_ = open_console("CONIN$");
  shell_out_ = GetStdHandle(STD_OUTPUT_HANDLE);
  own_out_ = !is_console(shell_out_);
  if (own_out_) shell_out_ = open_console("CONOUT$");
  if (!is_console(in_) || !is_console(shell_out_)) {
    *error = "The interactive mode needs a console.";
    give_back();
    return false;
  }
  GetConsoleMode(in_, &shell_in_mode_);
  std::fflush(stdout);  // text the program printed before stays on the shell's buffer
  screen_ =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (screen_ == INVALID_HANDLE_VALUE || !SetConsoleActiveScreenBuffer(screen_)) {
    *error = "The console gives no screen buffer; the interactive mode cannot start.";
    give_back();
    return false;
  }
  // 80 x 25 where the console window allows it; a larger buffer shows the cells top left.
  // A window of 24 rows shows rows 2-25 (draw puts it there).
  SMALL_RECT window{0, 0, con::kCols - 1, con::kRows - 1};
  SetConsoleWindowInfo(screen_, TRUE, &window);
  SetConsoleScreenBufferSize(screen_, COORD{con::kCols, con::kRows});
  // Keys one by one without echo; Ctrl+C stays a signal, as on the other platforms.
  SetConsoleMode(in_, ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT);
  running_ = true;
  too_small_ = false;
  return true;
}

// Keys typed but not read are dropped, so that none of them reaches the shell. The cursor is
// shown again: a console on a terminal (Wine's) keeps the terminal's cursor hidden when the
// buffer shown last hid it, even once the shell's buffer is back, so it is shown on ours
// before the switch and on the shell's after it.
void console_terminal::give_back() noexcept {
  if (is_console(in_)) {
    FlushConsoleInputBuffer(in_);
    SetConsoleMode(in_, shell_in_mode_ != 0 ? shell_in_mode_ : 0x1F7);
  }
  if (shell_out_ == INVALID_HANDLE_VALUE) return;
  CONSOLE_CURSOR_INFO cursor{};
  if (screen_ != INVALID_HANDLE_VALUE && GetConsoleCursorInfo(screen_, &cursor)) {
    cursor.bVisible = TRUE;
    SetConsoleCursorInfo(screen_, &cursor);
  }
  SetConsoleActiveScreenBuffer(shell_out_);
  CONSOLE_CURSOR_INFO shell{};
  if (GetConsoleCursorInfo(shell_out_, &shell)) {
    shell.bVisible = TRUE;
    SetConsoleCursorInfo(shell_out_, &shell);
  }
}

void console_terminal::stop() {
  if (!running_ && screen_ == INVALID_HANDLE_VALUE) return;
  running_ = false;
  give_back();
  if (screen_ != INVALID_HANDLE_VALUE) CloseHandle(screen_);
  screen_ = INVALID_HANDLE_VALUE;
  if (own_in_ && in_ != INVALID_HANDLE_VALUE) CloseHandle(in_);
  if (own_out_ && shell_out_ != INVALID_HANDLE_VALUE) CloseHandle(shell_out_);
  in_ = shell_out_ = INVALID_HANDLE_VALUE;
}

void console_terminal::emergency_stop() noexcept {
  if (!running_) return;
  running_ = false;
  give_back();
}

void console_terminal::show_too_small(const SMALL_RECT& window) {
  const DWORD cells = con::kCols * con::kRows;
  DWORD written = 0;
  FillConsoleOutputCharacterA(screen_, ' ', cells, COORD{0, 0}, &written);
  FillConsoleOutputAttribute(screen_, 0x07, cells, COORD{0, 0}, &written);
  const int cols = window.Right - window.Left + 1;
  const int rows = window.Bottom - window.Top + 1;
  SHORT y = window.Top;
  for (const std::string& line : too_small_lines("console", cols, rows))
    WriteConsoleOutputCharacterA(screen_, line.data(), static_cast<DWORD>(line.size()),
                                 COORD{window.Left, y++}, &written);
}

void console_terminal::draw(const con::screen_cell* cells, int cursor_x, int cursor_y,
                            con::cursor_form shape) {
  if (!running_) return;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(screen_, &info);
  const SMALL_RECT& shown = info.srWindow;
  const int first = first_shown_row(shown.Right - shown.Left + 1, shown.Bottom - shown.Top + 1);
  if (first == 0) {
    if (!too_small_ || shown.Right - shown.Left != small_.Right - small_.Left ||
        shown.Bottom - shown.Top != small_.Bottom - small_.Top) {
      too_small_ = true;
      small_ = shown;
      show_too_small(shown);
    }
    return;
  }
  // The window shows the rows from the first one on: all 25, or rows 2-25 on 24 rows, whose
  // top row is empty in every window the programs draw.
  if (shown.Left != 0 || shown.Top != first - 1) {
    SMALL_RECT window{0, static_cast<SHORT>(first - 1), con::kCols - 1, con::kRows - 1};
    SetConsoleWindowInfo(screen_, TRUE, &window);
  }
  too_small_ = false;
  static std::array<CHAR_INFO, con::kCols * con::kRows> out;
  for (int i = 0; i < con::kCols * con::kRows; ++i) {
    out[static_cast<size_t>(i)].Char.UnicodeChar =
        static_cast<WCHAR>(cp437_to_unicode(cells[i].ch));
    // The console's attribute byte is the PC's, except that bit 7 brightens the background
    // instead of blinking; the colours stay as the library chose them.
    out[static_cast<size_t>(i)].Attributes = static_cast<WORD>(cells[i].attr & 0x7F);
  }
  SMALL_RECT area{0, 0, con::kCols - 1, con::kRows - 1};
  WriteConsoleOutputW(screen_, out.data(), COORD{con::kCols, con::kRows}, COORD{0, 0}, &area);
  CONSOLE_CURSOR_INFO cursor{};
  cursor.bVisible = shape != con::cursor_form::hidden;
  cursor.dwSize = shape == con::cursor_form::block ? 100 : 15;
  SetConsoleCursorInfo(screen_, &cursor);
  // Moving the cursor scrolls the window to it: a cursor on a row left out stays in view.
  const int y = cursor_y < first ? first : cursor_y;
  SetConsoleCursorPosition(screen_,
                           COORD{static_cast<SHORT>(cursor_x - 1), static_cast<SHORT>(y - 1)});
}

// The key code of one key press: the PC scan code for keys without a character, the code
// page 437 byte of a character, 0 for what the library has no code for.
uint16_t translate(const KEY_EVENT_RECORD& k) {
  const bool ctrl = (k.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  const bool shift = (k.dwControlKeyState & SHIFT_PRESSED) != 0;
  for (const key_codes& m : kKeys)
    if (m.vk == k.wVirtualKeyCode) return ctrl ? m.ctrl : shift ? m.shift : m.plain;
  if (k.wVirtualKeyCode == VK_TAB && shift) return ext(0x0F);
  const wchar_t ch = k.uChar.UnicodeChar;
  if (ch == 0) {
    // Wine's console reports these keys without their character.
    switch (k.wVirtualKeyCode) {
      case VK_ESCAPE:
        return 27;
      case VK_RETURN:
        return 13;
      case VK_BACK:
        return 8;
      case VK_TAB:
        return 9;
      default:
        return 0;
    }
  }
  if (ch < 0x80) return static_cast<uint16_t>(ch);
  const int c = unicode_to_cp437(static_cast<char32_t>(ch));
  return c > 0 ? static_cast<uint16_t>(c) : 0;
}

uint16_t console_terminal::poll_key(int wait_ms) {
  if (!running_) return 0;
  const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(wait_ms < 0 ? 0 : wait_ms);
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    const DWORD left = now >= until ? 0 : static_cast<DWORD>(until - now);
    if (WaitForSingleObject(in_, left) != WAIT_OBJECT_0) return 0;
    INPUT_RECORD rec;
    DWORD n = 0;
    if (!ReadConsoleInputW(in_, &rec, 1, &n) || n == 0) return 0;
    if (rec.EventType != KEY_EVENT || !rec.Event.KeyEvent.bKeyDown) continue;
    const uint16_t code = translate(rec.Event.KeyEvent);
    if (code != 0) return code;
  }
}

}  // namespace

std::unique_ptr<screen_terminal> make_platform_terminal() {
  return std::make_unique<console_terminal>();
}

}  // namespace se
