#include "data/logbook_window.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "common/filout.h"
#include "data/batch.h"
#include "data/flight_download.h"
#include "data/flight_window.h"
#include "data/logbook.h"
#include "data/naming.h"
#include "os/file_names.h"
#include "screen/console.h"
#include "screen/se.h"
#include "serial/cb.h"

namespace {

constexpr int16_t kTableColumn = 2;
constexpr int16_t kTableFirstRow = 3;
constexpr int16_t kTableRows = 19;

// The key line at the bottom of the screen.
constexpr const char* kKeyLine =
    "   \vEsc\n Exit  \vF2\n Download  \vIns\n/\vSpace\n Select flight  \v+\n All  \v-\n None  "
    "\vF3\n Flight";

// What the downloads of one run (or of the whole window) came to.
struct window_tally {
  int downloaded = 0;
  int failed = 0;
  int kept = 0;          // the pilot kept the file that was there
  int still_marked = 0;  // not started: Esc ended the run before them
  void add(const window_tally& t) {
    downloaded += t.downloaded;
    failed += t.failed;
    kept += t.kept;
    still_marked += t.still_marked;
  }
  void count(download_outcome result) {
    switch (result) {
      case download_outcome::downloaded:
        ++downloaded;
        break;
      case download_outcome::kept_existing:
        ++kept;
        break;
      case download_outcome::failed:
        ++failed;
        break;
    }
  }
  bool empty() const { return downloaded + failed + kept + still_marked == 0; }
};

// The window while it is open (menu_logger owns it): the callbacks of the selection table take
// no context, so they reach it through `open_window`.
struct logbook_window {
  const data_settings* settings;
  logbook* book;
  taken_names* names;       // the run's names, which every download checks and adds to
  window_tally session;     // the downloads tried in this window, for the line at the end
  bool note_shown = false;  // a note stands in place of the key line until the next key
};
logbook_window* open_window = nullptr;

// A note in place of the key line (the result of a run of downloads), until the next key.
void show_note(const std::string& text) {
  SE_BottomLine(("   \f" + text + "\n").c_str());
  open_window->note_shown = true;
}

// "2 downloaded, 1 failed": the groups that are not 0, in this order.
std::string tally_text(const window_tally& t) {
  std::string text;
  auto group = [&](int n, const char* what) {
    if (n == 0) return;
    if (!text.empty()) text += ", ";
    text += std::to_string(n) + " " + what;
  };
  group(t.downloaded, "downloaded");
  group(t.failed, "failed");
  group(t.kept, "not replaced");
  group(t.still_marked, "still marked");
  return text;
}

// The exit status of the window's downloads: a file the pilot kept counts as no download
// started, a failed one as started.
int window_status(const window_tally& t) {
  if (t.failed == 0) return kExitDone;
  return t.downloaded == 0 ? kExitFatal : kExitMinor;
}

// The binary flight file of the flight at that index in the download folder: its path and
// name, and whether it is there. A file of another flight at its short name does not count
// (flight_name gives the flight the name it is or would be downloaded to); a file there that
// is no flight file does, as it is what a download would not replace without asking.
bool on_disk(int32_t index, char* path, char* name) {
  const name_state state = flight_name(*open_window->settings, open_window->book->faidata[index],
                                       int(index), path, name, open_window->names);
  return state == name_state::this_flight ||
         (state == name_state::other_file && is_regular_file(path));
}

// The flight line of logbook entry at the cursor in the current attribute (70 characters; a
// "*" follows the bracketed mark when the flight's binary file is in the download folder), or
// 64 blanks for a negative entry.
void print_dirfai(int32_t entry) {
  char line[128];
  if (entry < 0 || entry >= kMaxFlights) {
    std::snprintf(line, sizeof line, "%64s", "");
  } else {
    const uint8_t* r = open_window->book->faidata[entry];
    const char* date = reinterpret_cast<const char*>(r + dirrec::kDate);
    const char* takeoff = reinterpret_cast<const char*>(r + dirrec::kTakeoff);
    const char* landing = reinterpret_cast<const char*>(r + dirrec::kLanding);
    int32_t duration;
    std::memcpy(&duration, r + dirrec::kDuration, sizeof duration);
    // The number takes five columns: at least two digits, blanks after it (up to 1024).
    char number[8];
    std::snprintf(number, sizeof number, "%2ld", long(entry + 1));
    int n;
    if (duration > 0)
      n = std::snprintf(line, sizeof line, "%-5s%s   %s   %s   %s", number, date, takeoff, landing,
                        tto(duration));
    else
      n = std::snprintf(line, sizeof line, "%-5s%s   %s   %s   --:--:--", number, date, takeoff,
                        landing);
    if (n < 0 || n >= int(sizeof line)) n = 0;
    char path[kPathSize];
    char name[kNameSize];
    std::snprintf(line + n, sizeof line - size_t(n), "   %-16.16s [%c]%c",
                  reinterpret_cast<const char*>(r + dirrec::kPilot), r[dirrec::kMark] ? '+' : ' ',
                  on_disk(entry, path, name) ? '*' : ' ');
  }
  // The line holds the recorder's texts: every byte is a cell with its code page glyph,
  // so that a control character in a pilot name neither sets a colour nor moves the row.
  for (const char* p = line; *p; ++p) con::putch(static_cast<uint8_t>(*p));
}

int32_t first_flight() { return open_window->book->flt > 0 ? 0 : -1; }

int32_t flight_count() { return open_window->book->flt; }

void paint_row(int16_t column, int16_t row, int32_t entry, int32_t, int16_t) {
  SE_Printf(column, row, "  ");
  print_dirfai(entry);
}

void paint_counter(int32_t row_number, int32_t count, int16_t) {
  // Four-digit counts begin a column earlier, so that the frame stays whole.
  SE_Printf(count >= 1000 ? 66 : 67, 1, "\f%3li/%li", long(row_number), long(count));
}

// F2: downloads the marked flights in list order (or the current one when none is marked),
// redrawing the rows of the current page so that their marks show. A waiting Esc ends the
// run; the remaining flights keep their marks. The result stays on the bottom line until
// the next key.
void download_marked(int16_t column, int16_t row, int32_t entry) {
  logbook& book = *open_window->book;
  const int32_t top = entry - (row - kTableFirstRow);
  window_tally run;
  bool any = false;
  bool stopped = false;
  for (int i = 0; i < book.flt; ++i) {
    if (book.faidata[i][dirrec::kMark] == 0) continue;
    any = true;
    if (stopped) {
      ++run.still_marked;
      continue;
    }
    run.count(download_flight(*open_window->settings, book, i, *open_window->names));
    if (i >= top && i < top + kTableRows)
      paint_row(column, int16_t(kTableFirstRow + i - top), i, 0, 0);
    if (SE_Key() == SE_KEY_ESC) stopped = true;
  }
  if (!any)
    run.count(download_flight(*open_window->settings, book, int(entry), *open_window->names));
  open_window->session.add(run);
  show_note(tally_text(run));
}

void set_all_marks(uint8_t mark) {
  logbook& book = *open_window->book;
  for (int i = 0; i < book.flt; ++i) book.faidata[i][dirrec::kMark] = mark;
}

// F3: the flight window of a flight that is on disk.
void look_at(int32_t entry) {
  char path[kPathSize];
  char name[kNameSize];
  if (!on_disk(entry, path, name)) {
    show_note("Flight " + std::to_string(entry + 1) +
              " is not in the download folder: F2 downloads it");
    return;
  }
  show_flight(path, name, int(entry + 1));
}

uint16_t handle_key(int16_t column, int16_t row, int32_t entry, int32_t, int16_t) {
  SE_Printf(column, row, "->");
  SE_Putch(9);
  print_dirfai(entry);
  SE_Putch(10);
  const uint16_t key = SE_WaitKey();
  if (open_window->note_shown) {
    SE_BottomLine(kKeyLine);
    open_window->note_shown = false;
  }
  switch (key) {
    case SE_KEY_F2:
      download_marked(column, row, entry);
      return 0;
    case SE_KEY_F3:
      look_at(entry);
      return 0;
    case SE_KEY_INS:
    case ' ': {
      uint8_t& mark = open_window->book->faidata[entry][dirrec::kMark];
      mark = mark ? 0 : 1;
      return SE_KEY_DOWN;
    }
    case '+':
      set_all_marks(1);
      return 0;
    case '-':
      set_all_marks(0);
      return 0;
    default:
      return key;
  }
}

}  // namespace

int menu_logger(const data_settings& settings, logbook& book, taken_names& names) {
  // Without a terminal the window cannot open: the waiting line is ended and the reason
  // follows on a line of its own.
  std::string error;
  if (!con::start(&error)) {
    std::fprintf(filout, "\r\n%s\r\n", error.c_str());
    std::fflush(filout);
    return kExitFatal;
  }
  SU_Language = 4;
  SE_Init(1, " ", "");
  // Ctrl+C in the logbook window ends the program as SIGINT ends it everywhere: with status
  // 128 + SIGINT (program_end, which DATA-KVT's main returns), the terminal, the serial port
  // and a temporary file given back on the way out.
  con::set_break_handler(nullptr);
  logbook_window window{&settings, &book, &names, {}, false};
  struct opened {
    explicit opened(logbook_window* w) { open_window = w; }
    ~opened() { open_window = nullptr; }
  } window_open(&window);
  SE_WindowPositionAbsulute();
  SE_WindowOpen(2, 1, 76, 23, 1, 3, "Flight logbook", 103);
  SE_Printf(4, 1, "NR.    DATE      START       STOP     DURATION      PILOT  ");
  SE_WindowHL(2);
  SE_BottomLine(kKeyLine);
  int32_t position = 0;
  while (SE_EditTable(kTableColumn, kTableFirstRow, kTableRows, 0, &position, first_flight,
                      flight_count, paint_row, handle_key, paint_counter) != SE_KEY_ESC)
    position = -1;
  SE_WindowClose();
  // The shell gets its screen back with the last status line ended, and what was downloaded.
  SE_Restore();
  std::fprintf(filout, "\r\n");
  if (!window.session.empty())
    std::fprintf(filout, "Logbook window: %s\r\n", tally_text(window.session).c_str());
  std::fflush(filout);
  return window_status(window.session);
}
