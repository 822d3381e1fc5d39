// Feeds arbitrary bytes as IGC text to the fix reader and the contest scorer: no crash, no
// hang, and a score that its own turnpoints give, within what the globe allows.
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "score/flight_score.h"
#include "score/track_read.h"
#include "score/xcontest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<score::track_point> fixes;
  score::flight_date date;
  const std::size_t records = score::read_igc_fixes(text, &fixes, &date);
  if (fixes.size() > records || records > size / 25 + 1) __builtin_trap();
  for (const score::track_point& p : fixes)
    if (!(std::fabs(p.lat) <= 90) || !(std::fabs(p.lon) <= 180)) __builtin_trap();
  score::prepare_track(&fixes);
  const score::xc_score s = score::score_xcontest(fixes);
  // Three times the longest path between two points of the globe, times the best multiplier.
  if (!std::isfinite(s.points) || s.points < 0 || s.points > 1.6 * 3 * 20040) __builtin_trap();
  for (std::size_t i : s.turnpoints)
    if (i >= fixes.size()) __builtin_trap();
  if (!fixes.empty() && score::counted_points(fixes, s) != s.points) __builtin_trap();
  return 0;
}
