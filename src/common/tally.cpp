/*
 * Turns labelled counts into one comma-separated phrase.
 */
#include "common/tally.h"

std::string tally_text(std::initializer_list<tally_group> groups) {
  std::string text;
  for (const tally_group& g : groups) {
    if (g.count == 0) continue;
    // Testing text, not position, keeps skipped leading groups from leaving a comma.
    if (!text.empty()) text += ", ";
    text += std::to_string(g.count) + " " + g.what;
  }
  return text;
}
