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

// Every choice of turnpoints, from a table of all distances: the free flight's start and
// finish are the farthest fixes from the first and last turnpoints on their sides; a
// triangle's gap is the least distance between a fix up to its first corner and one from
// its last on.
double brute_force(const std::vector<track_point>& t, flight_type* type) {
  const std::size_t n = t.size();
  std::vector<double> d(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      d[i * n + j] = score::wgs84_distance_m(t[i].lat, t[i].lon, t[j].lat, t[j].lon);
  auto D = [&](std::size_t i, std::size_t j) { return d[i * n + j]; };
  std::vector<double> in(n, 0), out(n, 0), gap(n * n, 0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t s = 0; s <= i; ++s) in[i] = std::max(in[i], D(s, i));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t f = i; f < n; ++f) out[i] = std::max(out[i], D(i, f));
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
        const double ff = in[i] + D(i, j) + D(j, k) + out[k];
        if (ff > best) best = ff, *type = flight_type::free_flight;
        const double a = D(i, j), b = D(j, k), c = D(k, i), p = a + b + c, g = gap[i * n + k];
        const bool fai = std::min({a, b, c}) >= score::kFaiSide * p + score::kFaiMarginM;
        for (const auto& r : score::kTriangleRules)
          if ((!r.fai || fai) && g <= r.gap * p - score::gap_margin_m(r.gap) &&
              r.multiplier * (p - g) > best)
            best = r.multiplier * (p - g), *type = r.type;
      }
  return best;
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
      const score::raw_score exact = score::search_xcontest_exact(t);
      EXPECT_NEAR(exact.value_m, want, 1e-3);
      EXPECT_NEAR(score::raw_value_m(t, exact), exact.value_m, 1e-6);
      const score::raw_score fast = score::search_xcontest(t);
      EXPECT_NEAR(score::raw_value_m(t, fast), want, 0.01);
      (type == flight_type::free_flight ? free : triangles)++;
    }
  }
  // The shapes reach both kinds of result.
  EXPECT_GT(triangles, 5);
  EXPECT_GT(free, 5);
}

}  // namespace
