#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "score/geodesic.h"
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
          if ((r.fai && !fai) || g > contest_round(p * r.gap)) continue;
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
      (type == flight_type::free_flight ? free : triangles)++;
    }
  }
  // The shapes reach both kinds of result.
  EXPECT_GT(triangles, 5);
  EXPECT_GT(free, 5);
}

}  // namespace
