#include "data/logbook_window.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "common/convert.h"
#include "common/part_file.h"
#include "data/flight_download.h"
#include "data/logbook.h"
#include "data/naming.h"
#include "screen/console.h"
#include "screen/se.h"
#include "serial/cb.h"
namespace {

constexpr int16_t kTableColumn = 2;
constexpr int16_t kTableFirstRow = 3;
constexpr int16_t kTableRows = 19;

int32_t first_flight() { return flt > 0 ? 0 : -1; }

int32_t flight_count() { return flt; }

void paint_row(int16_t column, int16_t row, int32_t entry, int32_t, int16_t) {
  SE_Printf(column, row, "  ");
  print_dirfai(entry);
}

void paint_counter(int32_t row_number, int32_t count, int16_t) {
  SE_Printf(67, 1, "\f%3li/%li", long(row_number), long(count));
}

// F2: downloads the marked flights in list order (or the current one when none is marked),
// redrawing the rows of the current page so that their marks show. A waiting Esc ends the
// run; the remaining flights keep their marks.
void download_marked(int16_t column, int16_t row, int32_t entry) {
  const int32_t top = entry - (row - kTableFirstRow);
  bool any = false;
  for (int i = 0; i < flt; ++i) {
    if (faidata[i][dirrec::kMark] == 0) continue;
    any = true;
    download_flight(uint8_t(i));
    if (i >= top && i < top + kTableRows)
      paint_row(column, int16_t(kTableFirstRow + i - top), i, 0, 0);
    if (SE_Key() == SE_KEY_ESC) break;
  }
  if (!any) download_flight(uint8_t(entry));
}

uint16_t handle_key(int16_t column, int16_t row, int32_t entry, int32_t, int16_t) {
  SE_Printf(column, row, "->");
  SE_Putch(9);
  print_dirfai(entry);
  SE_Putch(10);
  const uint16_t key = SE_WaitKey();
  switch (key) {
    case SE_KEY_F2:
      download_marked(column, row, entry);
      return 0;
    case SE_KEY_INS:
      faidata[entry][dirrec::kMark] = faidata[entry][dirrec::kMark] ? 0 : 1;
      return SE_KEY_DOWN;
    default:
      return key;
  }
}

}  // namespace

void print_dirfai(int32_t entry) {
  char line[128];
  if (entry < 0 || entry >= kMaxFlights) {
    std::snprintf(line, sizeof line, "%64s", "");
  } else {
    const uint8_t* r = faidata[entry];
    const char* date = reinterpret_cast<const char*>(r + dirrec::kDate);
    const char* takeoff = reinterpret_cast<const char*>(r + dirrec::kTakeoff);
    const char* landing = reinterpret_cast<const char*>(r + dirrec::kLanding);
    int32_t duration;
    std::memcpy(&duration, r + dirrec::kDuration, sizeof duration);
    int n;
    if (duration > 0)
      n = std::snprintf(line, sizeof line, "%2ld   %s   %s   %s   %s", long(entry + 1), date,
                        takeoff, landing, tto(duration));
    else
      n = std::snprintf(line, sizeof line, "%2ld   %s   %s   %s   --:--:--", long(entry + 1), date,
                        takeoff, landing);
    if (n < 0 || n >= int(sizeof line)) n = 0;
    std::snprintf(line + n, sizeof line - size_t(n), "   %-16.16s [%c] ",
                  reinterpret_cast<const char*>(r + dirrec::kPilot), r[dirrec::kMark] ? '+' : ' ');
  }
  // The line holds the recorder's texts: every byte is a cell with its code page glyph,
  // so that a control character in a pilot name neither sets a colour nor moves the row.
  for (const char* p = line; *p; ++p) con::putch(static_cast<uint8_t>(*p));
}

namespace {

// Ctrl+C in the logbook window ends the program as SIGINT ends it everywhere: through the
// exit handlers (terminal, serial port, temporary file) with status 128 + SIGINT.
[[noreturn]] void break_with_status() { std::exit(128 + SIGINT); }

}  // namespace

void menu_logger() {
  SU_Language = 4;
  SE_Init(1, " ", "");
  con::set_break_handler(break_with_status);
  SE_WindowPositionAbsulute();
  SE_WindowOpen(2, 1, 76, 23, 1, 3, "Flight logbook", 103);
  SE_Printf(4, 1, "NR.    DATE      START       STOP     DURATION      PILOT  ");
  SE_WindowHL(2);
  SE_BottomLine("   \vEsc\n Exit  \vF2\n Download  \vIns\n Select flight");
  int32_t position = 0;
  while (SE_EditTable(kTableColumn, kTableFirstRow, kTableRows, 0, &position, first_flight,
                      flight_count, paint_row, handle_key, paint_counter) != SE_KEY_ESC)
    position = -1;
  SE_WindowClose();
}
