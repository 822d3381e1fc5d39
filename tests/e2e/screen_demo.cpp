// kvt-screen-demo: a logbook-like window of the screen library for trying it by hand and for
// the end-to-end tests in tmux. Up/Down/PgUp/PgDn move, Ins marks, F2 shows a progress
// window, F3 an error box, F4 the fatal error exit, F5 30 seconds without drawing or reading
// keys, Esc leaves.
#include <chrono>
#include <cstdio>
#include <thread>

#include "os/exit_hooks.h"
#include "screen/se.h"

namespace {

constexpr int32_t kEntries = 30;
bool g_marked[kEntries] = {};

int32_t first_entry() { return 0; }
int32_t entry_count() { return kEntries; }

// The flight line of an entry, 64 blanks for an empty row.
const char* line_of(int32_t entry) {
  static char line[160];
  if (entry < 0) {
    std::snprintf(line, sizeof line, "%64s", "");
    return line;
  }
  std::snprintf(line, sizeof line,
                "%2ld   %02ld.12.26   10:%02ld:00   14:%02ld:30    4:%02ld:30   %-16.16s [%c] ",
                static_cast<long>(entry + 1), static_cast<long>(entry % 28 + 1),
                static_cast<long>(entry), static_cast<long>(entry), static_cast<long>(entry),
                entry % 2 ? "Pilot Two" : "Pilot One", g_marked[entry] ? '+' : ' ');
  return line;
}

void row_painter(int16_t column, int16_t row, int32_t entry, int32_t, int16_t) {
  SE_Printf(column, row, "  %s", line_of(entry));
}

void progress() {
  SE_WindowOpen(10, 6, 40, 7, 1, 1, "Download", 0);
  SE_Printf(3, 2, "Flight 1 of 1");
  SE_HBar(3, 3, 34, 0.5f);
  SE_WaitKeyMsg(3, 4, "\fPress a key\n", 0);
  SE_WindowClose();
}

uint16_t key_handler(int16_t column, int16_t row, int32_t entry, int32_t, int16_t) {
  SE_Printf(column, row, "->\t%s\n", line_of(entry));
  const uint16_t key = SE_WaitKey();
  if (key == SE_KEY_F2) {
    progress();
    return 0;
  }
  if (key == SE_KEY_F2 + 1) {
    SE_Error(12, 8, "No recorder answers", 0);
    return 0;
  }
  if (key == SE_KEY_F2 + 2) SE_ErrorExit("Fatal demo error", 0);
  if (key == SE_KEY_F2 + 3) {
    // A long task that neither draws nor reads keys, as a stalled download would be.
    SE_BottomLine("Busy");
    std::this_thread::sleep_for(std::chrono::seconds(30));
  }
  if (key == SE_KEY_INS) {
    g_marked[entry] = !g_marked[entry];
    return SE_KEY_DOWN;
  }
  return key;
}

void counter_painter(int32_t row, int32_t count, int16_t) {
  SE_Printf(67, 1, "\f%3li/%li", static_cast<long>(row), static_cast<long>(count));
}

}  // namespace

// The window, until Esc or a program_end from the keyboard break or a signal.
int run_demo() {
  SU_Language = 4;
  SE_Init(1, " ", "");
  SE_WindowPositionAbsulute();
  SE_WindowOpen(2, 1, 76, 23, 1, 3, "Flight logbook", 103);
  SE_Printf(4, 1, "Nr   Date         Take-off   Landing    Duration   Pilot");
  SE_WindowHL(2);
  SE_BottomLine("\vEsc\n Exit  \vIns\n Mark  \vF2\n Download  \vF3\n Error box");
  int32_t position = 0;
  for (;;) {
    const uint16_t key = SE_EditTable(2, 3, 19, 0, &position, first_entry, entry_count, row_painter,
                                      key_handler, counter_painter);
    if (key == SE_KEY_ESC) break;
    position = -1;
  }
  SE_WindowClose();
  return 0;
}

int main() {
  try {
    return run_demo();
  } catch (const program_end& end) {
    return end.status;
  }
}
