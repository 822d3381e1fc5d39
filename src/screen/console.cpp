#include "screen/console.h"

#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>

#include "os/exit_hooks.h"
#include "screen/terminal.h"

namespace con {
namespace {

std::array<screen_cell, kCols * kRows> g_cells;
screen_area g_area{1, 1, kCols, kRows};
int g_cx = 1;  // absolute cursor
int g_cy = 1;
uint8_t g_attr = 0x07;
cursor_form g_shape = cursor_form::underline;
screen_mode g_saved{0x07, cursor_form::underline};

std::unique_ptr<se::screen_terminal> g_term;
bool g_started = false;
int g_pending_scan = -1;  // scan code of an extended key whose 0 getch() has returned
uint16_t g_waiting = 0;   // key read from the terminal, not yet taken by getch()

// Signals, counted and recorded by defer_signal from the signal handler.
volatile std::sig_atomic_t g_signals = 0;
volatile std::sig_atomic_t g_last_signal = 0;
se::screen_terminal* volatile g_signal_term = nullptr;
void (*g_break)() = nullptr;
int g_deferral = -1;    // the handle of defer_signal while the screen runs
bool g_ending = false;  // check_break has begun to end the program

screen_cell& cell(int x, int y) { return g_cells[static_cast<size_t>((y - 1) * kCols + (x - 1))]; }
bool on_screen(int x, int y) { return x >= 1 && x <= kCols && y >= 1 && y <= kRows; }

void scroll_up() {
  for (int y = g_area.top; y < g_area.bottom; ++y)
    for (int x = g_area.left; x <= g_area.right; ++x) cell(x, y) = cell(x, y + 1);
  for (int x = g_area.left; x <= g_area.right; ++x)
    cell(x, g_area.bottom) = screen_cell{' ', g_attr};
}

// Takes an ending signal in the program's own time: the first is only counted and recorded,
// the break handler runs in normal context at the next key poll or screen update. When a
// second comes before that, the program did not get there: the terminal is given back here
// and the program ends at once, after the restores registered before the screen started
// (the serial port's).
signal_action defer_signal(int sig) {
  g_last_signal = sig;
  const bool again = g_signals > 0;
  g_signals = g_signals + 1;
  if (!again) return signal_action::go_on;
  if (se::screen_terminal* t = g_signal_term) t->emergency_stop();
  return signal_action::end_now;
}

void install_handlers() {
  if (g_deferral >= 0) return;
  g_deferral = add_signal_deferral(defer_signal);
}

// After stop() the signals take their course again, so Ctrl+C is never swallowed.
void remove_handlers() {
  remove_exit_hook(g_deferral);
  g_deferral = -1;
}

// Ctrl+C is the keyboard break (its handler ends the program, SE_Break with status 0);
// SIGTERM and SIGHUP end it through the same way out with the status a shell expects of
// them, and so does Ctrl+C without a handler. Once: the scopes left on the way out may show
// the screen again.
void check_break() {
  if (g_signals == 0 || !g_started || g_ending) return;
  g_ending = true;
  const int sig = g_last_signal;
  if (sig == SIGINT && g_break) g_break();
  throw program_end{128 + sig};
}

}  // namespace

void reset() {
  g_cells.fill(screen_cell{});
  g_area = screen_area{1, 1, kCols, kRows};
  g_cx = g_cy = 1;
  g_attr = 0x07;
  g_shape = cursor_form::underline;
}

void window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kCols || bottom > kRows || left > right || top > bottom)
    return;
  g_area = screen_area{left, top, right, bottom};
  g_cx = left;
  g_cy = top;
}

screen_area area() { return g_area; }

void gotoxy(int x, int y) {
  const int ax = g_area.left + x - 1;
  const int ay = g_area.top + y - 1;
  if (ax < g_area.left || ax > g_area.right || ay < g_area.top || ay > g_area.bottom) return;
  g_cx = ax;
  g_cy = ay;
}

int wherex() { return g_cx - g_area.left + 1; }
int wherey() { return g_cy - g_area.top + 1; }

void textattr(uint8_t attr) { g_attr = attr; }
uint8_t getattr() { return g_attr; }

void putch(uint8_t ch) {
  cell(g_cx, g_cy) = screen_cell{ch, g_attr};
  if (++g_cx > g_area.right) {
    g_cx = g_area.left;
    if (++g_cy > g_area.bottom) {
      g_cy = g_area.bottom;
      scroll_up();
    }
  }
}

void put_cell(int x, int y, uint8_t ch) {
  if (on_screen(x, y)) cell(x, y) = screen_cell{ch, g_attr};
}

void clrscr() {
  for (int y = g_area.top; y <= g_area.bottom; ++y)
    for (int x = g_area.left; x <= g_area.right; ++x) cell(x, y) = screen_cell{' ', g_attr};
  g_cx = g_area.left;
  g_cy = g_area.top;
}

void clreol() {
  for (int x = g_cx; x <= g_area.right; ++x) cell(x, g_cy) = screen_cell{' ', g_attr};
}

void gettext(int left, int top, int right, int bottom, screen_cell* dst) {
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x, ++dst)
      if (on_screen(x, y)) *dst = cell(x, y);
}

void puttext(int left, int top, int right, int bottom, const screen_cell* src) {
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x, ++src)
      if (on_screen(x, y)) cell(x, y) = *src;
}

void set_cursor(cursor_form shape) { g_shape = shape; }
cursor_form cursor_shape() { return g_shape; }

const screen_cell& at(int x, int y) { return cell(x, y); }
const screen_cell* cells() { return g_cells.data(); }

std::string row_text(int y) { return text(1, y, kCols); }

std::string text(int x, int y, int n) {
  std::string s;
  for (int i = 0; i < n && on_screen(x + i, y); ++i) s += static_cast<char>(cell(x + i, y).ch);
  return s;
}

int cursor_x() { return g_cx; }
int cursor_y() { return g_cy; }

bool start(std::string* error) {
  if (g_started) return true;
  if (!g_term) g_term = se::make_platform_terminal();
  // Ours go in first, so that the terminal's library keeps its hands off these signals and
  // the dispositions saved for chaining are the program's own.
  g_signals = 0;
  g_ending = false;
  g_signal_term = nullptr;
  install_handlers();
  if (!g_term->start(error)) {
    remove_handlers();
    return false;
  }
  g_saved = screen_mode{g_attr, g_shape};
  g_started = true;
  g_pending_scan = -1;
  g_waiting = 0;
  g_signal_term = g_term.get();
  return true;
}

void stop() {
  if (!g_started) return;
  g_started = false;
  remove_handlers();
  g_signal_term = nullptr;
  g_attr = g_saved.attr;
  g_shape = g_saved.shape;
  g_term->stop();
}

bool started() { return g_started; }

void flush() {
  check_break();
  if (g_started) g_term->draw(g_cells.data(), g_cx, g_cy, g_shape);
}

bool kbhit() {
  if (g_pending_scan >= 0 || g_waiting != 0) return true;
  flush();
  if (!g_started) return false;
  g_waiting = g_term->poll_key(0);
  return g_waiting != 0;
}

int getch() {
  if (g_pending_scan >= 0) {
    const int scan = g_pending_scan;
    g_pending_scan = -1;
    return scan;
  }
  while (!kbhit()) idle(10);
  const uint16_t key = g_waiting;
  g_waiting = 0;
  if (key > 255) {
    g_pending_scan = key - 256;
    return 0;
  }
  return key;
}

void idle(int ms) {
  if (g_pending_scan >= 0 || g_waiting != 0) return;
  flush();
  if (!g_started) return;
  g_waiting = g_term->poll_key(ms);
  check_break();
}

void set_break_handler(void (*handler)()) { g_break = handler; }

}  // namespace con

namespace se {

void use_terminal(std::unique_ptr<screen_terminal> terminal) {
  con::stop();
  con::g_term = std::move(terminal);
}

}  // namespace se
