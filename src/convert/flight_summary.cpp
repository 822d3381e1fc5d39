/*
 * Reads the fixes of a flight file into a track and derives figures, an altitude profile and texts
 * from it. read_track puts the fixes on one time line that runs on past midnight, which the
 * differences of times in the other functions rely on. summarise_track takes take-off and landing
 * from find_flight and measures distances between them, and summary_text words the result.
 */
#include "convert/flight_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "format/record_walk.h"

namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kHalfDay = kDay / 2;
constexpr double kPi = 3.14159265358979323846;

double radians(int32_t units) { return static_cast<double>(units) / 60000.0 * kPi / 180.0; }

// Moving stretches over the valid fixes: the indices (into the whole track) of the take-off
// fix and the landing fix, or false when the pilot never moved long enough.
bool find_flight(std::span<const track_fix> fixes, std::size_t* takeoff, std::size_t* landing) {
  const double speed_ms = kMovingSpeedKmh / 3.6;
  bool found = false;
  bool moving = false;
  std::size_t run_start = 0;
  std::size_t prev = fixes.size();  // the valid fix before, none yet
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    const track_fix& f = fixes[i];
    if (!f.valid) continue;
    if (prev < fixes.size()) {
      const track_fix& p = fixes[prev];
      const int64_t dt = f.time - p.time;
      // Two fixes of the same second tell nothing of the speed; a time that goes back ends
      // a stretch.
      if (dt != 0) {
        // The distance is compared with speed times dt, which avoids a division; a negative dt
        // counts as not moving.
        const bool fast = dt > 0 && great_circle_m(p.latitude, p.longitude, f.latitude,
                                                   f.longitude) >= speed_ms * double(dt);
        // The stretch starts at the earlier fix of the pair, since the movement measured began
        // there.
        if (fast && !moving) run_start = prev;
        moving = fast;
        // Take-off is set once, by the first stretch that lasts kMovingHoldS, while landing moves
        // on with each further fix of any such stretch. Slow spells between two long stretches
        // therefore stay inside the flight.
        if (moving && f.time - fixes[run_start].time >= kMovingHoldS) {
          if (!found) *takeoff = run_start;
          found = true;
          *landing = i;
        }
      }
    }
    prev = i;
  }
  return found;
}

}  // namespace

// Appends to fixes without clearing it. True means that the end record was reached; on false the
// fixes read before the cut remain in the vector.
bool read_track(FILE* f, std::vector<track_fix>* fixes) {
  uint8_t table[256];
  load_decrypt_table(f, table);
  record_walker walk(f, table, padding_mode::skip_runs);
  record_walker::record rec;
  int64_t day = 0;  // seconds added for the midnights passed
  bool have_prev = false;
  int64_t prev = 0;
  while (walk.next(&rec)) {
    if (!rec.complete) return false;
    if (rec.tag == TAG_END) return true;
    if (rec.tag != TAG_FIX_VALID && rec.tag != TAG_FIX_INVALID) continue;
    const fix_state& fix = walk.state().fix;
    int64_t t = fix.time + day;
    // A bounded step: a hostile file cannot make this loop run long.
    if (have_prev && t < prev - kHalfDay) {
      // Only a step back of more than half a day counts as midnight: after 86390, a time of 5
      // gives (43190 - 5) / 86400 + 1 = 1 day and becomes 86405. A smaller step back is kept as it
      // is. The added days stay in day for the fixes that follow.
      const int64_t days = (prev - kHalfDay - t) / kDay + 1;
      day += days * kDay;
      t += days * kDay;
    }
    have_prev = true;
    prev = t;
    fixes->push_back(track_fix{t, fix.latitude, fix.longitude, fix.pressure_alt, fix.gnss_alt,
                               fix.validity == 'A'});
  }
  return false;
}

double great_circle_m(int32_t lat1, int32_t lon1, int32_t lat2, int32_t lon2) {
  const double p1 = radians(lat1), p2 = radians(lat2);
  const double dp = p2 - p1, dl = radians(lon2) - radians(lon1);
  const double a = std::sin(dp / 2) * std::sin(dp / 2) +
                   std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
  // Rounding can carry a slightly past 1, where asin has no result; the clamp prevents that.
  return 2 * kEarthRadiusM * std::asin(std::sqrt(std::clamp(a, 0.0, 1.0)));
}

flight_summary summarise_track(std::span<const track_fix> fixes) {
  flight_summary s;
  s.fixes = fixes.size();
  if (fixes.empty()) return s;
  s.max_pressure_alt = fixes[0].pressure_alt;
  int lowest = fixes[0].pressure_alt;
  for (const track_fix& f : fixes) {
    s.max_pressure_alt = std::max<int>(s.max_pressure_alt, f.pressure_alt);
    lowest = std::min<int>(lowest, f.pressure_alt);
    // The gain is the largest climb above the lowest altitude so far, not highest minus lowest:
    // 500, 300, 900, 200, 700 gives 600.
    s.gain = std::max(s.gain, f.pressure_alt - lowest);
    if (f.valid) {
      // The first valid fix sets the maximum outright, so altitudes below zero are not lost
      // against a starting value.
      s.max_gnss_alt = s.has_gnss ? std::max<int>(s.max_gnss_alt, f.gnss_alt) : f.gnss_alt;
      s.has_gnss = true;
    }
  }
  std::size_t takeoff = 0, landing = 0;
  if (!find_flight(fixes, &takeoff, &landing)) return s;
  s.flown = true;
  s.takeoff = fixes[takeoff].time;
  s.landing = fixes[landing].time;
  const track_fix& start = fixes[takeoff];
  // find_flight picks only valid fixes, so the start can serve as the first point of the track;
  // invalid fixes in between are bridged by a straight leg.
  const track_fix* prev = &start;
  for (std::size_t i = takeoff + 1; i <= landing; ++i) {
    const track_fix& f = fixes[i];
    if (!f.valid) continue;
    s.distance_m += great_circle_m(prev->latitude, prev->longitude, f.latitude, f.longitude);
    s.farthest_m = std::max(
        s.farthest_m, great_circle_m(start.latitude, start.longitude, f.latitude, f.longitude));
    prev = &f;
  }
  return s;
}

altitude_profile profile_track(std::span<const track_fix> fixes, int columns) {
  altitude_profile p;
  if (columns <= 0) return p;
  p.highest.assign(static_cast<std::size_t>(columns), kNoAltitude);
  p.lowest.assign(static_cast<std::size_t>(columns), kNoAltitude);
  if (fixes.empty()) return p;
  // The ends are searched for because small steps back in time remain in the track, so the first
  // and last elements need not be the extremes.
  const auto [lo, hi] =
      std::minmax_element(fixes.begin(), fixes.end(),
                          [](const track_fix& a, const track_fix& b) { return a.time < b.time; });
  p.first = lo->time;
  p.last = hi->time;
  // The span of a hostile file may be large; column * span stays far inside 64 bits all the
  // same (fix times are 32-bit seconds plus the days added for them).
  const int64_t span = p.last - p.first + 1;
  // The 1 added to span keeps the latest fix in the last column and avoids a division by zero for
  // a single time. With times 100 to 199 and 10 columns, the last fix gives 99 * 10 / 100 = 9.
  for (const track_fix& f : fixes) {
    const auto c = static_cast<std::size_t>((f.time - p.first) * columns / span);
    p.highest[c] = std::max<int>(p.highest[c], f.pressure_alt);
    p.lowest[c] =
        p.lowest[c] == kNoAltitude ? f.pressure_alt : std::min<int>(p.lowest[c], f.pressure_alt);
  }
  return p;
}

std::string time_of_day_text(int64_t seconds) {
  // The second remainder brings negative times into the day: -10 becomes 86390, shown as 23:59:50.
  const int64_t t = (seconds % kDay + kDay) % kDay;
  char text[16];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(t / 3600),
                static_cast<long long>(t % 3600 / 60), static_cast<long long>(t % 60));
  return text;
}

// Hours are not wrapped at a day: 90061 gives 25:01:01, and -75 gives -0:01:15.
std::string duration_text(int64_t seconds) {
  const bool negative = seconds < 0;
  const int64_t t = negative ? -seconds : seconds;
  char text[32];
  std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld", negative ? "-" : "",
                static_cast<long long>(t / 3600), static_cast<long long>(t % 3600 / 60),
                static_cast<long long>(t % 60));
  return text;
}

// A track without a flight still shows its altitudes, with dashes for the times and the duration.
std::string summary_text(const flight_summary& s) {
  if (s.fixes == 0) return "no fixes";
  const std::string none = "--:--:--";
  const std::string gnss = s.has_gnss ? std::to_string(s.max_gnss_alt) : "--";
  char figures[160];
  std::snprintf(figures, sizeof figures,
                "max altitude %d m (GNSS %s m), gain %d m, track %.1f km, farthest %.1f km",
                s.max_pressure_alt, gnss.c_str(), s.gain, s.distance_m / 1000.0,
                s.farthest_m / 1000.0);
  return "take-off " + (s.flown ? time_of_day_text(s.takeoff) : none) + ", landing " +
         (s.flown ? time_of_day_text(s.landing) : none) + ", duration " +
         (s.flown ? duration_text(s.duration()) : none) + ", " + figures;
}
