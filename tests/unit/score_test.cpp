#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "score/geodesic.h"
#include "score/track_read.h"
#include "score/xcontest.h"

namespace {

using score::flight_type;
using score::track_point;

// Tracks of every shape the scorer must handle, from a seed: a triangle flown with thermals,
// an out-and-return, a random walk and a near-straight line, around a random place.
enum class shape { triangle, fai_closed, out_and_return, random_walk, straight };

std::vector<track_point> make_track(shape s, std::size_t n, unsigned seed, double lat0 = 46,
                                    double lon0 = 11) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  const double lat = lat0 + u(rng), lon = lon0 + u(rng);
  const double k = 1 / (111.2 * std::cos(lat * M_PI / 180));  // degrees of longitude per km
  auto at = [&](double x_km, double y_km) {
    return track_point{lat + y_km / 111.2, lon + x_km * k, 0};
  };
  std::vector<std::pair<double, double>> corners;
  const double size = 10 + 40 * (u(rng) + 1);
  switch (s) {
    case shape::triangle:
      corners = {{0, 0},
                 {size, size * 0.2 * u(rng)},
                 {size * 0.5 * (1 + u(rng)), size},
                 {size * 0.1 * u(rng), size * 0.1 * u(rng)}};
      break;
    case shape::fai_closed:
      corners = {
          {0, 0}, {size, 0}, {size / 2, size * 0.87}, {0.01 * size * u(rng), 0.01 * size * u(rng)}};
      break;
    case shape::out_and_return:
      corners = {{0, 0}, {size, size * 0.3 * u(rng)}, {size * 0.05 * u(rng), size * 0.05 * u(rng)}};
      break;
    case shape::straight:
      corners = {{0, 0}, {size * 2, size * 0.1 * u(rng)}};
      break;
    case shape::random_walk: {
      double x = 0, y = 0;
      std::vector<track_point> t;
      for (std::size_t i = 0; i < n; ++i) {
        x += u(rng) * 2, y += u(rng) * 2;
        t.push_back(at(x, y));
        t.back().time = static_cast<int64_t>(i);
      }
      return t;
    }
  }
  std::vector<track_point> t;
  const std::size_t legs = corners.size() - 1;
  for (std::size_t i = 0; i < n; ++i) {
    const double pos =
        static_cast<double>(i) * static_cast<double>(legs) / static_cast<double>(n - 1);
    const std::size_t leg = std::min(legs - 1, static_cast<std::size_t>(pos));
    const double f = pos - static_cast<double>(leg);
    const auto [x0, y0] = corners[leg];
    const auto [x1, y1] = corners[leg + 1];
    const double noise = s == shape::straight ? 0.05 : 0.8;
    t.push_back(at(x0 + (x1 - x0) * f + noise * u(rng), y0 + (y1 - y0) * f + noise * u(rng)));
    t.back().time = static_cast<int64_t>(i);
  }
  return t;
}

// Every choice of turnpoints, counted as the contest counts them, from a table of all
// distances: the free flight's start and finish are the farthest fixes from the first and
// last turnpoints on their sides; a triangle's gap is the least distance between a fix up to
// its first corner and one from its last on.
double brute_force(const std::vector<track_point>& t, flight_type* type) {
  using score::contest_round;
  const std::size_t n = t.size();
  std::vector<double> d(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      d[i * n + j] = score::wgs84_distance_m(t[i].lat, t[i].lon, t[j].lat, t[j].lon) / 1000;
  auto D = [&](std::size_t i, std::size_t j) { return d[i * n + j]; };
  std::vector<double> rounded(n * n);
  for (std::size_t i = 0; i < n * n; ++i) rounded[i] = contest_round(d[i]);
  auto R = [&](std::size_t i, std::size_t j) { return rounded[i * n + j]; };
  std::vector<double> in(n, 0), out(n, 0), gap(n * n, 0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t s = 0; s <= i; ++s) in[i] = std::max(in[i], R(s, i));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t f = i; f < n; ++f) out[i] = std::max(out[i], R(i, f));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = n; k-- > i;) {
      double g = D(i, k);
      if (i > 0) g = std::min(g, gap[(i - 1) * n + k]);
      if (k + 1 < n) g = std::min(g, gap[i * n + k + 1]);
      gap[i * n + k] = g;
    }
  double best = 0;
  *type = flight_type::free_flight;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i; j < n; ++j)
      for (std::size_t k = j; k < n; ++k) {
        const double ff = contest_round(((in[i] + R(i, j)) + R(j, k)) + out[k]);
        if (ff > best) best = ff, *type = flight_type::free_flight;
        const double a = R(i, j), b = R(j, k), c = R(k, i), p = contest_round(a + b + c);
        const double g = gap[i * n + k];
        const bool fai = std::min({a, b, c}) >= score::kFaiSide * p;
        for (const auto& r : score::kTriangleRules) {
          if ((r.fai && !fai) || contest_round(g) > contest_round(p * r.gap)) continue;
          const double points = contest_round((p - contest_round(g)) * r.multiplier);
          if (points > best) best = points, *type = r.type;
        }
      }
  return best;
}

// The online contest's rounding: the nearest 0.01, ties away from zero on the exact value.
TEST(Score, RoundsAsTheContest) {
  const struct {
    double in, out;
  } cases[] = {{0.125, 0.13},
               {0.375, 0.38},
               {2.675, 2.67} /* 2.67499999... in binary */,
               {1.005, 1.0} /* 1.00499999... */,
               {12.344999, 12.34},
               {12.345001, 12.35},
               {-0.125, -0.13},
               {0, 0},
               {123456.785, 123456.79}};
  for (const auto& c : cases) EXPECT_EQ(score::contest_round(c.in), c.out) << c.in;
}

TEST(Score, EqualsAnExhaustiveSearchOnEveryShape) {
  int triangles = 0, free = 0;
  for (shape s : {shape::triangle, shape::fai_closed, shape::out_and_return, shape::random_walk,
                  shape::straight}) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
      const std::size_t n = 20 + 30 * seed;
      const auto t = make_track(s, n, seed * 7 + static_cast<unsigned>(s));
      flight_type type;
      const double want = brute_force(t, &type);
      SCOPED_TRACE(testing::Message() << "shape " << static_cast<int>(s) << " seed " << seed);
      const score::xc_score exact = score::score_xcontest_exact(t);
      EXPECT_EQ(exact.points, want);
      EXPECT_EQ(score::counted_points(t, exact), exact.points);
      const score::xc_score fast = score::score_xcontest(t);
      EXPECT_EQ(fast.points, want);
      EXPECT_EQ(score::counted_points(t, fast), fast.points);
      EXPECT_EQ(fast.type, type);
      EXPECT_TRUE(fast.optimal);
      (type == flight_type::free_flight ? free : triangles)++;
    }
  }
  // The shapes reach both kinds of result.
  EXPECT_GT(triangles, 5);
  EXPECT_GT(free, 5);
}

// The search's bounds lean on how far its metric strays from the ellipsoid, which depends on
// the place: the equator, the high north, over a pole, across the date line, and tracks
// hundreds of kilometres wide.
TEST(Score, EqualsAnExhaustiveSearchAnywhereOnTheGlobe) {
  const struct {
    double lat, lon, scale;
  } places[] = {{0, 30, 1},      {68, -150, 1}, {89.7, 0, 1}, {-89.7, 60, 1},
                {-20, 179.8, 1}, {45, 10, 8},   {0, -60, 15}};
  unsigned seed = 100;
  for (const auto& place : places) {
    for (shape s : {shape::triangle, shape::fai_closed, shape::straight}) {
      auto t = make_track(s, 120, ++seed, place.lat, place.lon);
      // Stretch the track about its first fix (wider tracks, where the metric strays most).
      for (track_point& p : t) {
        p.lat = std::clamp(t[0].lat + (p.lat - t[0].lat) * place.scale, -90.0, 90.0);
        p.lon = t[0].lon + (p.lon - t[0].lon) * place.scale;
        if (p.lon > 180) p.lon -= 360;
      }
      flight_type type;
      const double want = brute_force(t, &type);
      SCOPED_TRACE(testing::Message() << "at " << place.lat << " " << place.lon << " x"
                                      << place.scale << " shape " << static_cast<int>(s));
      const score::xc_score got = score::score_xcontest(t);
      EXPECT_EQ(got.points, want);
      EXPECT_EQ(score::counted_points(t, got), got.points);
    }
  }
}

// Tracks a scorer must survive: no fix, one, two, all in one place, a jump across the globe,
// a long wait, fixes on a pole and on both sides of the date line. Each gets a figure that
// its own turnpoints give, within what the track's extent allows.
TEST(Score, OddTracksGetSoundFigures) {
  auto line = make_track(shape::straight, 300, 5);
  std::vector<track_point> teleport = line;
  teleport[150] = {-33.9, 151.2, 150};  // one fix on the other side of the globe
  std::vector<track_point> same(500, track_point{46.5, 11.2, 0});
  for (std::size_t i = 0; i < same.size(); ++i) same[i].time = static_cast<int64_t>(i);
  std::vector<track_point> pole;
  for (int i = 0; i < 200; ++i)
    pole.push_back({90.0 - (i % 50) * 0.002, static_cast<double>(i * 37 % 360) - 180, i});
  std::vector<track_point> date_line;
  for (int i = 0; i < 200; ++i)
    date_line.push_back({-17.0 + i * 0.001, (i % 2 ? 179.9995 : -179.9995) + i * 1e-5, i});
  const struct {
    const char* name;
    std::vector<track_point> track;
    double most_points;  // 1.6 times three times the greatest distance between two fixes, km
  } cases[] = {
      {"none", {}, 0},
      {"one", {{46, 11, 0}}, 0},
      {"two", {{46, 11, 0}, {46.1, 11, 1}}, 1.6 * 3 * 11.2},
      {"same place", same, 0},
      {"teleport", teleport, 1.6 * 3 * 20000},
      {"pole", pole, 1.6 * 3 * 23},
      {"date line", date_line, 1.6 * 3 * 23},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const score::xc_score s = score::score_xcontest(c.track);
    EXPECT_TRUE(std::isfinite(s.points));
    EXPECT_GE(s.points, 0);
    EXPECT_LE(s.points, c.most_points);
    if (!c.track.empty()) {
      EXPECT_EQ(score::counted_points(c.track, s), s.points);
    }
  }
  // A free flight across the date line is measured the short way round.
  const score::xc_score d = score::score_xcontest(date_line);
  EXPECT_LT(d.distance_km, 1.6 * 3 * 23);
}

// Thousands of fixes scattered over the globe (no flight, but a file can hold it): the search
// stops at its limits within seconds, says so, and the figure is still one its turnpoints give.
TEST(Score, ScatteredOverTheGlobeStopsWithASoundFigure) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> lat(-90, 90), lon(-180, 180);
  std::vector<track_point> t;
  for (int i = 0; i < 2400; ++i) t.push_back({lat(rng), lon(rng), i});
  const score::xc_score s = score::score_xcontest(t);
  EXPECT_FALSE(s.optimal);
  EXPECT_GT(s.points, 4 * 15000);  // four legs across the globe, at the least
  EXPECT_LE(s.points, 1.6 * 3 * 20040);
  EXPECT_EQ(score::counted_points(t, s), s.points);
}

// The fixes of an IGC file: B records of the right form, the valid ones kept, the day
// carried on past midnight, the date from either form of HFDTE.
TEST(ScoreTrack, ReadsTheFixesOfIgcText) {
  const std::string igc =
      "AXXX001 any maker\r\n"
      "HFDTEDATE:310722,01\r\n"
      "B2359584600000N01100000EA0100001000\r\n"
      "B2359594600500S01100500WV0100001000\r\n"  // invalid: left out
      "B0000004601000N01101000EA0100001000extra\r\n"
      "B000001460100\r\n"                        // too short
      "B00000X4601000N01101000EA0100001000\r\n"  // not a time
      "B0000024661000N01101000EA0100001000\r\n"  // 61 minutes
      "B0000034601000N18101000EA0100001000\r\n"  // beyond 180 degrees
      "B0000044630000S17030000WA01000\r\n"
      "LXXXcomment\r\n";
  std::vector<track_point> fixes;
  score::flight_date date;
  EXPECT_EQ(score::read_igc_fixes(igc, &fixes, &date), 4u);
  ASSERT_EQ(fixes.size(), 3u);
  EXPECT_DOUBLE_EQ(fixes[0].lat, 46.0);
  EXPECT_DOUBLE_EQ(fixes[0].lon, 11.0);
  EXPECT_EQ(fixes[0].time, 86398);
  EXPECT_DOUBLE_EQ(fixes[1].lat, 46 + 1 / 60.0);
  EXPECT_EQ(fixes[1].time, 86400);  // the next day
  EXPECT_DOUBLE_EQ(fixes[2].lat, -46.5);
  EXPECT_DOUBLE_EQ(fixes[2].lon, -170.5);
  EXPECT_EQ(date.year, 2022);
  EXPECT_EQ(date.month, 7);
  EXPECT_EQ(date.day, 31);

  score::flight_date old_form;
  std::vector<track_point> none;
  score::read_igc_fixes("AXXX\nHFDTE150795\n", &none, &old_form);
  EXPECT_EQ(old_form.year, 1995);
  EXPECT_EQ(old_form.month, 7);
  EXPECT_EQ(old_form.day, 15);
  EXPECT_TRUE(none.empty());

  // Further digits of the minutes from the LAD and LOD extensions (bytes 36 and 37 here).
  std::vector<track_point> precise;
  score::read_igc_fixes(
      "AXXX\nI023636LAD3737LOD\nB0711384518411N00553264EA008350092946\n"
      "B0711394518411N00553264EA0083500929\n",  // too short for them: the minutes as they are
      &precise, &date);
  ASSERT_EQ(precise.size(), 2u);
  EXPECT_DOUBLE_EQ(precise[0].lat, 45 + 18.4114 / 60);
  EXPECT_DOUBLE_EQ(precise[0].lon, 5 + 53.2646 / 60);
  EXPECT_DOUBLE_EQ(precise[1].lat, 45 + 18.411 / 60);

  // A step back of less than an hour stays on the same day.
  std::vector<track_point> hiccup;
  score::read_igc_fixes(
      "AXXX\nB1200004600000N01100000EA0100001000\n"
      "B1130004600000N01100000EA0100001000\n",
      &hiccup, &date);
  ASSERT_EQ(hiccup.size(), 2u);
  EXPECT_EQ(hiccup[1].time, 41400);

  std::vector<track_point> repeated = {{1, 1, 5}, {2, 2, 5}, {3, 3, 6}, {4, 4, 6}, {5, 5, 5}};
  score::drop_repeated_times(&repeated);
  ASSERT_EQ(repeated.size(), 3u);
  EXPECT_EQ(repeated[1].lat, 3);
  EXPECT_EQ(repeated[2].lat, 5);
}

}  // namespace
