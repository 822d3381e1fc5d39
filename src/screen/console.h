// The console beneath the SE library: an 80 x 25 buffer of cells, each a code page 437
// character and a PC attribute byte (bits 0-3 foreground, 4-6 background, 7 blink), with
// an output area, a cursor and a current attribute, in the manner of a PC text screen.
//
// All coordinates are 1-based, column first. Absolute coordinates count from the screen's
// top-left cell; area coordinates from the output area's top-left cell. The console never
// touches a terminal by itself: flush() hands the buffer to the terminal attached by
// start() (screen/terminal.h), and key reads go to it. Without a terminal (before start)
// the buffer works alone and there are no keys.
#pragma once

#include <cstdint>
#include <string>

namespace se {
class screen_terminal;
}

namespace con {

constexpr int kCols = 80;
constexpr int kRows = 25;

struct screen_cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const screen_cell&) const = default;
};

enum class cursor_form { hidden, block, underline };

// Blank screen (blanks in 0x07), whole screen as output area, cursor at 1,1, attribute
// 0x07, underline cursor.
void reset();

// Makes the rectangle (absolute, inclusive) the output area and puts the cursor at its
// top-left. A rectangle that is empty or not inside the screen is ignored.
void window(int left, int top, int right, int bottom);

// The output area (absolute, inclusive).
struct screen_area {
  int left, top, right, bottom;
};
screen_area area();

// Moves the cursor to column x, row y of the output area; a position outside the area
// leaves the cursor where it is.
void gotoxy(int x, int y);
int wherex();  // cursor column in the output area
int wherey();  // cursor row in the output area

void textattr(uint8_t attr);
uint8_t getattr();

// Writes ch (every value, no control characters) at the cursor in the current attribute
// and advances; at the area's right edge output continues on the next row, and passing the
// bottom-right cell scrolls the area up one row (the new row blank in the current
// attribute).
void putch(uint8_t ch);

// Writes ch at absolute column x, row y in the current attribute, without moving the
// cursor or scrolling; cells off the screen are ignored.
void put_cell(int x, int y, uint8_t ch);

// Clears the output area (cursor to its top-left), or the cursor's row from the cursor to
// the area's right edge, in the current attribute.
void clrscr();
void clreol();

// Copies the cells of the absolute rectangle (inclusive) out to dst or back from src, row
// by row, (right - left + 1) x (bottom - top + 1) cells. Cells off the screen are skipped
// but keep their place in the buffer, so a rectangle that sticks out never over-reads.
void gettext(int left, int top, int right, int bottom, screen_cell* dst);
void puttext(int left, int top, int right, int bottom, const screen_cell* src);

void set_cursor(cursor_form shape);
cursor_form cursor_shape();

// The text mode and attribute the console had before start(): saved by start(), put
// back by stop().
struct screen_mode {
  uint8_t attr;
  cursor_form shape;
};

// Reading the buffer (tests, terminals).
const screen_cell& at(int x, int y);    // absolute; 1 <= x <= 80, 1 <= y <= 25
const screen_cell* cells();             // 80 x 25 cells, row by row
std::string row_text(int y);            // the 80 characters of screen row y
std::string text(int x, int y, int n);  // n characters from absolute (x, y) on that row
int cursor_x();                         // absolute cursor column
int cursor_y();                         // absolute cursor row

// ---- The terminal ---------------------------------------------------------------------

// Attaches the terminal (the one given to se::use_terminal, else the curses terminal),
// starts it and saves the mode. Returns false with a reason when the terminal cannot start.
bool start(std::string* error);

// Puts the saved mode back and gives the terminal back as it was. Safe to call twice and
// without start().
void stop();

bool started();

// Shows the buffer on the terminal now (only cells that changed are sent).
void flush();

// DOS-style key reading: kbhit() tells whether a key is waiting; getch() returns its
// character, or 0 followed by the scan code on the next call for an extended key. Both
// show the buffer first.
bool kbhit();
int getch();

// Waits up to ms milliseconds for a key to arrive (it stays waiting for getch).
void idle(int ms);

// Ctrl+C calls handler at the next flush, key poll or idle after start(); SIGTERM, SIGHUP and
// SIGQUIT end the program there by throwing program_end{128 + signal} (os/exit_hooks.h),
// and so does Ctrl+C when the handler returns or there is none. A second signal before that
// restores the terminal at once (async-signal-safe), runs the signal parts of the exit hooks
// registered before start() and ends the process with status 128 + signal.
void set_break_handler(void (*handler)());

}  // namespace con
