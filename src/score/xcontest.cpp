#include "score/xcontest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <queue>
#include <unordered_map>

#include "score/geodesic.h"

namespace score {
namespace {

// Bounds within this many metres of the best value found cannot improve on it: floating
// point noise, far below the 10 m the contest rounds legs to.
constexpr double kSlackM = 0.01;

double chord(const ecef& a, const ecef& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Bounding spheres of the track in a binary hierarchy: level 0 holds each fix, node i of
// level l the fixes i * 2^l to (i + 1) * 2^l - 1 (fewer at the track's end).
class sphere_tree {
 public:
  explicit sphere_tree(std::span<const ecef> p) : n_(p.size()) {
    std::size_t count = n_;
    int level = 0;
    for (;;) {
      offset_.push_back(centre_.size());
      centre_.resize(centre_.size() + count);
      radius_.resize(radius_.size() + count, 0.0);
      // The centre of each node's box, then the farthest of its fixes from it.
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t lo = i << level, hi = std::min(((i + 1) << level), n_) - 1;
        ecef mn = p[lo], mx = p[lo];
        for (std::size_t k = lo + 1; k <= hi; ++k) {
          mn = {std::min(mn.x, p[k].x), std::min(mn.y, p[k].y), std::min(mn.z, p[k].z)};
          mx = {std::max(mx.x, p[k].x), std::max(mx.y, p[k].y), std::max(mx.z, p[k].z)};
        }
        const ecef c{(mn.x + mx.x) / 2, (mn.y + mx.y) / 2, (mn.z + mx.z) / 2};
        double r = 0;
        for (std::size_t k = lo; k <= hi; ++k) r = std::max(r, chord(c, p[k]));
        centre_[offset_.back() + i] = c;
        radius_[offset_.back() + i] = r * (1 + 1e-12);
      }
      if (count == 1) break;
      count = (count + 1) / 2;
      ++level;
    }
  }
  int top() const { return static_cast<int>(offset_.size()) - 1; }
  std::size_t count(int level) const {
    return (level == top() ? centre_.size() : offset_[static_cast<std::size_t>(level) + 1]) -
           offset_[static_cast<std::size_t>(level)];
  }
  std::size_t lo(int level, std::size_t i) const { return i << level; }
  std::size_t hi(int level, std::size_t i) const { return std::min((i + 1) << level, n_) - 1; }
  std::size_t id(int level, std::size_t i) const {
    return offset_[static_cast<std::size_t>(level)] + i;
  }
  const ecef& centre(int level, std::size_t i) const { return centre_[id(level, i)]; }
  double radius(int level, std::size_t i) const { return radius_[id(level, i)]; }
  std::size_t nodes() const { return centre_.size(); }

 private:
  std::size_t n_;
  std::vector<std::size_t> offset_;
  std::vector<ecef> centre_;
  std::vector<double> radius_;
};

// The working metric: the chord between two fixes in space, bent onto a sphere of the
// ellipsoid's mean curvature where the track lies. A concave, growing function of a
// Euclidean distance, so a metric itself (the bounds below need the triangle inequality),
// and within centimetres of the ellipsoid's distance on legs of a few hundred kilometres.
struct chord_metric {
  std::span<const ecef> p;
  double two_r;
  double of_chord(double c) const {
    const double x = c / two_r;
    return x >= 1 ? two_r * std::numbers::pi / 2 : two_r * std::asin(x);
  }
  double dist(std::size_t i, std::size_t j) const { return of_chord(chord(p[i], p[j])); }
  double upper(double c) const { return of_chord(c); }
  double lower(double c) const { return of_chord(c); }
};

// The ellipsoid's distance itself. A geodesic is at least as long as its chord, and no longer
// than the arc of a circle through both ends whose curvature is the ellipsoid's greatest
// (1 / the meridian radius at the equator).
struct ellipsoid_metric {
  std::span<const track_point> t;
  double dist(std::size_t i, std::size_t j) const {
    return wgs84_distance_m(t[i].lat, t[i].lon, t[j].lat, t[j].lon);
  }
  double upper(double c) const {
    constexpr double m = kWgs84A * (1 - kWgs84F * (2 - kWgs84F));
    const double x = c / (2 * m);
    return x >= 0.99 ? 2.0040e7 : 2 * m * std::asin(x) * (1 + 1e-9) + 1e-3;
  }
  double lower(double c) const { return std::max(0.0, c - 1e-3); }
};

template <class Metric>
class searcher {
 public:
  searcher(const Metric& m, std::span<const ecef> p)
      : m_(m), p_(p), n_(p.size()), tree_(p), gap_level_(0) {}

  raw_score run() {
    ff_ = free_flight();
    raw_score best = ff_;
    triangles(&best);
    return best;
  }
  // The best free flight, found by run().
  const raw_score& free_flight_result() const { return ff_; }

  // --- Free flight: start <= tp1 <= tp2 <= tp3 <= finish, the most distance over four legs.
  // Layer k holds for each fix j the best k legs that end there; each layer's maximum over
  // the fixes before j is found by a search down the tree, whose nodes are bounded two ways:
  // by their best value plus the farthest their sphere reaches from j, and by the best value
  // carried to the node's last fix plus that fix's distance to j (triangle inequality), which
  // is exact along a straight line, where every choice of the middle points ties.
  raw_score free_flight() {
    std::vector<double> prev(n_, 0.0), next(n_, 0.0);
    std::vector<std::vector<std::uint32_t>> back(4, std::vector<std::uint32_t>(n_, 0));
    for (int leg = 0; leg < 4; ++leg) {
      layer(prev, &next, &back[static_cast<std::size_t>(leg)]);
      std::swap(prev, next);
    }
    raw_score r;
    std::size_t f = 0;
    for (std::size_t j = 1; j < n_; ++j)
      if (prev[j] > prev[f]) f = j;
    r.type = flight_type::free_flight;
    r.value_m = prev[f];
    r.turnpoints.assign(5, 0);
    r.turnpoints[4] = f;
    for (int leg = 3; leg >= 0; --leg) {
      const std::size_t k = static_cast<std::size_t>(leg);
      r.turnpoints[k] = back[k][r.turnpoints[k + 1]];
    }
    return r;
  }

 private:
  // The fixes a node's values are carried to: its last fix, and the fixes half a node and a
  // whole node further on. A noisy last fix right after the others costs the first bound
  // its zig-zag; the farther ones see the node's fixes from a distance, where it fades.
  static constexpr int kAnchors = 3;
  std::size_t anchor(int level, std::size_t node, int k) const {
    const std::size_t hi = tree_.hi(level, node);
    const std::size_t step =
        k == 0 ? 0 : (std::size_t{1} << level) * static_cast<std::size_t>(k) / 2;
    return std::min(hi + step, n_ - 1);
  }

  void layer(const std::vector<double>& prev, std::vector<double>* next,
             std::vector<std::uint32_t>* back) {
    const std::size_t nodes = tree_.nodes();
    gmax_.assign(nodes, -std::numeric_limits<double>::infinity());
    carried_.assign(nodes * kAnchors, -std::numeric_limits<double>::infinity());
    for (int l = 0; l <= tree_.top(); ++l) {
      for (std::size_t i = 0; i < n_; ++i) {
        const std::size_t node = i >> l;
        const std::size_t id = tree_.id(l, node);
        gmax_[id] = std::max(gmax_[id], prev[i]);
        for (int k = 0; k < kAnchors; ++k) {
          double& c = carried_[id * kAnchors + static_cast<std::size_t>(k)];
          c = std::max(c, prev[i] + m_.dist(i, anchor(l, node, k)));
        }
      }
    }
    struct entry {
      int level;
      std::size_t node;
      double bound;
    };
    std::vector<entry> stack;
    for (std::size_t j = 0; j < n_; ++j) {
      double best = prev[j];
      std::size_t arg = j;
      if (j > 0) {
        const std::size_t i = (*back)[j - 1];
        const double v = prev[i] + m_.dist(i, j);
        if (v > best) best = v, arg = i;
      }
      auto bound = [&](int l, std::size_t node) {
        const std::size_t id = tree_.id(l, node);
        double b =
            gmax_[id] + m_.upper(chord(tree_.centre(l, node), p_[j]) + tree_.radius(l, node));
        for (int k = 0; k < kAnchors; ++k)
          b = std::min(b, carried_[id * kAnchors + static_cast<std::size_t>(k)] +
                              m_.dist(anchor(l, node, k), j));
        return b;
      };
      stack.clear();
      stack.push_back({tree_.top(), 0, std::numeric_limits<double>::infinity()});
      while (!stack.empty()) {
        const entry e = stack.back();
        stack.pop_back();
        if (e.bound <= best + kSlackM) continue;
        if (e.level == 0) {
          const double v = prev[e.node] + m_.dist(e.node, j);
          if (v > best) best = v, arg = e.node;
          continue;
        }
        entry kids[2];
        int nk = 0;
        for (std::size_t c = 2 * e.node; c <= 2 * e.node + 1; ++c) {
          if (c >= tree_.count(e.level - 1) || tree_.lo(e.level - 1, c) > j) continue;
          const double b = bound(e.level - 1, c);
          if (b > best + kSlackM) kids[nk++] = {e.level - 1, c, b};
        }
        if (nk == 2 && kids[0].bound > kids[1].bound) std::swap(kids[0], kids[1]);
        for (int k = 0; k < nk; ++k) stack.push_back(kids[k]);
      }
      (*next)[j] = best;
      (*back)[j] = static_cast<std::uint32_t>(arg);
    }
  }

  // --- Triangles: corners a <= b <= c, the closing gap the least distance between a fix up to
  // a and a fix from c on. Best first over triples of tree nodes; a triple's bound takes the
  // farthest its spheres reach for the sides, the FAI sides' limit on the perimeter, and a
  // lower bound of the gap from a table over blocks of fixes.
  struct triple {
    double bound;
    std::uint32_t a, b, c;
    std::int8_t la, lb, lc;
    bool operator<(const triple& o) const { return bound < o.bound; }
  };

  void build_gap_table() {
    gap_level_ = 0;
    while (tree_.count(gap_level_) > 1024) ++gap_level_;
    const std::size_t k = tree_.count(gap_level_);
    blocks_ = k;
    gap_table_.assign(k * k, 0.0);
    for (std::size_t p = 0; p < k; ++p) {
      for (std::size_t q = k; q-- > p + 1;) {
        const double d = chord(tree_.centre(gap_level_, p), tree_.centre(gap_level_, q)) -
                         tree_.radius(gap_level_, p) - tree_.radius(gap_level_, q);
        double v = m_.lower(std::max(0.0, d));
        if (p > 0) v = std::min(v, gap_table_[(p - 1) * k + q]);
        if (q + 1 < k) v = std::min(v, gap_table_[p * k + q + 1]);
        gap_table_[p * k + q] = v;
      }
    }
  }

  // The least gap possible with the first corner at most x and the last at least y.
  double gap_lower(std::size_t x, std::size_t y) const {
    if (x >= y) return 0;
    const std::size_t p = x >> gap_level_, q = y >> gap_level_;
    return p < q ? gap_table_[p * blocks_ + q] : 0.0;
  }

  struct pair_entry {
    int la, lb;
    std::size_t a, b;
    double bound;  // the least distance the pair's spheres allow
  };

  struct gap_found {
    double d;
    bool exact;  // otherwise d is only known to be at least this
    std::uint32_t from, to;
  };

  // The least distance between a fix up to x and a fix from y on, when it is below cap;
  // otherwise a figure of at least cap, not exact.
  gap_found gap(std::size_t x, std::size_t y, double cap) {
    const std::uint64_t key = static_cast<std::uint64_t>(x) * n_ + y;
    auto it = gaps_.find(key);
    if (it != gaps_.end() && (it->second.exact || it->second.d >= cap)) return it->second;
    gap_found g{m_.dist(x, y), true, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
    double best = std::min(g.d, cap);
    std::vector<pair_entry>& stack = gap_stack_;
    stack.clear();
    stack.push_back({tree_.top(), tree_.top(), 0, 0, 0.0});
    auto lower = [&](const pair_entry& e) {
      const double d = chord(tree_.centre(e.la, e.a), tree_.centre(e.lb, e.b)) -
                       tree_.radius(e.la, e.a) - tree_.radius(e.lb, e.b);
      return m_.lower(std::max(0.0, d));
    };
    while (!stack.empty()) {
      const pair_entry e = stack.back();
      stack.pop_back();
      if (e.bound >= best) continue;
      if (e.la == 0 && e.lb == 0) {
        const double v = m_.dist(e.a, e.b);
        if (v < best) {
          best = v;
          if (v < g.d)
            g = {v, true, static_cast<std::uint32_t>(e.a), static_cast<std::uint32_t>(e.b)};
        }
        continue;
      }
      const bool split_a =
          e.lb == 0 || (e.la > 0 && tree_.radius(e.la, e.a) >= tree_.radius(e.lb, e.b));
      pair_entry kids[2];
      int nk = 0;
      for (std::size_t c = 0; c < 2; ++c) {
        pair_entry k = e;
        if (split_a) {
          k.la = e.la - 1;
          k.a = 2 * e.a + c;
          if (k.a >= tree_.count(k.la) || tree_.lo(k.la, k.a) > x) continue;
        } else {
          k.lb = e.lb - 1;
          k.b = 2 * e.b + c;
          if (k.b >= tree_.count(k.lb) || tree_.hi(k.lb, k.b) < y) continue;
        }
        k.bound = lower(k);
        if (k.bound < best) kids[nk++] = k;
      }
      // The nearer pair last, so it is searched first.
      if (nk == 2 && kids[0].bound < kids[1].bound) std::swap(kids[0], kids[1]);
      for (int k = 0; k < nk; ++k) stack.push_back(kids[k]);
    }
    if (g.d >= cap) g = {cap, false, 0, 0};
    gaps_[key] = g;
    return g;
  }

  double bound(const triple& t) {
    const ecef& ca = tree_.centre(t.la, t.a);
    const ecef& cb = tree_.centre(t.lb, t.b);
    const ecef& cc = tree_.centre(t.lc, t.c);
    const double ra = tree_.radius(t.la, t.a), rb = tree_.radius(t.lb, t.b),
                 rc = tree_.radius(t.lc, t.c);
    const double ab = chord(ca, cb), bc = chord(cb, cc), ca_ = chord(cc, ca);
    const double u1 = m_.upper(ab + ra + rb), u2 = m_.upper(bc + rb + rc),
                 u3 = m_.upper(ca_ + rc + ra);
    const double l1 = m_.lower(std::max(0.0, ab - ra - rb)),
                 l2 = m_.lower(std::max(0.0, bc - rb - rc)),
                 l3 = m_.lower(std::max(0.0, ca_ - rc - ra));
    const double perimeter = u1 + u2 + u3;
    const double least = l1 + l2 + l3;
    const double fai = std::min(perimeter, (std::min({u1, u2, u3}) - kFaiMarginM) / kFaiSide);
    const std::size_t x = tree_.hi(t.la, t.a), y = tree_.lo(t.lc, t.c);
    double g = gap_lower(x, y);
    auto value = [&](double gap) {
      double v = 0;
      for (const triangle_rule& r : kTriangleRules) {
        const double p = r.fai ? fai : perimeter;
        if (r.fai && p < least) continue;
        if (gap <= r.gap * p - gap_margin_m(r.gap)) v = std::max(v, r.multiplier * (p - gap));
      }
      return v;
    };
    double v = value(g);
    // Past the table's blocks, the gap itself between the last fix the first corner may take
    // and the first the last corner may take: no choice inside the triple closes better.
    if (v > floor_ + kSlackM && x < y && t.la <= gap_level_ && t.lc <= gap_level_) {
      double cap = 0;
      for (const triangle_rule& r : kTriangleRules) {
        const double p = r.fai ? fai : perimeter;
        if (r.fai && p < least) continue;
        cap = std::max(cap, std::min(r.gap * p - gap_margin_m(r.gap), p - floor_ / r.multiplier));
      }
      if (cap <= g) return 0;
      g = std::max(g, gap(x, y, std::nextafter(cap, std::numeric_limits<double>::infinity())).d);
      v = value(g);
    }
    return v;
  }

  void leaf(const triple& t, raw_score* best) {
    const std::size_t i = t.a, j = t.b, k = t.c;
    const double d1 = m_.dist(i, j), d2 = m_.dist(j, k), d3 = m_.dist(k, i);
    const double p = d1 + d2 + d3;
    const bool fai = std::min({d1, d2, d3}) >= kFaiSide * p + kFaiMarginM;
    // Only a gap below this can give a triangle better than the best so far.
    double cap = 0;
    for (const triangle_rule& r : kTriangleRules) {
      if (r.fai && !fai) continue;
      cap = std::max(cap,
                     std::min(r.gap * p - gap_margin_m(r.gap), p - best->value_m / r.multiplier));
    }
    if (cap <= 0) return;
    const gap_found g =
        i == k ? gap_found{0, true, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(k)}
               : gap(i, k, std::nextafter(cap, std::numeric_limits<double>::infinity()));
    if (!g.exact) return;
    for (const triangle_rule& r : kTriangleRules) {
      if (r.fai && !fai) continue;
      if (g.d > r.gap * p - gap_margin_m(r.gap)) continue;
      const double v = r.multiplier * (p - g.d);
      if (v > best->value_m) {
        best->type = r.type;
        best->value_m = v;
        best->turnpoints = {i, j, k};
        best->closing_from = g.from;
        best->closing_to = g.to;
      }
    }
  }

  void triangles(raw_score* best) {
    if (n_ < 2) return;
    build_gap_table();
    std::priority_queue<triple> queue;
    const auto top = static_cast<std::uint32_t>(tree_.top());
    triple root{0,
                0,
                0,
                0,
                static_cast<std::int8_t>(top),
                static_cast<std::int8_t>(top),
                static_cast<std::int8_t>(top)};
    floor_ = best->value_m;
    root.bound = bound(root);
    queue.push(root);
    while (!queue.empty()) {
      const triple t = queue.top();
      queue.pop();
      if (t.bound <= best->value_m + kSlackM) break;
      floor_ = best->value_m;
      if (t.la == 0 && t.lb == 0 && t.lc == 0) {
        leaf(t, best);
        continue;
      }
      // Split the widest of the three; the outer corners first, since they decide the gap.
      int which = 0;
      if (t.lc > t.la) which = 2;
      if (t.lb > std::max(t.la, t.lc)) which = 1;
      for (std::uint32_t half = 0; half < 2; ++half) {
        triple k = t;
        std::int8_t* level = which == 0 ? &k.la : which == 1 ? &k.lb : &k.lc;
        std::uint32_t* node = which == 0 ? &k.a : which == 1 ? &k.b : &k.c;
        *level = static_cast<std::int8_t>(*level - 1);
        *node = 2 * *node + half;
        if (*node >= tree_.count(*level)) continue;
        if (tree_.lo(k.la, k.a) > tree_.hi(k.lb, k.b) || tree_.lo(k.lb, k.b) > tree_.hi(k.lc, k.c))
          continue;
        k.bound = bound(k);
        if (k.bound > best->value_m + kSlackM) queue.push(k);
      }
    }
  }

  const Metric& m_;
  std::span<const ecef> p_;
  std::size_t n_;
  sphere_tree tree_;
  std::vector<double> gmax_, carried_;
  int gap_level_;
  std::size_t blocks_ = 0;
  std::vector<double> gap_table_;
  std::unordered_map<std::uint64_t, gap_found> gaps_;
  std::vector<pair_entry> gap_stack_;
  raw_score ff_;
  double floor_ = 0;  // the best value so far, while the triangles are bounded
};

double round2(double x) {
  // Fixed-point text of the value, as the contest's own figures are made.
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", x);
  return std::strtod(text, nullptr);
}

std::vector<ecef> positions(std::span<const track_point> track) {
  std::vector<ecef> p;
  p.reserve(track.size());
  for (const track_point& t : track) p.push_back(to_ecef(t.lat, t.lon));
  return p;
}

// Twice the Gaussian radius of curvature at the track's middle latitude, the sphere the chord
// metric bends its chords onto.
double sphere_diameter(std::span<const track_point> track) {
  double lo = track.front().lat, hi = lo;
  for (const track_point& t : track) lo = std::min(lo, t.lat), hi = std::max(hi, t.lat);
  const double phi = (lo + hi) / 2 * std::numbers::pi / 180;
  const double e2 = kWgs84F * (2 - kWgs84F);
  const double w = 1 - e2 * std::sin(phi) * std::sin(phi);
  return 2 * kWgs84A * std::sqrt(1 - e2) / w;
}

double leg_m(std::span<const track_point> t, std::size_t i, std::size_t j) {
  return wgs84_distance_m(t[i].lat, t[i].lon, t[j].lat, t[j].lon);
}

}  // namespace

const char* type_name(flight_type t) {
  switch (t) {
    case flight_type::free_flight:
      return "Free Flight";
    case flight_type::free_triangle:
      return "Free Triangle";
    case flight_type::fai_triangle:
      return "FAI Triangle";
    case flight_type::closed_free_triangle:
      return "Closed Free Triangle";
    case flight_type::closed_fai_triangle:
      return "Closed FAI Triangle";
  }
  return "Free Flight";
}

const char* type_code(flight_type t) {
  switch (t) {
    case flight_type::free_flight:
      return "od";
    case flight_type::free_triangle:
    case flight_type::closed_free_triangle:
      return "tri";
    case flight_type::fai_triangle:
    case flight_type::closed_fai_triangle:
      return "fai";
  }
  return "od";
}

double type_multiplier(flight_type t) {
  for (const triangle_rule& r : kTriangleRules)
    if (r.type == t) return r.multiplier;
  return 1.0;
}

raw_score search_xcontest(std::span<const track_point> track) {
  if (track.size() < 2) return {flight_type::free_flight, 0, std::vector<std::size_t>(5, 0), 0, 0};
  const std::vector<ecef> p = positions(track);
  const chord_metric m{p, sphere_diameter(track)};
  return searcher<chord_metric>(m, p).run();
}

raw_score search_xcontest_exact(std::span<const track_point> track) {
  if (track.size() < 2) return {flight_type::free_flight, 0, std::vector<std::size_t>(5, 0), 0, 0};
  const std::vector<ecef> p = positions(track);
  const ellipsoid_metric m{track};
  return searcher<ellipsoid_metric>(m, p).run();
}

double raw_value_m(std::span<const track_point> track, const raw_score& s) {
  const auto& tp = s.turnpoints;
  if (s.type == flight_type::free_flight) {
    if (tp.size() != 5) return 0;
    double d = 0;
    for (std::size_t k = 0; k + 1 < 5; ++k) d += leg_m(track, tp[k], tp[k + 1]);
    return d;
  }
  if (tp.size() != 3) return 0;
  const double d1 = leg_m(track, tp[0], tp[1]), d2 = leg_m(track, tp[1], tp[2]),
               d3 = leg_m(track, tp[2], tp[0]);
  const double p = d1 + d2 + d3;
  const double g = leg_m(track, s.closing_from, s.closing_to);
  for (const triangle_rule& r : kTriangleRules) {
    if (r.type != s.type) continue;
    if (r.fai && std::min({d1, d2, d3}) < kFaiSide * p + kFaiMarginM) return 0;
    if (g > r.gap * p - gap_margin_m(r.gap)) return 0;
    return r.multiplier * (p - g);
  }
  return 0;
}

namespace {

xc_score counted_free_flight(std::span<const track_point> track, const raw_score& raw) {
  xc_score out;
  out.turnpoints = raw.turnpoints;
  double d = 0;
  for (std::size_t k = 0; k + 1 < 5; ++k)
    d += round2(leg_m(track, raw.turnpoints[k], raw.turnpoints[k + 1]) / 1000);
  out.distance_km = round2(d);
  out.points = out.distance_km;
  return out;
}

}  // namespace

xc_score score_xcontest(std::span<const track_point> track) {
  if (track.empty()) return {};
  if (track.size() < 2) return counted_free_flight(track, search_xcontest(track));
  const std::vector<ecef> p = positions(track);
  const chord_metric m{p, sphere_diameter(track)};
  searcher<chord_metric> search(m, p);
  const raw_score raw = search.run();
  if (raw.type == flight_type::free_flight) return counted_free_flight(track, raw);

  // A triangle, counted as the contest counts it: rounded sides, the FAI test on them, and the
  // gap against the rounded part of the perimeter. Where the rounding takes the triangle out
  // of its kind (a side a hair under 28 %, a gap a hair over), the next kind it still meets
  // counts, and the free flight when it meets none.
  auto leg_km = [&](std::size_t i, std::size_t j) { return round2(leg_m(track, i, j) / 1000); };
  const double s1 = leg_km(raw.turnpoints[0], raw.turnpoints[1]);
  const double s2 = leg_km(raw.turnpoints[1], raw.turnpoints[2]);
  const double s3 = leg_km(raw.turnpoints[2], raw.turnpoints[0]);
  const double perimeter = round2(s1 + s2 + s3);
  const double gap_km = leg_m(track, raw.closing_from, raw.closing_to) / 1000;
  const bool fai = std::min({s1, s2, s3}) >= kFaiSide * perimeter;
  xc_score out;
  double best = -1;
  for (const triangle_rule& r : kTriangleRules) {
    if (r.fai && !fai) continue;
    if (gap_km > round2(perimeter * r.gap)) continue;
    const double points = round2((perimeter - round2(gap_km)) * r.multiplier);
    if (points > best) {
      best = points;
      out.type = r.type;
      out.points = points;
    }
  }
  const xc_score ff = counted_free_flight(track, search.free_flight_result());
  if (best < ff.points) return ff;
  out.turnpoints = raw.turnpoints;
  out.perimeter_km = perimeter;
  out.closing_km = round2(gap_km);
  out.distance_km = round2(perimeter - out.closing_km);
  out.closing_from = raw.closing_from;
  out.closing_to = raw.closing_to;
  return out;
}

}  // namespace score
