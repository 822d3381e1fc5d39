// The terminal layer on curses: draws the console's cells, turns terminal keys into the
// library's key codes, and gives the terminal back as it found it.
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>

#include "screen/cp437.h"
#include "screen/curses_inc.h"
#include "screen/screen_fit.h"
#include "screen/terminal.h"

namespace se {
namespace {

// PC colour number (0-7) to curses colour.
constexpr short kCursesColor[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Our own codes for key sequences that a terminal description may lack.
constexpr int kOwnKeyBase = KEY_MAX + 1;

// PC scan codes.
constexpr uint16_t ext(int scan) { return static_cast<uint16_t>(256 + scan); }

// A code page 437 character on a terminal without Unicode: the terminal's line, block and
// symbol characters where it has them (double lines become single ones), ASCII as is, '?'
// for the rest. The ACS values exist only once curses has started.
chtype acs_of(uint8_t ch) {
  chtype out;
  // clang-format off
  switch (ch) {
    case 0xDA: case 0xD5: case 0xD6: case 0xC9: out = ACS_ULCORNER; break;
    case 0xBF: case 0xB8: case 0xB7: case 0xBB: out = ACS_URCORNER; break;
    case 0xC0: case 0xD4: case 0xD3: case 0xC8: out = ACS_LLCORNER; break;
    case 0xD9: case 0xBE: case 0xBD: case 0xBC: out = ACS_LRCORNER; break;
    case 0xC4: case 0xCD: out = ACS_HLINE; break;
    case 0xB3: case 0xBA: out = ACS_VLINE; break;
    case 0xC3: case 0xC6: case 0xC7: case 0xCC: out = ACS_LTEE; break;
    case 0xB4: case 0xB5: case 0xB6: case 0xB9: out = ACS_RTEE; break;
    case 0xC2: case 0xD1: case 0xD2: case 0xCB: out = ACS_TTEE; break;
    case 0xC1: case 0xCF: case 0xD0: case 0xCA: out = ACS_BTEE; break;
    case 0xC5: case 0xD8: case 0xD7: case 0xCE: out = ACS_PLUS; break;
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: out = ACS_BLOCK; break;
    case 0xB0: case 0xB1: case 0xB2: out = ACS_CKBOARD; break;
    case 0x18: out = ACS_UARROW; break;
    case 0x19: out = ACS_DARROW; break;
    case 0x1A: case 0x10: out = ACS_RARROW; break;
    case 0x1B: case 0x11: out = ACS_LARROW; break;
    case 0x04: out = ACS_DIAMOND; break;
    case 0xF8: out = ACS_DEGREE; break;
    case 0xF1: out = ACS_PLMINUS; break;
    case 0xF3: out = ACS_LEQUAL; break;
    case 0xF2: out = ACS_GEQUAL; break;
    case 0xE3: out = ACS_PI; break;
    case 0x9C: out = ACS_STERLING; break;
    case 0xFE: case 0x07: out = ACS_BULLET; break;
    case 0xF9: case 0xFA: out = '.'; break;
    default: out = (ch >= 32 && ch < 127) ? ch : (ch == 0 || ch == 0xFF ? ' ' : '?'); break;
  }
  // clang-format on
  return out;
}

class curses_terminal final : public screen_terminal {
 public:
  ~curses_terminal() override { stop(); }

  bool start(std::string* error) override;
  void stop() override;
  void emergency_stop() noexcept override;
  void draw(const con::screen_cell* cells, int cursor_x, int cursor_y,
            con::cursor_form shape) override;
  uint16_t poll_key(int wait_ms) override;

 private:
  void map_keys();
  void add_capability_key(const char* cap, uint16_t code);
  void add_sequence_key(const char* seq, uint16_t code);
  uint16_t translate(int ch) const;
  void put(int x, int y, const con::screen_cell& c);
  int pair_of(int fg, int bg) const;
  void show_too_small();
  void remember_reset_string();

  SCREEN* screen_ = nullptr;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  bool own_files_ = false;
  int fd_ = -1;
  bool utf8_ = false;
  bool color_ = false;
  std::string old_ctype_;
  termios shell_modes_{};
  bool have_shell_modes_ = false;
  char reset_[256] = {};  // written by emergency_stop: leave the alternate screen, etc.
  size_t reset_len_ = 0;
  volatile bool running_ = false;

  std::map<int, uint16_t> keys_;
  int next_own_key_ = kOwnKeyBase;
  std::array<con::screen_cell, con::kCols * con::kRows> shown_{};
  bool full_redraw_ = true;
  bool too_small_ = false;
  int small_cols_ = 0, small_rows_ = 0;  // the size the message was written for
  int first_row_ = 1;                    // the screen row shown on the terminal's top row
  int curs_ = -1;
};

bool curses_terminal::start(std::string* error) {
  if (running_) return true;
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    in_ = stdin;
    out_ = stdout;
    own_files_ = false;
  } else {
    // Messages may go to a redirected standard output; the screen goes to the terminal.
    out_ = std::fopen("/dev/tty", "r+");
    if (out_ == nullptr) {
      *error = "The interactive mode needs a terminal.";
      return false;
    }
    in_ = out_;
    own_files_ = true;
  }
  fd_ = fileno(out_);
  have_shell_modes_ = tcgetattr(fd_, &shell_modes_) == 0;

  const char* ctype = std::setlocale(LC_CTYPE, nullptr);
  old_ctype_ = ctype != nullptr ? ctype : "C";
  std::setlocale(LC_CTYPE, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

  std::fflush(stdout);  // text the program printed before stays before the screen
  screen_ = newterm(nullptr, out_, in_);
  if (screen_ == nullptr) {
    const char* term = std::getenv("TERM");
    *error = std::string("The terminal type \"") + (term != nullptr ? term : "") +
             "\" is not known; the interactive mode cannot start.";
    std::setlocale(LC_CTYPE, old_ctype_.c_str());
    if (own_files_) std::fclose(out_);
    out_ = in_ = nullptr;
    return false;
  }
  set_term(screen_);
  remember_reset_string();
  running_ = true;
  cbreak();  // Ctrl+C stays a signal: the library's break handler takes it
  noecho();
  nonl();  // Enter reads as 13
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  set_escdelay(25);  // a lone Esc is answered at once, not after a second
  color_ = has_colors() && start_color() == OK && COLORS >= 8 && COLOR_PAIRS >= 64;
  if (color_) {
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 8; ++fg) {
        const int pair = pair_of(fg, bg);
        if (pair != 0) init_pair(static_cast<short>(pair), kCursesColor[fg], kCursesColor[bg]);
      }
  }
  map_keys();
  full_redraw_ = true;
  curs_ = -1;
  return true;
}

void curses_terminal::remember_reset_string() {
  reset_len_ = 0;
  for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
    const char* s = tigetstr(cap);
    if (s == nullptr || s == reinterpret_cast<const char*>(-1)) continue;
    const size_t n = std::strlen(s);
    if (reset_len_ + n >= sizeof reset_) break;
    std::memcpy(reset_ + reset_len_, s, n);
    reset_len_ += n;
  }
}

// Keys typed but not read are dropped, so that none of their bytes reaches the shell.
void curses_terminal::stop() {
  if (!running_) return;
  running_ = false;
  curs_set(1);
  flushinp();
  endwin();
  delscreen(screen_);
  screen_ = nullptr;
  std::setlocale(LC_CTYPE, old_ctype_.c_str());
  if (have_shell_modes_)
    tcsetattr(fd_, TCSAFLUSH, &shell_modes_);
  else
    tcflush(fd_, TCIFLUSH);
  if (own_files_) std::fclose(out_);
  out_ = in_ = nullptr;
}

void curses_terminal::emergency_stop() noexcept {
  if (!running_) return;
  running_ = false;
  if (reset_len_ > 0) {
    ssize_t ignored = write(fd_, reset_, reset_len_);
    (void)ignored;
  }
  if (have_shell_modes_) tcsetattr(fd_, TCSANOW, &shell_modes_);
  tcflush(fd_, TCIFLUSH);
}

// Pair 0 is the terminal's fixed white on black; black on black takes pair 7 instead.
int curses_terminal::pair_of(int fg, int bg) const {
  if (fg == 7 && bg == 0) return 0;
  if (fg == 0 && bg == 0) return 7;
  return bg * 8 + fg;
}

void curses_terminal::put(int x, int y, const con::screen_cell& c) {
  const int fg = c.attr & 0x0F;
  const int bg = (c.attr >> 4) & 0x07;
  attr_t attrs = A_NORMAL;
  short pair = 0;
  if (color_) {
    pair = static_cast<short>(pair_of(fg & 7, bg));
    if (fg & 8) attrs |= A_BOLD;
  } else {
    // Monochrome: a lit background reads as reverse video, a bright foreground as bold,
    // and cells whose foreground and background agree stay blank as on a colour screen.
    if (bg != 0) attrs |= A_REVERSE;
    if (fg & 8) attrs |= A_BOLD;
  }
  if (c.attr & 0x80) attrs |= A_BLINK;
  const bool hidden = !color_ && (fg & 7) == bg && !(fg & 8);
  const uint8_t ch = hidden ? ' ' : c.ch;

  if (utf8_) {
    wchar_t w[2] = {static_cast<wchar_t>(cp437_to_unicode(ch)), 0};
    cchar_t cc;
    setcchar(&cc, w, attrs, pair, nullptr);
    mvadd_wch(y, x, &cc);
    return;
  }
  mvaddch(y, x, acs_of(ch) | attrs | static_cast<chtype>(COLOR_PAIR(pair)));  // the macro is int
}

void curses_terminal::show_too_small() {
  erase();
  int y = 0;
  for (const std::string& line : too_small_lines("terminal", COLS, LINES))
    mvaddstr(y++, 0, line.c_str());
  refresh();
}

void curses_terminal::draw(const con::screen_cell* cells, int cursor_x, int cursor_y,
                           con::cursor_form shape) {
  if (!running_) return;
  const int first = first_shown_row(COLS, LINES);
  if (first == 0) {
    if (!too_small_ || COLS != small_cols_ || LINES != small_rows_) {
      too_small_ = true;
      small_cols_ = COLS;
      small_rows_ = LINES;
      curs_set(0);
      curs_ = 0;
      show_too_small();
    }
    return;
  }
  // On 24 rows the screen's empty top row is left out: screen row first goes on terminal
  // row 0.
  const int skip = (first - 1) * con::kCols;
  if (too_small_ || full_redraw_ || first != first_row_) {
    too_small_ = false;
    full_redraw_ = false;
    first_row_ = first;
    erase();
    clearok(curscr, TRUE);
    for (int i = skip; i < con::kCols * con::kRows; ++i) {
      shown_[static_cast<size_t>(i)] = cells[i];
      put(i % con::kCols, i / con::kCols - (first - 1), cells[i]);
    }
  } else {
    for (int i = skip; i < con::kCols * con::kRows; ++i) {
      if (shown_[static_cast<size_t>(i)] == cells[i]) continue;
      shown_[static_cast<size_t>(i)] = cells[i];
      put(i % con::kCols, i / con::kCols - (first - 1), cells[i]);
    }
  }
  const int want = shape == con::cursor_form::hidden ? 0 : shape == con::cursor_form::block ? 2 : 1;
  if (want != curs_) {
    if (curs_set(want) == ERR && want == 2) curs_set(1);
    curs_ = want;
  }
  move(cursor_y < first ? 0 : cursor_y - first, cursor_x - 1);
  refresh();
}

void curses_terminal::add_capability_key(const char* cap, uint16_t code) {
  const char* s = tigetstr(cap);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1) || *s == '\0') return;
  const int k = key_defined(s);
  if (k > 0) {
    keys_[k] = code;
  } else if (k == 0) {
    add_sequence_key(s, code);
  }
}

void curses_terminal::add_sequence_key(const char* seq, uint16_t code) {
  if (key_defined(seq) > 0) {
    keys_.emplace(key_defined(seq), code);
    return;
  }
  if (define_key(seq, next_own_key_) == OK) keys_[next_own_key_++] = code;
}

// Scan codes of the PC keyboard for the keys a terminal can send.
void curses_terminal::map_keys() {
  keys_.clear();
  next_own_key_ = kOwnKeyBase;
  // F1-F10 are scan codes 0x3B-0x44, F11 and F12 0x85, 0x86; curses numbers the shifted
  // function keys F13-F24, the Ctrl ones F25-F36 and Ctrl+Shift F37-F48.
  for (int n = 1; n <= 10; ++n) {
    keys_[KEY_F(n)] = ext(0x3A + n);
    keys_[KEY_F(12 + n)] = ext(0x53 + n);
    keys_[KEY_F(24 + n)] = ext(0x5D + n);
  }
  keys_[KEY_F(11)] = ext(0x85);
  keys_[KEY_F(12)] = ext(0x86);
  keys_[KEY_F(35)] = ext(0x89);
  keys_[KEY_F(36)] = ext(0x8A);
  keys_[KEY_UP] = ext(0x48);
  keys_[KEY_DOWN] = ext(0x50);
  keys_[KEY_LEFT] = ext(0x4B);
  keys_[KEY_RIGHT] = ext(0x4D);
  keys_[KEY_HOME] = ext(0x47);
  keys_[KEY_END] = ext(0x4F);
  keys_[KEY_PPAGE] = ext(0x49);
  keys_[KEY_NPAGE] = ext(0x51);
  keys_[KEY_IC] = ext(0x52);
  keys_[KEY_DC] = ext(0x53);
  keys_[KEY_ENTER] = 13;
  keys_[KEY_BACKSPACE] = 8;
  keys_[KEY_BTAB] = ext(0x0F);
  // Ctrl with the cursor block: extended capabilities where the description has them,
  // the common escape sequences otherwise.
  struct ctrl_key {
    const char* cap;
    const char* seq;
    uint16_t code;
  };
  static constexpr ctrl_key kCtrl[] = {
      {"kHOM5", "\033[1;5H", ext(0x77)}, {"kEND5", "\033[1;5F", ext(0x75)},
      {"kPRV5", "\033[5;5~", ext(0x84)}, {"kNXT5", "\033[6;5~", ext(0x76)},
      {"kLFT5", "\033[1;5D", ext(0x73)}, {"kRIT5", "\033[1;5C", ext(0x74)},
      {"kUP5", "\033[1;5A", ext(0x8D)},  {"kDN5", "\033[1;5B", ext(0x91)},
  };
  for (const ctrl_key& c : kCtrl) {
    add_capability_key(c.cap, c.code);
    add_sequence_key(c.seq, c.code);
  }
  add_sequence_key("\033[21;5~", ext(0x67));  // Ctrl+F10 where the description lacks it
  add_sequence_key("\033[1;5H", ext(0x77));
  add_sequence_key("\033[1;5F", ext(0x75));
}

uint16_t curses_terminal::translate(int ch) const {
  const auto it = keys_.find(ch);
  return it != keys_.end() ? it->second : 0;
}

uint16_t curses_terminal::poll_key(int wait_ms) {
  if (!running_) return 0;
  timeout(wait_ms);
  wint_t ch = 0;
  const int r = get_wch(&ch);
  if (r == ERR) return 0;
  if (r == KEY_CODE_YES) {
    if (ch == KEY_RESIZE) {
      full_redraw_ = true;
      return 0;
    }
    return translate(static_cast<int>(ch));
  }
  if (ch == 0) return 0;
  if (ch < 0x80) return static_cast<uint16_t>(ch);
  const int c = unicode_to_cp437(static_cast<char32_t>(ch));
  return c > 0 ? static_cast<uint16_t>(c) : 0;
}

}  // namespace

std::unique_ptr<screen_terminal> make_platform_terminal() {
  return std::make_unique<curses_terminal>();
}

}  // namespace se
