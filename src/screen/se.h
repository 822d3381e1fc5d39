// SE: the text-mode screen environment of the interactive download.
//
// The library draws into an 80 x 25 console of code page 437 characters and PC attribute
// bytes (screen/console.h); a terminal beneath the console shows it and delivers keys
// (screen/terminal.h). All coordinates are 1-based, column first. Rows 1-24 are the work
// area, where windows live; row 25 is the bottom line, which holds a key legend.
//
// Output goes to the inner area of the current (newest) window. Inside text written by
// SE_Printf or SE_Putch the characters 7 to 13 are colour codes, never shown:
//   7 "\a" warning colour      8 "\b" error colour      9 "\t" select colour
//  10 "\n" window colour      11 "\v" key colour       12 "\f" message colour
//  13 "\r" help colour
// (11 to 13 keep the window background and take the foreground of their colour word).
// A newline therefore never moves the cursor; text is placed by explicit coordinates.
//
// Nothing here may be used before SE_Init. The library is single-threaded.
#pragma once

#include <cstdint>

// ---- Start and end ---------------------------------------------------------------------

// Starts the library: takes the terminal, registers SE_Restore to run at exit and SE_Break
// for Ctrl+C (SIGTERM and SIGHUP end the program the same way), loads the colour table (defaults,
// then up to 42 bytes of "color.set" in the current directory), fills rows 1-24 with fillText in
// the desktop colour and clears the bottom line. directVideo is accepted and has no effect on this
// platform. fillText must hold at least one character, helpFileName at most 19.
// A terminal that cannot be started ends the program with a message (exit status 1).
void SE_Init(int16_t directVideo, const char* fillText, const char* helpFileName);

// Gives the terminal back as it was before SE_Init (mode, colours, normal cursor, the
// screen content the shell had). Registered by SE_Init to run at exit; safe to call twice.
void SE_Restore();

// The keyboard-break handler: ends the program with exit status 0 by throwing program_end{0}
// (os/exit_hooks.h), which the program's main returns, so that SE_Restore and the other
// exit handlers run. Ctrl+C reaches it at the next key poll or screen update; SIGTERM, SIGHUP
// and SIGQUIT take the same way out with exit status 128 + signal. A second signal before
// that restores the terminal at once, runs the signal parts of the exit hooks registered
// before SE_Init (the serial port's restore) and ends the program. The two fatal exits of the
// library (a terminal that cannot start, SE_ErrorExit) end the program through exit(1).
[[noreturn]] void SE_Break();

// ---- Cursor ----------------------------------------------------------------------------

void SE_CursorOn();       // cursor shown as a solid block
void SE_CursorOff();      // cursor hidden
void SE_CursorStore();    // remembers column, row (in the output area) and visibility
void SE_CursorRestore();  // moves back to the remembered place, restores visibility

// ---- Output ----------------------------------------------------------------------------

// Codes 7-13 set the attribute as listed above; every other value is written (low byte, a
// code page 437 character) at the cursor with the current attribute. Returns code.
uint16_t SE_Putch(uint16_t code);

// Formats like printf into a 120-byte buffer (longer output is cut at 119 characters),
// sets the window colour, moves to column x, row y of the output area (a position outside
// the area leaves the cursor where it is, so SE_Printf(0, 0, ...) continues at the
// cursor), writes every character through SE_Putch and sets the window colour again.
// Returns the number of characters written.
int SE_Printf(int16_t x, int16_t y, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Writes text (colour codes applied, not a format) on row 25 from column 1 in window
// palette entry 0 and clears the rest of the row; the current window stays current.
void SE_BottomLine(const char* text);

// Draws a progress bar of length cells at column x, row y of the output area: cell i
// (1-based) is a full block when i / length <= fraction, a light shade otherwise. The bar
// takes the window background with the bar colour's foreground.
void SE_HBar(int16_t x, int16_t y, uint16_t length, float fraction);

// ---- Windows ---------------------------------------------------------------------------

// Makes the next SE_WindowOpen place its frame corner at column x + 1, row y + 1 of the
// screen instead of relative to the current window.
void SE_WindowPositionAbsulute();

// Opens a window on top of the stack. x, y are offsets of the frame corner from the
// current window's frame corner (from column 1, row 1 with no window), or absolute (see
// SE_WindowPositionAbsulute). width and height include the frame; a non-zero shadow darkens
// a band two columns wide on the right and one row high below. colourIndex picks window
// palette entry 0-7. The title (at most 79 characters) is written on the top edge; it fits
// when at most width - 5 characters long. The window below gets a single frame, the new one
// a double frame; helpContext is pushed (SE_Help). The cells under the window and its
// shadow band are saved and come back at SE_WindowClose. Callers keep x + width + 1 <= 80
// and y + height <= 25. Running out of memory ends the program (SE_ErrorExitOutOfMemory).
void SE_WindowOpen(int16_t x, int16_t y, int16_t width, int16_t height, int16_t shadow,
                   int16_t colourIndex, const char* title, int16_t helpContext);

// Closes the current window: restores exactly the saved cells, makes the window below
// current again (its colour, title and double frame) and pops one help context. Does
// nothing when no window is open.
void SE_WindowClose();

// Draws a line of width - 2 characters 0xC4 from column 1 of inner row `row` of the current
// window, in the current attribute. Does nothing when no window is open.
void SE_WindowHL(int16_t row);

// Removes leading and trailing blanks (character 32 only) of text in place; returns text.
char* TrimSpaces(char* text);

// ---- Keys ------------------------------------------------------------------------------

// Key codes: 1-255 an ordinary key, 256 + PC scan code an extended key, 0 no key.
enum : uint16_t {
  SE_KEY_ENTER = 13,
  SE_KEY_ESC = 27,
  SE_KEY_F1 = 315,
  SE_KEY_F2 = 316,
  SE_KEY_F3 = 317,
  SE_KEY_F9 = 323,
  SE_KEY_F10 = 324,
  SE_KEY_HOME = 327,
  SE_KEY_UP = 328,
  SE_KEY_PGUP = 329,
  SE_KEY_LEFT = 331,
  SE_KEY_RIGHT = 333,
  SE_KEY_END = 335,
  SE_KEY_DOWN = 336,
  SE_KEY_PGDN = 337,
  SE_KEY_INS = 338,
  SE_KEY_DEL = 339,
  SE_KEY_CTRL_F10 = 359,
  SE_KEY_CTRL_END = 373,
  SE_KEY_CTRL_PGDN = 374,
  SE_KEY_CTRL_HOME = 375,
  SE_KEY_CTRL_PGUP = 388,
};

// Supplied by the application, called at the start of every SE_Key (so on every poll of a
// key wait). The library carries a weak default that does nothing, so that it links on
// its own; an application definition replaces it.
void AplicationHot();

// Non-blocking key read: calls AplicationHot, returns 0 when no key is waiting, otherwise
// the key code. The hot keys F1 (Help) and Ctrl+F10 (meminfo) are handled here and give 0.
uint16_t SE_Key();

// Waits for a key (polling SE_Key, sleeping briefly between polls) and returns its code.
// Hot keys are handled inside and never returned.
uint16_t SE_WaitKey();

// ---- Prompts and boxes (x, y in the current window's inner area) -----------------------

// Writes message (colour codes applied) and one blank at (x, y) in the window colour, shows
// the cursor after the blank, pushes helpContext, waits for a key, pops the help context,
// hides the cursor, sets the window colour and returns the key code.
uint16_t SE_WaitKeyMsg(int16_t x, int16_t y, const char* message, int16_t helpContext);

// Like SE_WaitKeyMsg, but waits for the yes key ("D" when SU_Language is 1, "Y" otherwise)
// or the no key "N", either case; ignores every other key. True for yes, false for no.
bool SE_WaitKeyMsgOK(int16_t x, int16_t y, const char* message, int16_t helpContext);

// Error box: a window at (x, y), width strlen(message) + 8, height 5, shadow, colour index
// 7, title "ERROR", showing message until a key is pressed; then closes it.
void SE_Error(int16_t x, int16_t y, const char* message, int16_t helpContext);

// Fatal error box at column 4, row 5 (nothing under it is saved), waits for a key and ends
// the program with exit status 1; the exit handler restores the terminal.
[[noreturn]] void SE_ErrorExit(const char* message, int16_t helpContext);

// SE_ErrorExit with the out-of-memory text of the current language.
[[noreturn]] void SE_ErrorExitOutOfMemory(int16_t helpContext);

// ---- Help and memory -------------------------------------------------------------------

// context >= 0 pushes a help context (dropped when 20 are pushed); a negative one pops one
// (ignored at depth 0).
void SE_Help(int16_t context);

// F1: opens the help file named at SE_Init for reading; when it cannot be opened (always
// so with an empty name) it shows nothing.
void Help();

// Ctrl+F10: the "Memory Info" window with the allocator's free memory; blocks are not
// listed on this platform (header line and rule only). Waits for a key and closes.
void meminfo();

// Language of the library's texts: 1 Slovenian, 4 English, anything else a fallback.
// 0 at program start.
extern uint8_t SU_Language;

// ---- Selection table -------------------------------------------------------------------

// Callbacks of SE_EditTable. An entry is named by its entry number (base + offset) and
// shown by its row number (offset + 1); rows past the last entry get entry number -1.
using SE_FirstEntryFn = int32_t (*)();
using SE_CountFn = int32_t (*)();
using SE_RowPainterFn = void (*)(int16_t column, int16_t row, int32_t entry, int32_t rowNumber,
                                 int16_t flag);
// Shows the current row as current, reads a key and returns its code.
using SE_KeyHandlerFn = uint16_t (*)(int16_t column, int16_t row, int32_t entry, int32_t rowNumber,
                                     int16_t flag);
using SE_CounterPainterFn = void (*)(int32_t rowNumber, int32_t count, int16_t flag);

// The scrolling selection list: rows page rows from inner row firstRow, painted and read
// through the callbacks. Handles Up, Down, PgUp, PgDn, Ctrl+PgUp, Ctrl+PgDn, Ctrl+Home,
// Ctrl+End and F9 (redraw) itself; Enter and every other key end it and are returned.
// *position in: 0 starts at the first entry, anything else continues with the page and
// cursor the previous call left. *position out: entry number of the current entry.
// mode: 0 (Enter ends the table) is the only mode.
uint16_t SE_EditTable(int16_t column, int16_t firstRow, int16_t rows, int16_t mode,
                      int32_t* position, SE_FirstEntryFn firstEntry, SE_CountFn count,
                      SE_RowPainterFn rowPainter, SE_KeyHandlerFn keyHandler,
                      SE_CounterPainterFn counterPainter);

// ---- Inspection (tests, tools) ---------------------------------------------------------

namespace se {

// Roles of the 21-word colour table, in file order.
enum color_role : int {
  kPalette0 = 0,  // window palette entries 0-7 are words 0-7
  kShadow = 8,
  kBar = 9,
  kKey = 10,
  kHelpColor = 11,
  kCursor = 12,
  kSelect = 13,
  kReserved = 14,
  kEdit = 15,
  kMessage = 16,
  kHigh = 17,
  kWarning = 18,
  kError = 19,
  kDesktop = 20,
  kColorWords = 21,
};

// The colour table word of a role (0-20).
uint16_t color_word(int role);

// Help context stack depth (0-20) and current help context (0 when nothing is pushed).
int help_depth();
int16_t help_context();

// Number of windows on the stack (the fatal error box does not count).
int window_depth();

}  // namespace se
