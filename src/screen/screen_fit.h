// How the console's 80 x 25 cells go onto a terminal or console window of another size. The
// programs leave screen row 1 empty in every window they draw (their windows and boxes begin
// on row 2 or lower), so a terminal of 24 rows shows rows 2-25 and loses nothing; a smaller
// one shows a message instead of the cells.
#pragma once

#include <string>
#include <vector>

namespace se {

// The first screen row shown on a terminal of cols x rows: 1 when all 25 rows fit, 2 on a
// terminal of exactly 24 rows (80 columns or more), 0 when the screen does not fit.
int first_shown_row(int cols, int rows);

// The message shown on a terminal too small for the screen ("This window needs a <device> of
// at least 80 x 24 characters; this one has C x R. Please enlarge it."), broken at blanks
// into lines of at most cols characters, never inside a size, and at most rows lines (a word
// longer than a line is cut).
std::vector<std::string> too_small_lines(const char* device, int cols, int rows);

}  // namespace se
