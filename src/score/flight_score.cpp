/*
 * Turns a flight's fix records into a track ready for scoring and puts a score into words.
 */
#include "score/flight_score.h"

#include <cstdio>

#include "score/track_read.h"

namespace score {

void prepare_track(std::vector<track_point>* fixes) {
  // Repeats go first, so the minimum counts what remains: six fixes with two repeats leave four,
  // and the track is emptied.
  drop_repeated_times(fixes);
  if (fixes->size() < kFewestFixes) fixes->clear();
}

std::vector<track_point> scoring_track(std::span<const track_fix> fixes) {
  std::vector<track_point> t;
  t.reserve(fixes.size());
  // 60000 units make a degree: 2730000 becomes 45.5.
  for (const track_fix& f : fixes)
    if (f.valid) t.push_back({f.latitude / 60000.0, f.longitude / 60000.0, f.time});
  prepare_track(&t);
  return t;
}

std::string score_text(const xc_score& s) {
  char text[96];
  std::snprintf(text, sizeof text, "%s %.2f km, %.2f points (XContest%s)", type_name(s.type),
                s.distance_km, s.points, s.optimal ? "" : ", search stopped");
  return text;
}

}  // namespace score
