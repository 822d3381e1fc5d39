// The scrolling selection table. It keeps only positions; the callbacks draw and read.
#include "screen/se.h"

namespace {

// One table at a time; the state outlives a call so that the caller can act on a key and
// come back to the same page and cursor.
struct table_state {
  int16_t column = 0;
  int16_t first_row = 0;
  int16_t last = 0;  // page rows - 1
  int16_t flag = 0;
  // Offset of the entry in the first page row, counted from base; the selected entry is base + top
  // + cursor.
  int32_t top = 0;
  int16_t cursor = 0;
  int32_t count = 0;
  int32_t base = 0;
} g_table;

constexpr uint16_t kWindowColor = 10;  // colour code: back to the window colour

}  // namespace

uint16_t SE_EditTable(int16_t column, int16_t firstRow, int16_t rows, int16_t /*mode*/,
                      int32_t* position, SE_FirstEntryFn firstEntry, SE_CountFn count,
                      SE_RowPainterFn rowPainter, SE_KeyHandlerFn keyHandler,
                      SE_CounterPainterFn counterPainter) {
  table_state& t = g_table;
  t.column = column;
  t.first_row = firstRow;
  t.last = static_cast<int16_t>(rows - 1);
  if (*position == 0) {
    t.top = 0;
    t.cursor = 0;
    t.flag = 0;
  }
  t.base = firstEntry();
  t.count = count();

  uint16_t key = 0;
  for (;;) {
    if (t.top + t.cursor + 1 > t.count) {
      if (t.cursor != 0)
        --t.cursor;
      else
        --t.top;
    }
    SE_Putch(kWindowColor);
    counterPainter(t.top + t.cursor + 1, t.count, t.flag);
    for (int16_t i = 0; i <= t.last; ++i) {
      const int32_t entry = t.top + i < t.count ? t.base + t.top + i : -1;
      rowPainter(t.column, static_cast<int16_t>(t.first_row + i), entry, t.top + i + 1, t.flag);
    }
    key = keyHandler(t.column, static_cast<int16_t>(t.first_row + t.cursor),
                     t.base + t.top + t.cursor, t.top + t.cursor + 1, t.flag);

    bool finish = false;
    switch (key) {
      case SE_KEY_F9:
        break;
      case SE_KEY_UP:
        if (t.cursor > 0)
          --t.cursor;
        else if (t.top > 0)
          --t.top;
        break;
      case SE_KEY_DOWN:
        if (t.top + t.cursor < t.count - 1) {
          if (t.cursor < t.last)
            ++t.cursor;
          else
            ++t.top;
        }
        break;
      case SE_KEY_PGUP:
      case SE_KEY_CTRL_PGUP: {
        const int32_t step = key == SE_KEY_PGUP ? t.last : 5 * t.last;
        t.top -= step;
        if (t.top < 0) {
          t.cursor = static_cast<int16_t>(t.cursor + t.top);
          t.top = 0;
          if (t.cursor < 0) t.cursor = 0;
        }
        break;
      }
      case SE_KEY_PGDN:
      case SE_KEY_CTRL_PGDN: {
        if (t.count < rows) {
          t.cursor = static_cast<int16_t>(t.count - 1);
          break;
        }
        const int32_t step = key == SE_KEY_PGDN ? t.last : 5 * t.last;
        t.top += step;
        if (t.top + t.last >= t.count) {
          t.cursor = static_cast<int16_t>(t.cursor + t.top + t.last + 1 - t.count);
          t.top = t.count - t.last - 1;
          if (t.cursor > t.last) t.cursor = t.last;
        }
        break;
      }
      case SE_KEY_CTRL_HOME:
        t.top = 0;
        t.cursor = 0;
        break;
      case SE_KEY_CTRL_END:
        if (t.count < rows) {
          t.cursor = static_cast<int16_t>(t.count - 1);
        } else {
          t.top = t.count - rows;
          t.cursor = t.last;
        }
        break;
      default:  // Enter and every key the table does not handle
        finish = true;
        break;
    }
    if (finish) break;
  }
  *position = t.base + t.top + t.cursor;
  return key;
}
