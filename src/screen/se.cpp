#include "screen/se.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "os/exit_hooks.h"
#include "screen/console.h"
#include "screen/heap_info.h"

uint8_t SU_Language = 0;

// The application's hook replaces this one; the download program's does nothing either.
__attribute__((weak)) void AplicationHot() {}

namespace {

using con::screen_cell;

// Colour table defaults, in file order (see se::color_role).
constexpr uint16_t kDefaultColors[se::kColorWords] = {
    0x0007, 0x0007, 0x0007, 0x0007, 0x0007, 0x0007, 0x0007, 0x0007,  // window palette 0-7
    0x0000,                                                          // shadow
    0x007F,                                                          // bar
    0x000F,                                                          // key
    0x0007,                                                          // help
    0x00F0,                                                          // cursor
    0x0070,                                                          // select
    0x0070,                                                          // reserved
    0x0070,                                                          // edit
    0x0007,                                                          // message
    0x000F,                                                          // high
    0x0070,                                                          // warning
    0x00F0,                                                          // error
    0x0000,                                                          // desktop
};

// Frame characters per style: top-left, top, top-right, left, right, bottom-left, bottom,
// bottom-right (code page 437). Style 0 single lines (windows below), 1 double (current).
constexpr uint8_t kFrame[2][8] = {
    {0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9},
    {0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC},
};
constexpr uint8_t kHLine = 0xC4;
constexpr uint8_t kFullBlock = 0xDB;
constexpr uint8_t kLightShade = 0xB0;

constexpr int kTitleSize = 80;  // up to 79 characters and the terminator
constexpr int kHelpDepth = 20;
constexpr int16_t kOutOfMemoryHelp = 9013;

struct window_state {
  int16_t x = 1, y = 1, width = 80, height = 24, color = 0;
  char title[kTitleSize] = "";
};

// One per open window: the state of the window below and the cells under this one.
struct window_record {
  window_state below;
  window_record* below_record = nullptr;
  std::unique_ptr<screen_cell[]> saved;  // (width + 2) x (height + 1) cells, row by row
};

uint16_t g_colors[se::kColorWords];
window_state g_win;
window_record* g_record = nullptr;           // current window's record, null with none open
bool g_error_box = false;                    // the fatal error box counts as an open window
window_record* g_under_error_box = nullptr;  // the stack below the box, freed at restore
bool g_absolute = false;
bool g_cursor_visible = false;
struct {
  int x = 1, y = 1;
  bool visible = false;
} g_saved_cursor;
char g_help_file[20] = "";
int16_t g_help_stack[kHelpDepth + 1] = {0};  // entry 0 is the fixed bottom entry
int g_help_depth = 0;
int g_exit_hook = -1;  // the exit hook that runs SE_Restore while the library runs

bool window_open() { return g_record != nullptr || g_error_box; }

uint8_t low(uint16_t word) { return static_cast<uint8_t>(word & 0xFF); }

uint8_t window_attr() { return low(g_colors[g_win.color & 7]); }

void set_window_color() { con::textattr(window_attr()); }

// Window background with the foreground nibble of a colour word.
uint8_t with_window_background(int role) {
  return static_cast<uint8_t>((window_attr() & 0xF0) | (g_colors[role] & 0x0F));
}

void set_inner_area() {
  con::window(g_win.x + 1, g_win.y + 1, g_win.x + g_win.width - 2, g_win.y + g_win.height - 2);
}

void set_work_area() { con::window(1, 1, con::kCols, 24); }

void copy_title(char* dst, const char* src) {
  std::snprintf(dst, kTitleSize, "%s", src != nullptr ? src : "");
}

void draw_frame(int style) {
  if (!window_open()) return;
  const uint8_t* f = kFrame[style];
  const int x0 = g_win.x, y0 = g_win.y, x1 = g_win.x + g_win.width - 1,
            y1 = g_win.y + g_win.height - 1;
  for (int x = x0 + 1; x < x1; ++x) {
    con::put_cell(x, y0, f[1]);
    con::put_cell(x, y1, f[6]);
  }
  for (int y = y0 + 1; y < y1; ++y) {
    con::put_cell(x0, y, f[3]);
    con::put_cell(x1, y, f[4]);
  }
  con::put_cell(x0, y0, f[0]);
  con::put_cell(x1, y0, f[2]);
  con::put_cell(x0, y1, f[5]);
  con::put_cell(x1, y1, f[7]);  // written in place: the corner never scrolls the area
  if (g_win.title[0] != '\0') {
    // A title longer than width - 5 characters is cut at the top-right corner, so that it
    // never lands outside the cells saved under the window.
    const int room = g_win.width - 5;
    int x = x0 + 2;
    con::put_cell(x++, y0, ' ');
    for (const char* t = g_win.title; *t != '\0' && t - g_win.title < room; ++t)
      con::put_cell(x++, y0, static_cast<uint8_t>(*t));
    con::put_cell(x, y0, ' ');
  }
  set_inner_area();
}

void load_colors() {
  std::memcpy(g_colors, kDefaultColors, sizeof g_colors);
  FILE* f = std::fopen("color.set", "rb");
  if (f == nullptr) return;
  uint8_t bytes[2 * se::kColorWords];
  const size_t n = std::fread(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  // The file is the table as stored words, little-endian; a short file overrides only the
  // bytes it holds.
  for (size_t i = 0; i < n; ++i) {
    uint16_t& w = g_colors[i / 2];
    if (i % 2 == 0)
      w = static_cast<uint16_t>((w & 0xFF00) | bytes[i]);
    else
      w = static_cast<uint16_t>((w & 0x00FF) | (bytes[i] << 8));
  }
}

void write_literal(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) SE_Putch(static_cast<uint8_t>(*p));
}

// The window stack owns its records through raw links; SE_Init frees what a previous run
// of the library left open.
void free_stack() {
  for (window_record* top : {g_record, g_under_error_box}) {
    while (top != nullptr) {
      window_record* below = top->below_record;
      delete top;
      top = below;
    }
  }
  g_record = nullptr;
  g_under_error_box = nullptr;
  g_error_box = false;
}

}  // namespace

// ---- Start and end ---------------------------------------------------------------------

void SE_Init(int16_t /*directVideo: the terminal always gets the whole screen*/,
             const char* fillText, const char* helpFileName) {
  std::string error;
  if (!con::start(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  if (g_exit_hook < 0) g_exit_hook = add_exit_hook(SE_Restore, nullptr);
  con::set_break_handler(SE_Break);
  SE_CursorOff();
  free_stack();
  g_win = window_state{};
  g_help_depth = 0;
  g_help_stack[0] = 0;
  std::snprintf(g_help_file, sizeof g_help_file, "%s", helpFileName != nullptr ? helpFileName : "");
  load_colors();

  con::window(1, 1, con::kCols, con::kRows);
  con::textattr(low(g_colors[se::kDesktop]));
  con::clrscr();
  const char* fill = (fillText != nullptr && fillText[0] != '\0') ? fillText : " ";
  while (con::wherey() < con::kRows)
    for (const char* p = fill; *p != '\0' && con::wherey() < con::kRows; ++p)
      con::putch(static_cast<uint8_t>(*p));

  con::textattr(low(g_colors[0]));
  con::window(1, con::kRows, con::kCols, con::kRows);
  con::clrscr();
  set_work_area();
  g_absolute = false;
  con::flush();
}

void SE_Restore() {
  remove_exit_hook(g_exit_hook);
  g_exit_hook = -1;
  if (!con::started()) return;
  con::stop();
  free_stack();
  con::reset();
}

void SE_Break() { throw program_end{0}; }

// ---- Cursor ----------------------------------------------------------------------------

void SE_CursorOn() {
  con::set_cursor(con::cursor_form::block);
  g_cursor_visible = true;
}

void SE_CursorOff() {
  con::set_cursor(con::cursor_form::hidden);
  g_cursor_visible = false;
}

void SE_CursorStore() {
  g_saved_cursor.x = con::wherex();
  g_saved_cursor.y = con::wherey();
  g_saved_cursor.visible = g_cursor_visible;
}

void SE_CursorRestore() {
  con::gotoxy(g_saved_cursor.x, g_saved_cursor.y);
  if (g_saved_cursor.visible)
    SE_CursorOn();
  else
    SE_CursorOff();
}

// ---- Output ----------------------------------------------------------------------------

uint16_t SE_Putch(uint16_t code) {
  switch (code) {
    case 7:
      con::textattr(low(g_colors[se::kWarning]));
      break;
    case 8:
      con::textattr(low(g_colors[se::kError]));
      break;
    case 9:
      con::textattr(low(g_colors[se::kSelect]));
      break;
    case 10:
      set_window_color();
      break;
    case 11:
      con::textattr(with_window_background(se::kKey));
      break;
    case 12:
      con::textattr(with_window_background(se::kMessage));
      break;
    case 13:
      con::textattr(with_window_background(se::kHelpColor));
      break;
    default:
      con::putch(static_cast<uint8_t>(code));
      break;
  }
  return code;
}

int SE_Printf(int16_t x, int16_t y, const char* format, ...) {
  char buffer[120];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) buffer[0] = '\0';
  set_window_color();
  con::gotoxy(x, y);
  write_literal(buffer);
  set_window_color();
  con::flush();
  return static_cast<int>(std::strlen(buffer));
}

void SE_BottomLine(const char* text) {
  const int16_t color = g_win.color;
  g_win.color = 0;
  set_window_color();
  con::window(1, con::kRows, con::kCols, con::kRows);
  con::gotoxy(1, 1);
  write_literal(text != nullptr ? text : "");
  set_window_color();
  con::clreol();
  g_win.color = color;
  set_window_color();
  if (window_open())
    set_inner_area();
  else
    set_work_area();
  con::flush();
}

void SE_HBar(int16_t x, int16_t y, uint16_t length, float fraction) {
  con::textattr(with_window_background(se::kBar));
  con::gotoxy(x, y);
  for (unsigned i = 1; i <= length; ++i)
    con::putch(static_cast<float>(i) / static_cast<float>(length) <= fraction ? kFullBlock
                                                                              : kLightShade);
  set_window_color();
  con::flush();
}

// ---- Windows ---------------------------------------------------------------------------

void SE_WindowPositionAbsulute() { g_absolute = true; }

void SE_WindowOpen(int16_t x, int16_t y, int16_t width, int16_t height, int16_t shadow,
                   int16_t colourIndex, const char* title, int16_t helpContext) {
  set_window_color();
  if (window_open()) draw_frame(0);

  const size_t cells = static_cast<size_t>(width + 2) * static_cast<size_t>(height + 1);
  auto* record = new (std::nothrow) window_record;
  if (record != nullptr) record->saved.reset(new (std::nothrow) screen_cell[cells]);
  if (record == nullptr || !record->saved) {
    delete record;
    SE_ErrorExitOutOfMemory(kOutOfMemoryHelp);
  }
  record->below = g_win;
  record->below_record = g_record;

  if (g_absolute) {
    g_absolute = false;
    g_win.x = static_cast<int16_t>(x + 1);
    g_win.y = static_cast<int16_t>(y + 1);
  } else {
    g_win.x = static_cast<int16_t>(g_win.x + x);
    g_win.y = static_cast<int16_t>(g_win.y + y);
  }
  g_win.width = width;
  g_win.height = height;
  g_win.color = static_cast<int16_t>(colourIndex & 7);
  g_record = record;
  const int x0 = g_win.x, y0 = g_win.y;

  con::gettext(x0, y0, x0 + width + 1, y0 + height, record->saved.get());

  if (shadow != 0) {
    // The band that stays visible once the window is drawn over the copied rectangle: two
    // columns to its right and one row below it. Only attributes change.
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::unique_ptr<screen_cell[]> band(new (std::nothrow) screen_cell[n]);
    if (!band) SE_ErrorExitOutOfMemory(kOutOfMemoryHelp);
    con::gettext(x0 + 2, y0 + 1, x0 + width + 1, y0 + height, band.get());
    for (size_t i = 0; i < n; ++i) band[i].attr = low(g_colors[se::kShadow]);
    con::puttext(x0 + 2, y0 + 1, x0 + width + 1, y0 + height, band.get());
  }

  con::window(x0, y0, x0 + width - 1, y0 + height - 1);
  set_window_color();
  con::clrscr();
  set_inner_area();

  copy_title(g_win.title, title);
  draw_frame(1);
  SE_Help(helpContext);
  con::flush();
}

void SE_WindowClose() {
  if (g_record == nullptr) return;
  window_record* record = g_record;
  con::puttext(g_win.x, g_win.y, g_win.x + g_win.width + 1, g_win.y + g_win.height,
               record->saved.get());
  g_win = record->below;
  g_record = record->below_record;
  set_window_color();
  if (window_open()) {
    set_inner_area();
    draw_frame(1);
  } else {
    set_work_area();
  }
  delete record;
  SE_Help(-1);
  con::flush();
}

void SE_WindowHL(int16_t row) {
  if (!window_open()) return;
  con::gotoxy(1, row);
  if (con::wherey() != row) return;  // not an inner row: the console leaves the cursor
  const int y = con::cursor_y();
  for (int i = 0; i < g_win.width - 2; ++i) con::put_cell(g_win.x + 1 + i, y, kHLine);
  con::flush();
}

char* TrimSpaces(char* text) {
  size_t start = 0;
  size_t end = std::strlen(text);
  while (start < end && text[start] == ' ') ++start;
  while (end > start && text[end - 1] == ' ') --end;
  std::memmove(text, text + start, end - start);
  text[end - start] = '\0';
  return text;
}

// ---- Keys ------------------------------------------------------------------------------

uint16_t SE_Key() {
  AplicationHot();
  if (!con::kbhit()) return 0;
  uint16_t key = static_cast<uint16_t>(con::getch());
  if (key == 0) key = static_cast<uint16_t>(256 + con::getch());
  if (key == SE_KEY_F1) {
    Help();
    return 0;
  }
  if (key == SE_KEY_CTRL_F10) {
    meminfo();
    return 0;
  }
  return key;
}

uint16_t SE_WaitKey() {
  for (;;) {
    const uint16_t key = SE_Key();
    if (key != 0) return key;
    con::idle(10);
  }
}

// ---- Prompts and boxes -----------------------------------------------------------------

uint16_t SE_WaitKeyMsg(int16_t x, int16_t y, const char* message, int16_t helpContext) {
  SE_Printf(x, y, "%s ", message);
  SE_CursorOn();
  SE_Help(helpContext);
  const uint16_t key = SE_WaitKey();
  SE_Help(-1);
  SE_CursorOff();
  set_window_color();
  return key;
}

bool SE_WaitKeyMsgOK(int16_t x, int16_t y, const char* message, int16_t helpContext) {
  const uint16_t yes = SU_Language == 1 ? 'D' : 'Y';
  const uint16_t no = 'N';
  SE_Printf(x, y, "%s ", message);
  SE_CursorOn();
  SE_Help(helpContext);
  uint16_t key;
  do {
    key = SE_WaitKey();
    if (key >= 'a' && key <= 'z') key = static_cast<uint16_t>(key - 'a' + 'A');
  } while (key != yes && key != no);
  SE_Help(-1);
  SE_CursorOff();
  set_window_color();
  return key == yes;
}

void SE_Error(int16_t x, int16_t y, const char* message, int16_t helpContext) {
  SE_WindowOpen(x, y, static_cast<int16_t>(std::strlen(message) + 8), 5, 1, 7, "ERROR",
                helpContext);
  SE_WaitKeyMsg(3, 2, message, helpContext);
  SE_WindowClose();
}

void SE_ErrorExit(const char* message, int16_t helpContext) {
  g_win.x = 4;
  g_win.y = 5;
  // A message too long for the screen is cut rather than leaving the box undrawn.
  g_win.width = static_cast<int16_t>(std::min<size_t>(std::strlen(message) + 6, con::kCols - 3));
  g_win.height = 5;
  g_win.color = 7;
  g_win.title[0] = '\0';
  // The stack below stays allocated until the exit handler; nothing under the box is saved.
  if (g_record != nullptr) {
    window_record* bottom = g_record;
    while (bottom->below_record != nullptr) bottom = bottom->below_record;
    bottom->below_record = g_under_error_box;
    g_under_error_box = g_record;
  }
  g_record = nullptr;
  g_error_box = true;
  con::window(g_win.x, g_win.y, g_win.x + g_win.width - 1, g_win.y + g_win.height - 1);
  set_window_color();
  con::clrscr();
  set_inner_area();
  draw_frame(1);
  SE_Help(helpContext);
  SE_Printf(3, 2, "%.*s", g_win.width - 6, message);
  SE_WaitKey();
  std::exit(1);
}

void SE_ErrorExitOutOfMemory(int16_t helpContext) {
  const char* text = SU_Language == 1   ? "Premalo spomina!"
                     : SU_Language == 4 ? "Out of memory!"
                                        : "Out of mem??"
                                          "?!";
  SE_ErrorExit(text, helpContext);
}

// ---- Help and memory -------------------------------------------------------------------

void SE_Help(int16_t context) {
  if (context >= 0) {
    if (g_help_depth < kHelpDepth) g_help_stack[++g_help_depth] = context;
  } else if (g_help_depth > 0) {
    --g_help_depth;
  }
}

void Help() {
  if (g_help_file[0] == '\0') return;
  FILE* f = std::fopen(g_help_file, "r");
  if (f == nullptr) return;
  // This system ships no help file; a readable one is closed unread.
  std::fclose(f);
}

void meminfo() {
  SE_WindowPositionAbsulute();
  SE_WindowOpen(17, 2, 49, 21, 1, 2, "Memory Info", 0);
  SE_Printf(3, 1, "  Pointer         Size      Status    %.1fK\n",
            static_cast<double>(se::heap_free_bytes()) / 1024.0);
  SE_WindowHL(2);
  // The platform allocator cannot walk its blocks, so no block rows follow.
  SE_WaitKey();
  SE_WindowClose();
}

// ---- Inspection ------------------------------------------------------------------------

namespace se {

uint16_t color_word(int role) { return role >= 0 && role < kColorWords ? g_colors[role] : 0; }
int help_depth() { return g_help_depth; }
int16_t help_context() { return g_help_stack[g_help_depth]; }

int window_depth() {
  int n = 0;
  for (const window_record* r = g_record; r != nullptr; r = r->below_record) ++n;
  return n;
}

}  // namespace se
