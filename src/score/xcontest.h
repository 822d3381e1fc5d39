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
};

// The optimal score of the track. Any number of fixes, in any place of the globe: fewer than
// two give a free flight of 0 km.
xc_score score_xcontest(std::span<const track_point> track);

// The rules of the four triangles. The contest tests a triangle on its legs rounded to
// 0.01 km; the search tests it on the unrounded distances with the margins below, wide
// enough that whatever it finds still passes once rounded: an FAI triangle's shortest side
// at least 28 % of the perimeter plus kFaiMarginM, the gap at most its part of the perimeter
// less gap_margin_m.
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
// Three sides rounded by up to 5 m each move the perimeter by up to 15 m: the shortest side
// must pass 5 m low against 28 % of a perimeter 15 m long.
inline constexpr double kFaiMarginM = 0.28 * 15 + 5 + 0.3;
// The perimeter up to 15 m short, its part rounded up to 5 m down.
constexpr double gap_margin_m(double gap) { return gap * 15 + 5 + 0.3; }

// What the search maximises, without the rounding of legs: the free flight's legs, or a
// triangle's perimeter less its gap times the multiplier, with distances by
// wgs84_distance_m. The search proper works with a chord metric that stays within
// centimetres of those distances on the legs of a flight; score_xcontest_exact runs the same
// search with the ellipsoid's distances themselves (slower), and both agree with an
// exhaustive search over every choice of turnpoints (the tests check it).
struct raw_score {
  flight_type type = flight_type::free_flight;
  double value_m = 0;  // metres times the multiplier
  std::vector<std::size_t> turnpoints;
  std::size_t closing_from = 0;
  std::size_t closing_to = 0;
};
raw_score search_xcontest(std::span<const track_point> track);
raw_score search_xcontest_exact(std::span<const track_point> track);

// The same figure for given turnpoints (5 for a free flight, 3 corners and the two closing
// fixes for a triangle), 0 when they break the type's rules.
double raw_value_m(std::span<const track_point> track, const raw_score& s);

}  // namespace score
