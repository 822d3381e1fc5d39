// The cross-country score of a flight under the XContest rules: the best of a free flight over
// three turnpoints and four kinds of triangle, with every turnpoint on a fix of the track and
// distances on the WGS84 ellipsoid. The search is complete: the figure it returns is the
// track's optimum, not the best of a sample or of a time limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace score {

// One fix of the track, in recording order.
struct track_point {
  double lat = 0;    // degrees, north positive
  double lon = 0;    // degrees, east positive
  int64_t time = 0;  // seconds, only carried into the result
};

enum class flight_type {
  free_flight,           // start, three turnpoints, finish: x1.0
  free_triangle,         // closing gap at most 20 % of the perimeter: x1.2
  fai_triangle,          // the same, every side at least 28 % of the perimeter: x1.4
  closed_free_triangle,  // closing gap at most 5 %: x1.4
  closed_fai_triangle,   // closing gap at most 5 %, FAI sides: x1.6
};

// "Free Flight", "Free Triangle", "FAI Triangle", "Closed Free Triangle", "Closed FAI Triangle".
const char* type_name(flight_type t);
// "od" for the free flight, "tri" for the free triangles, "fai" for the FAI ones.
const char* type_code(flight_type t);
double type_multiplier(flight_type t);

// The contest's rounding of a figure in kilometres or points to 0.01, half away from zero.
double contest_round(double x);

struct xc_score {
  flight_type type = flight_type::free_flight;
  // Each leg is counted in kilometres rounded to 0.01 km, as the online contest does. The
  // free flight's distance is the sum of its four legs; a triangle's is its perimeter less
  // the closing gap.
  double distance_km = 0;
  double perimeter_km = 0;  // triangles: the three sides
  double closing_km = 0;    // triangles: the closing gap
  double points = 0;        // distance times the multiplier, rounded to 0.01
  // Indices into the track: start, three turnpoints and finish of a free flight; the three
  // corners of a triangle. Empty when the track has no fix.
  std::vector<std::size_t> turnpoints;
  // Triangles: the fixes before the first corner and after the last whose distance is the gap.
  std::size_t closing_from = 0;
  std::size_t closing_to = 0;
  // False only when the search stopped at one of its limits (kMostTriples, or a closing gap
  // it could not settle): a track no flight makes, thousands of fixes scattered over the
  // globe, whose bounds are too loose to settle within them.
  bool optimal = true;
};

// The most triples of fix ranges the triangle search takes from its queue (some seconds and
// tens of MB); the hardest flight shapes measured settle within a third of it.
inline constexpr std::size_t kMostTriples = 2000000;

// The optimal score of the track: no choice of turnpoints on its fixes scores more points
// under the contest's rules and rounding. Any number of fixes, in any place of the globe;
// fewer than two give a free flight of 0 km.
xc_score score_xcontest(std::span<const track_point> track);

// The same search bounded with the ellipsoid's distances instead of the chord metric (slower;
// the tests compare both with an exhaustive search).
xc_score score_xcontest_exact(std::span<const track_point> track);

// The points the turnpoints, closing fixes and type of s give under the rules, counted
// afresh; 0 when they break the type's rules.
double counted_points(std::span<const track_point> track, const xc_score& s);

// The rules of the four triangles, tested on the legs rounded to 0.01 km.
struct triangle_rule {
  flight_type type;
  double multiplier;
  double gap;  // the largest closing gap, as a part of the perimeter
  bool fai;
};
inline constexpr triangle_rule kTriangleRules[] = {
    {flight_type::free_triangle, 1.2, 0.2, false},
    {flight_type::fai_triangle, 1.4, 0.2, true},
    {flight_type::closed_free_triangle, 1.4, 0.05, false},
    {flight_type::closed_fai_triangle, 1.6, 0.05, true},
};
inline constexpr double kFaiSide = 0.28;

}  // namespace score
