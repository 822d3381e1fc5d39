/*
 * Drives SE_EditTable with scripted keys and checks which entries it paints and where the cursor
 * ends up. The callbacks share global state: counter_painter appends a Refresh, and row_painter
 * and key_handler write into the newest one, so the table has to call the counter first in a
 * refresh. run() sets the entry count and rewinds the script, but it does not clear g_refreshes; a
 * test that counts refreshes over several runs clears the list itself.
 */
#include <string>
#include <vector>

#include "unit/screen_fixture.h"

namespace {

// What the table hands to its callbacks, recorded per refresh.
struct Painted {
  int16_t row;
  int32_t entry;
  int32_t row_number;
};
struct Refresh {
  int32_t counter_row = 0, counter_count = 0;
  std::vector<Painted> rows;
  int16_t key_row = 0;
  int32_t key_entry = 0, key_row_number = 0;
};

int32_t g_base = 0;
int32_t g_count = 0;
std::vector<uint16_t> g_script;  // keys the handler returns, in order
size_t g_next = 0;
std::vector<Refresh> g_refreshes;

int32_t first_entry() { return g_base; }
int32_t count() { return g_count; }
void row_painter(int16_t column, int16_t row, int32_t entry, int32_t row_number, int16_t flag) {
  EXPECT_EQ(column, 2);
  EXPECT_EQ(flag, 0);
  g_refreshes.back().rows.push_back({row, entry, row_number});
}
void counter_painter(int32_t row_number, int32_t n, int16_t) {
  g_refreshes.emplace_back();
  g_refreshes.back().counter_row = row_number;
  g_refreshes.back().counter_count = n;
}
uint16_t key_handler(int16_t, int16_t row, int32_t entry, int32_t row_number, int16_t) {
  Refresh& r = g_refreshes.back();
  r.key_row = row;
  r.key_entry = entry;
  r.key_row_number = row_number;
  // A finished script yields Esc, which ends the table, so run() returns even when the script
  // holds only movement keys.
  return g_next < g_script.size() ? g_script[g_next++] : uint16_t{SE_KEY_ESC};
}

constexpr int16_t kFirstRow = 3;
constexpr int16_t kRows = 19;

class TableTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    start();
    g_base = 0;
    g_refreshes.clear();
  }
  // Runs the table once with the keys (then Esc); returns the key that ended it.
  uint16_t run(int32_t entries, std::vector<uint16_t> script, int32_t* position) {
    g_count = entries;
    g_script = std::move(script);
    g_next = 0;
    return SE_EditTable(2, kFirstRow, kRows, 0, position, first_entry, count, row_painter,
                        key_handler, counter_painter);
  }
  // Page top and cursor row as the last refresh showed them.
  static int32_t top() { return g_refreshes.back().rows.front().row_number - 1; }
  static int cursor() { return g_refreshes.back().key_row - kFirstRow; }
};

TEST_F(TableTest, ScrollingKeys) {
  using K = std::vector<uint16_t>;
  struct Case {
    int32_t entries;
    K keys;
    int32_t top, cursor;
  };
  const uint16_t up = SE_KEY_UP, down = SE_KEY_DOWN, pgup = SE_KEY_PGUP, pgdn = SE_KEY_PGDN,
                 cpgup = SE_KEY_CTRL_PGUP, cpgdn = SE_KEY_CTRL_PGDN, home = SE_KEY_CTRL_HOME,
                 end = SE_KEY_CTRL_END;
  // A page is 18 entries, one less than the 19 rows, and page top and cursor stop at the end. With
  // 30 entries the last top is 11, so one page down reaches entry 18 as top 11, cursor 7.
  // Ctrl+PgDn goes five pages, 90 entries. K{...} lists keys, while K(20, down) repeats one key
  // twenty times and gives top 2, cursor 18.
  const Case cases[] = {
      {30, K{}, 0, 0},
      {30, K{pgdn}, 11, 7},
      {30, K{pgdn, pgdn}, 11, 18},
      {30, K{pgdn, pgdn, pgup}, 0, 11},
      {30, K{end}, 11, 18},
      {30, K{end, home}, 0, 0},
      {30, K{up}, 0, 0},
      {30, K{end, down}, 11, 18},
      {30, K{end, up}, 11, 17},
      {30, K(18, down), 0, 18},
      {30, K(20, down), 2, 18},
      {30, K{pgdn, up, up, up, up, up, up, up, up}, 10, 0},
      {30, K{cpgdn}, 11, 18},
      {30, K{end, cpgup}, 0, 0},
      {30, K{end, pgup}, 0, 11},
      {30, K{SE_KEY_F9, SE_KEY_F9}, 0, 0},
      {200, K{cpgdn}, 90, 0},
      {200, K{cpgdn, cpgdn, pgup}, 162, 0},
      {200, K{end}, 181, 18},
      {5, K{pgdn}, 0, 4},
      {5, K{end}, 0, 4},
      {5, K{end, pgup}, 0, 0},
      {5, K(9, down), 0, 4},
      {1, K{down}, 0, 0},
      {1, K{pgdn}, 0, 0},
      {1, K{end}, 0, 0},
      {19, K{pgdn}, 0, 18},
      {19, K{end}, 0, 18},
  };
  for (const Case& c : cases) {
    g_refreshes.clear();
    int32_t position = 0;
    EXPECT_EQ(run(c.entries, c.keys, &position), SE_KEY_ESC);
    const std::string label =
        std::to_string(c.entries) + " entries, " + std::to_string(c.keys.size()) + " keys";
    // The extra refresh is the one in which the closing Esc was read.
    EXPECT_EQ(g_refreshes.size(), c.keys.size() + 1) << label;  // one refresh per key
    EXPECT_EQ(top(), c.top) << label;
    EXPECT_EQ(cursor(), c.cursor) << label;
    EXPECT_EQ(position, c.top + c.cursor) << label;
    EXPECT_EQ(g_refreshes.back().key_entry, position) << label;
    EXPECT_EQ(g_refreshes.back().counter_row, position + 1) << label;
    EXPECT_EQ(g_refreshes.back().counter_count, c.entries) << label;
  }
}

TEST_F(TableTest, RowsPastTheLastEntryGetEntryMinusOne) {
  int32_t position = 0;
  run(5, {SE_KEY_PGDN}, &position);
  const Refresh& r = g_refreshes.back();
  ASSERT_EQ(r.rows.size(), 19u);
  // Rows without an entry are painted too, and their row number goes on counting up to 19.
  for (int i = 0; i < 19; ++i) {
    EXPECT_EQ(r.rows[static_cast<size_t>(i)].row, kFirstRow + i);
    EXPECT_EQ(r.rows[static_cast<size_t>(i)].entry, i < 5 ? i : -1) << i;
    EXPECT_EQ(r.rows[static_cast<size_t>(i)].row_number, i + 1) << i;
  }
  EXPECT_EQ(r.key_row_number, 5);
  EXPECT_EQ(position, 4);

  g_refreshes.clear();
  position = 0;
  run(1, {SE_KEY_DOWN}, &position);
  EXPECT_EQ(g_refreshes.back().counter_row, 1);
  EXPECT_EQ(g_refreshes.back().counter_count, 1);
}

TEST_F(TableTest, UnhandledKeysEndTheTableAndACallWithAPositionContinues) {
  for (uint16_t key : {uint16_t{SE_KEY_ENTER}, uint16_t{SE_KEY_ESC}, uint16_t{SE_KEY_INS},
                       uint16_t{SE_KEY_F2}, uint16_t{'a'}, uint16_t{0}, uint16_t{SE_KEY_HOME}}) {
    g_refreshes.clear();
    int32_t position = 0;
    // The table returns at once with a key it does not handle: the SE_KEY_DOWN behind it stays
    // unread, hence two refreshes.
    EXPECT_EQ(run(30, {SE_KEY_PGDN, key, SE_KEY_DOWN}, &position), key);
    EXPECT_EQ(position, 18);
    EXPECT_EQ(g_refreshes.size(), 2u);
  }
  // Continue: the page and the cursor stay where the user left them.
  g_refreshes.clear();
  // -1 is no entry number: the table goes on from the page top 11 and cursor 7 kept from the call
  // before, and the down key then gives 11 + 8 = 19.
  int32_t position = -1;
  run(30, {SE_KEY_DOWN}, &position);
  EXPECT_EQ(top(), 11);
  EXPECT_EQ(cursor(), 8);
  EXPECT_EQ(position, 19);
  // Position 0 starts at the first entry again.
  position = 0;
  run(30, {}, &position);
  EXPECT_EQ(top(), 0);
  EXPECT_EQ(cursor(), 0);
}

TEST_F(TableTest, EntryNumbersCountFromTheBase) {
  g_base = 100;
  int32_t position = 0;
  // Entry numbers include the base, 100 + 18 = 118, while row numbers do not and stay at 19. The
  // page top is 11, so the first row shows entry 111.
  run(30, {SE_KEY_PGDN}, &position);
  EXPECT_EQ(position, 118);
  EXPECT_EQ(g_refreshes.back().key_entry, 118);
  EXPECT_EQ(g_refreshes.back().key_row_number, 19);
  EXPECT_EQ(g_refreshes.back().rows.front().entry, 111);
}

TEST_F(TableTest, FewerEntriesAtTheNextCallMoveTheCursorUp) {
  int32_t position = 0;
  run(30, {SE_KEY_CTRL_END}, &position);
  ASSERT_EQ(position, 29);
  // The logbook lost its last entry between calls: the cursor moves onto the new last one.
  g_refreshes.clear();
  // A last page for 29 entries would start at 10, but the kept top 11 does not move. The cursor
  // goes from 18 to 17 instead.
  run(29, {}, &position);
  EXPECT_EQ(position, 28);
  EXPECT_EQ(top(), 11);  // the page stays; its last row is now empty
  EXPECT_EQ(cursor(), 17);
  EXPECT_EQ(g_refreshes.back().rows.back().entry, -1);
}

TEST_F(TableTest, DrawsInTheWindowColour) {
  SE_WindowOpen(2, 1, 76, 23, 0, 3, "Flight logbook", 103);
  int32_t position = 0;
  g_count = 3;
  g_script = {};
  g_next = 0;
  // The row painter sees the window colour even when the key handler left another one.
  SE_Putch(9);
  // Called directly because run() passes row_painter. This painter records no rows, so top(),
  // which reads the first recorded row, must not be used after it.
  SE_EditTable(
      2, kFirstRow, kRows, 0, &position, first_entry, count,
      [](int16_t, int16_t row, int32_t entry, int32_t, int16_t) {
        if (row == kFirstRow) SE_Putch('R');
        (void)entry;
      },
      key_handler, counter_painter);
  EXPECT_EQ(con::at(4, 3).ch, 'R');  // written at the cursor, the inner top-left
  EXPECT_EQ(con::at(4, 3).attr, 0x07);
}

}  // namespace
