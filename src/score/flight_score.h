// The score of a flight as the programs show it: kvt-score, CONV-KVT --summary and DATA-KVT's
// flight window.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "convert/flight_summary.h"
#include "score/xcontest.h"

namespace score {

// Fewer fixes than this score 0, as the open contest scorer refuses to score them.
constexpr std::size_t kFewestFixes = 5;

// Makes fixes ready for scoring: a fix with the time of the one kept before it left out, and
// none at all when fewer than kFewestFixes remain.
void prepare_track(std::vector<track_point>* fixes);

// The valid fixes of a flight file's fix records, prepared.
std::vector<track_point> scoring_track(std::span<const track_fix> fixes);

// "TYPE D.DD km, P.PP points (XContest)"; "(XContest, search stopped)" when the search did
// not settle (xc_score::optimal).
std::string score_text(const xc_score& s);

}  // namespace score
