/*
 * Picks the first visible screen row from the terminal's size and word-wraps the message for a
 * terminal that is too small. Neither function draws or keeps state.
 */
#include "screen/screen_fit.h"

#include <cstdio>

#include "screen/console.h"

namespace se {

int first_shown_row(int cols, int rows) {
  if (cols < con::kCols || rows < con::kRows - 1) return 0;
  return rows >= con::kRows ? 1 : 2;
}

std::vector<std::string> too_small_lines(const char* device, int cols, int rows) {
  // The words of the message; a size ("80 x 24") is one word, written with its blanks.
  char have[48];
  std::snprintf(have, sizeof have, "%d x %d.", cols, rows);
  char need[16];
  std::snprintf(need, sizeof need, "%d x %d", con::kCols, con::kRows - 1);
  const std::vector<std::string> words = {"This", "window", "needs",  "a",           device, "of",
                                          "at",   "least",  need,     "characters;", "this", "one",
                                          "has",  have,     "Please", "enlarge",     "it."};
  std::vector<std::string> lines;
  // Must come before the casts: a negative size would become a huge size_t.
  if (cols <= 0 || rows <= 0) return lines;
  const auto width = static_cast<size_t>(cols);
  std::string line;
  for (const std::string& word : words) {
    // The + 1 is the joining blank: at 11 columns "This" and "window" (4 + 1 + 6) still share a
    // line.
    if (!line.empty() && line.size() + 1 + word.size() <= width) {
      line += ' ';
      line += word;
      continue;
    }
    if (!line.empty()) lines.push_back(line);
    line = word.substr(0, width);
  }
  if (!line.empty()) lines.push_back(line);
  // Excess lines go from the end, so the request to enlarge is lost first.
  if (lines.size() > static_cast<size_t>(rows)) lines.resize(static_cast<size_t>(rows));
  return lines;
}

}  // namespace se
