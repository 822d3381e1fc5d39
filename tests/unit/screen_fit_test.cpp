/*
 * Checks how a terminal size is handled: first_shown_row turns columns and rows into the first
 * screen row to show, or 0 when the terminal is too small, and too_small_lines wraps the message
 * for that case to the given columns and rows.
 */
#include "screen/screen_fit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ScreenFit, TwentyFourRowsLeaveOutTheTopRowAndLessShowsTheMessage) {
  struct Case {
    int cols, rows, first;
  };
  // With 24 rows the view starts at row 2 and so still reaches row 25. Fewer than 80 columns or 24
  // rows give 0.
  const Case cases[] = {{80, 25, 1}, {132, 50, 1}, {80, 24, 2}, {100, 24, 2},
                        {79, 25, 0}, {80, 23, 0},  {0, 0, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(se::first_shown_row(c.cols, c.rows), c.first) << c.cols << " x " << c.rows;
}

// The message is broken between words and never inside a size, on any width.
TEST(ScreenFit, TheMessageIsBrokenBetweenWords) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(se::too_small_lines("terminal", 200, 20),
            Lines{"This window needs a terminal of at least 80 x 24 characters; this one has "
                  "200 x 20. Please enlarge it."});
  EXPECT_EQ(se::too_small_lines("terminal", 60, 20),
            (Lines{"This window needs a terminal of at least 80 x 24 characters;",
                   "this one has 60 x 20. Please enlarge it."}));
  EXPECT_EQ(se::too_small_lines("console", 30, 10),
            (Lines{"This window needs a console of", "at least 80 x 24 characters;",
                   "this one has 30 x 10. Please", "enlarge it."}));
  // Too few rows: the first lines; too few columns: each word cut to the width.
  EXPECT_EQ(se::too_small_lines("terminal", 30, 2),
            (Lines{"This window needs a terminal", "of at least 80 x 24"}));
  EXPECT_EQ(se::too_small_lines("terminal", 4, 3), (Lines{"This", "wind", "need"}));
  EXPECT_EQ(se::too_small_lines("terminal", 0, 5), Lines{});
  // Width 7 is the narrowest that holds "80 x 24" uncut, and 30 rows leave room for the whole
  // message.
  for (int cols = 7; cols <= 80; ++cols) {
    for (const std::string& line : se::too_small_lines("terminal", cols, 30)) {
      EXPECT_LE(line.size(), size_t(cols));
      EXPECT_NE(line.back(), ' ');
    }
    std::string joined;
    for (const std::string& line : se::too_small_lines("terminal", cols, 30))
      joined += (joined.empty() ? "" : " ") + line;
    // The leading blank keeps "7 x 30." from matching inside "17 x 30."; joining with blanks
    // supplies it at a line start.
    const std::string have = " " + std::to_string(cols) + " x 30.";
    EXPECT_NE(joined.find("80 x 24"), std::string::npos) << cols;
    EXPECT_NE(joined.find(have), std::string::npos) << cols;
  }
}
