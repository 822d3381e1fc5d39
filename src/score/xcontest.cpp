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

// A rounded leg is at most this much (metres) longer than the leg.
constexpr double kRoundingM = 5.0;
// How far short of the geodesic wgs84_distance_m may fall: its iteration ends when the
// longitude on the auxiliary sphere moves by less than 1e-7 rad, which a leg of under about
// 200 m reaches after its first step, with up to 1e-7 rad (0.64 m at the equator) not yet
// taken. Longer legs take further steps and end far closer.
constexpr double kVincentyShortM = 0.7;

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
  double spread;  // relative difference to the ellipsoid's distance, at most
  double dist(std::size_t i, std::size_t j) const { return of_chord(chord(p[i], p[j])); }
  double upper(double c) const { return of_chord(c); }
  double lower(double c) const { return of_chord(c); }
  // The ellipsoid's distance (as wgs84_distance_m gives it) at most and at least, from this
  // metric's distance d. wgs84_distance_m stops when the longitude moves by 1e-7 rad, which on
  // a leg of under about 200 m leaves it up to kVincentyShortM short of the geodesic.
  double most(double d) const { return d * (1 + spread) + 0.1; }
  double least(double d) const { return std::max(0.0, d * (1 - spread) - kVincentyShortM); }
  // The distance of this metric below which the ellipsoid's can be below d.
  double reach(double d) const { return (d + kVincentyShortM) / (1 - spread) + 1e-3; }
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
  // wgs84_distance_m may fall short of the geodesic by kVincentyShortM (see chord_metric), so
  // its figures obey the triangle inequality only within that much for each leg.
  double lower(double c) const { return std::max(0.0, c - kVincentyShortM); }
  double most(double d) const { return d + kVincentyShortM; }
  double least(double d) const { return std::max(0.0, d - kVincentyShortM); }
  double reach(double d) const { return d + kVincentyShortM + 1e-3; }
};

// The contest's figures: a leg in km rounded to 0.01, and the rules of a triangle on them.
double leg_km(std::span<const track_point> t, std::size_t i, std::size_t j) {
  return contest_round(wgs84_distance_m(t[i].lat, t[i].lon, t[j].lat, t[j].lon) / 1000);
}

// The best points of a triangle with rounded sides a, b, c and the gap (km, unrounded), and
// its type; -1 when no rule takes it.
double triangle_points(double a, double b, double c, double gap_km, flight_type* type) {
  const double perimeter = contest_round(a + b + c);
  const bool fai = std::min({a, b, c}) >= kFaiSide * perimeter;
  double best = -1;
  for (const triangle_rule& r : kTriangleRules) {
    if (r.fai && !fai) continue;
    if (contest_round(gap_km) > contest_round(perimeter * r.gap)) continue;
    const double points = contest_round((perimeter - contest_round(gap_km)) * r.multiplier);
    if (points > best) best = points, *type = r.type;
  }
  return best;
}

template <class Metric>
class searcher {
 public:
  searcher(const Metric& m, std::span<const track_point> t, std::span<const ecef> p)
      : m_(m), t_(t), p_(p), n_(p.size()), tree_(p) {}

  xc_score run() {
    xc_score best = free_flight();
    triangles(&best);
    return best;
  }

 private:
  // Legs in units of the contest's 0.01 km, so that sums stay exact.
  double units(std::size_t i, std::size_t j) const { return std::round(leg_km(t_, i, j) * 100); }

  // --- Free flight: start <= tp1 <= tp2 <= tp3 <= finish, the most rounded distance over four
  // legs. Layer k holds for each fix j the best k legs that end there; each layer's maximum
  // over the fixes before j is found by a search down the tree, whose nodes are bounded two
  // ways: by their best value plus the farthest their sphere reaches from j, and by the best
  // value carried to a fix after the node plus that fix's distance to j (triangle
  // inequality), which stays tight along a straight line, where every choice of the middle
  // points ties.
  xc_score free_flight() {
    std::vector<double> prev(n_, 0.0), next(n_, 0.0);
    std::vector<std::vector<std::uint32_t>> back(4, std::vector<std::uint32_t>(n_, 0));
    for (std::size_t leg = 0; leg < 4; ++leg) {
      layer(prev, &next, &back[leg]);
      std::swap(prev, next);
    }
    std::size_t f = 0;
    for (std::size_t j = 1; j < n_; ++j)
      if (prev[j] > prev[f]) f = j;
    xc_score r;
    r.turnpoints.assign(5, 0);
    r.turnpoints[4] = f;
    for (std::size_t leg = 4; leg-- > 0;) r.turnpoints[leg] = back[leg][r.turnpoints[leg + 1]];
    double d = 0;
    for (std::size_t k = 0; k + 1 < 5; ++k) d += leg_km(t_, r.turnpoints[k], r.turnpoints[k + 1]);
    r.distance_km = contest_round(d);
    r.points = r.distance_km;
    return r;
  }

  // The fixes a node's values are carried to: its last fix, and the fixes half a node and a
  // whole node further on. A noisy last fix right after the others costs the first bound
  // its zig-zag; the farther ones see the node's fixes from a distance, where it fades.
  static constexpr std::size_t kAnchors = 3;
  std::size_t anchor(int level, std::size_t node, std::size_t k) const {
    const std::size_t hi = tree_.hi(level, node);
    return std::min(hi + ((std::size_t{1} << level) * k) / 2, n_ - 1);
  }

  void layer(const std::vector<double>& prev, std::vector<double>* next,
             std::vector<std::uint32_t>* back) {
    const std::size_t nodes = tree_.nodes();
    // In metres: the best value of the node, and the best value plus the distance to each
    // anchor, both as the ellipsoid's distance at most.
    gmax_.assign(nodes, -std::numeric_limits<double>::infinity());
    carried_.assign(nodes * kAnchors, -std::numeric_limits<double>::infinity());
    for (int l = 0; l <= tree_.top(); ++l) {
      for (std::size_t i = 0; i < n_; ++i) {
        const std::size_t node = i >> l;
        const std::size_t id = tree_.id(l, node);
        gmax_[id] = std::max(gmax_[id], prev[i] * 10);
        for (std::size_t k = 0; k < kAnchors; ++k) {
          double& c = carried_[id * kAnchors + k];
          c = std::max(c, prev[i] * 10 + m_.most(m_.dist(i, anchor(l, node, k))));
        }
      }
    }
    struct entry {
      int level;
      std::size_t node;
      double bound;  // units
    };
    std::vector<entry> stack;
    for (std::size_t j = 0; j < n_; ++j) {
      double best = prev[j];
      std::size_t arg = j;
      // The previous fix's choice and its neighbours first: along a line, their legs round
      // differently, and one that rounds up sets a bar the rest rarely reach.
      if (j > 0) {
        const std::size_t c = (*back)[j - 1];
        for (std::size_t i = c > 2 ? c - 2 : 0; i <= std::min(c + 2, j); ++i) {
          const double v = prev[i] + units(i, j);
          if (v > best) best = v, arg = i;
        }
      }
      // The most a fix of the node can give, in units; only a whole unit more than the best
      // improves on it.
      // The most a fix of the node can give, in units; only a whole unit more than the best
      // improves on it, so the bounds stop as soon as one falls below that.
      auto bound = [&](int l, std::size_t node) {
        const std::size_t id = tree_.id(l, node);
        const double bar = (best + 1) * 10 - kRoundingM;
        double b = gmax_[id] +
                   m_.most(m_.upper(chord(tree_.centre(l, node), p_[j]) + tree_.radius(l, node)));
        for (std::size_t k = 0; k < kAnchors && b >= bar; ++k)
          b = std::min(b, carried_[id * kAnchors + k] + m_.most(m_.dist(anchor(l, node, k), j)));
        return (b + kRoundingM) / 10;
      };
      stack.clear();
      stack.push_back({tree_.top(), 0, std::numeric_limits<double>::infinity()});
      while (!stack.empty()) {
        const entry e = stack.back();
        stack.pop_back();
        if (e.bound < best + 1) continue;
        if (e.level == 0) {
          const double v = prev[e.node] + units(e.node, j);
          if (v > best) best = v, arg = e.node;
          continue;
        }
        entry kids[2];
        int nk = 0;
        for (std::size_t c = 2 * e.node; c <= 2 * e.node + 1; ++c) {
          if (c >= tree_.count(e.level - 1) || tree_.lo(e.level - 1, c) > j) continue;
          const double b = bound(e.level - 1, c);
          if (b >= best + 1) kids[nk++] = {e.level - 1, c, b};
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
  // lower bound of the gap: from a table over blocks of fixes, and for small triples the gap
  // between the last fix the first corner may take and the first the last corner may take.
  // Bounds allow for the rounding of every leg; leaves are counted as the contest counts them.
  // Nodes of at most 2^kPairLevel fixes bound a side by its pairs of fixes.
  static constexpr int kPairLevel = 3;

  struct triple {
    double bound;  // points
    std::uint32_t a, b, c;
    std::int8_t la, lb, lc;
    bool refined;  // the bound has taken the exact gap where it can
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

  // The least gap (this metric) possible with the first corner at most x and the last at
  // least y, from the table.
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

  // The most node pairs one search of a gap visits; flights need a few dozen.
  static constexpr std::size_t kMostGapSteps = 1 << 12;

  struct gap_found {
    double d;    // this metric
    bool exact;  // otherwise d is only known to be at least this
    std::uint32_t from, to;
    bool cut = false;  // the search stopped at kMostGapSteps (not tried again)
  };

  // The least distance (this metric) between a fix up to x and a fix from y on, when it is
  // below cap; otherwise a figure of at least cap, not exact. Nearest pairs of nodes first.
  gap_found gap(std::size_t x, std::size_t y, double cap) {
    const std::uint64_t key = static_cast<std::uint64_t>(x) * n_ + y;
    auto it = gaps_.find(key);
    if (it != gaps_.end() && (it->second.exact || it->second.cut || it->second.d >= cap)) {
      if (it->second.cut) cut_short_ = true;
      return it->second;
    }
    gap_found g{m_.dist(x, y), true, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
    double best = std::min(g.d, cap);
    auto lower = [&](const pair_entry& e) {
      const double d = chord(tree_.centre(e.la, e.a), tree_.centre(e.lb, e.b)) -
                       tree_.radius(e.la, e.a) - tree_.radius(e.lb, e.b);
      return m_.lower(std::max(0.0, d));
    };
    std::vector<pair_entry>& stack = gap_stack_;
    stack.clear();
    stack.push_back({tree_.top(), tree_.top(), 0, 0, 0.0});
    std::size_t steps = 0;
    while (!stack.empty()) {
      const pair_entry e = stack.back();
      stack.pop_back();
      if (e.bound >= best) continue;
      if (++steps > kMostGapSteps) {
        // Cut short (only fixes scattered over the globe get here): what is left on the stack
        // bounds the gap from below.
        double least = std::min(best, e.bound);
        for (const pair_entry& r : stack) least = std::min(least, r.bound);
        g = {least, false, 0, 0, true};
        cut_short_ = true;
        gaps_[key] = g;
        return g;
      }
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

  // The most points a triangle of the triple can score. Rounding never turns a smaller figure
  // into a larger one, so the contest's rounding of the bounds bounds the rounded figures:
  // each side at most its farthest reach rounded, the gap at least its nearest rounded.
  double bound(const triple& t, bool refine) {
    const ecef& ca = tree_.centre(t.la, t.a);
    const ecef& cb = tree_.centre(t.lb, t.b);
    const ecef& cc = tree_.centre(t.lc, t.c);
    const double ra = tree_.radius(t.la, t.a), rb = tree_.radius(t.lb, t.b),
                 rc = tree_.radius(t.lc, t.c);
    const double ab = chord(ca, cb), bc = chord(cb, cc), ca_ = chord(cc, ca);
    auto most_km = [&](double d) { return contest_round(m_.most(d) / 1000); };
    auto least_km = [&](double d) { return contest_round(m_.least(d) / 1000); };
    // Each side's reach: from the spheres, or for nodes of a few fixes from every pair.
    double far[3], near[3];
    const int levels[3] = {t.la, t.lb, t.lc};
    const std::size_t nodes[3] = {t.a, t.b, t.c};
    const double centre_gap[3] = {ab, bc, ca_};
    const double radii[3] = {ra + rb, rb + rc, rc + ra};
    for (int s = 0; s < 3; ++s) {
      const int p = s, q = (s + 1) % 3;
      if (levels[p] <= kPairLevel && levels[q] <= kPairLevel) {
        // Squared chords, the metric growing with the chord.
        double most = 0, fewest = std::numeric_limits<double>::infinity();
        for (std::size_t i = tree_.lo(levels[p], nodes[p]); i <= tree_.hi(levels[p], nodes[p]); ++i)
          for (std::size_t j = tree_.lo(levels[q], nodes[q]); j <= tree_.hi(levels[q], nodes[q]);
               ++j) {
            const double dx = p_[i].x - p_[j].x, dy = p_[i].y - p_[j].y, dz = p_[i].z - p_[j].z;
            const double c2 = dx * dx + dy * dy + dz * dz;
            most = std::max(most, c2), fewest = std::min(fewest, c2);
          }
        far[s] = m_.upper(std::sqrt(most));
        near[s] = m_.lower(std::sqrt(fewest));
      } else {
        far[s] = m_.upper(centre_gap[s] + radii[s]);
        near[s] = m_.lower(std::max(0.0, centre_gap[s] - radii[s]));
      }
    }
    const double u1 = most_km(far[0]), u2 = most_km(far[1]), u3 = most_km(far[2]);
    const double least = least_km(near[0]) + least_km(near[1]) + least_km(near[2]);
    const double perimeter = u1 + u2 + u3;
    // FAI: every rounded side at least 28 % of the rounded perimeter.
    const double fai = std::min(perimeter, std::min({u1, u2, u3}) / kFaiSide);
    const std::size_t x = tree_.hi(t.la, t.a), y = tree_.lo(t.lc, t.c);
    // g: the gap in km at least, unrounded.
    auto value = [&](double g) {
      double v = 0;
      for (const triangle_rule& r : kTriangleRules) {
        const double p = r.fai ? fai : perimeter;
        if (r.fai && p < least) continue;
        if (contest_round(g) <= contest_round(r.gap * p))
          v = std::max(v, contest_round((p - contest_round(g)) * r.multiplier));
      }
      return v;
    };
    double g = m_.least(gap_lower(x, y)) / 1000;
    double v = value(g);
    if (refine && v >= floor_ + 0.01 - 1e-9 && x < y && t.la <= gap_level_ && t.lc <= gap_level_) {
      // Only a gap (km) below cap lets a rule take the triangle and beat the best so far.
      double cap = 0;
      for (const triangle_rule& r : kTriangleRules) {
        const double p = r.fai ? fai : perimeter;
        if (r.fai && p < least) continue;
        cap = std::max(
            cap, std::min(contest_round(r.gap * p), p - (floor_ + 0.005) / r.multiplier + 0.005));
      }
      if (cap < g) return 0;
      // Taken with the first corner's limit moved up to the end of its block of eight fixes and
      // the last corner's down to the start of its own, a bound still (the gap only shrinks
      // as the limits widen), and shared by more triples.
      const std::size_t wx = std::min(x | 7, n_ - 1), wy = y & ~std::size_t{7};
      if (wx < wy) g = std::max(g, m_.least(gap(wx, wy, m_.reach(cap * 1000 + 1e-6)).d) / 1000);
      v = value(g);
    }
    return v;
  }

  void leaf(const triple& t, xc_score* best) {
    const std::size_t i = t.a, j = t.b, k = t.c;
    const double s1 = leg_km(t_, i, j), s2 = leg_km(t_, j, k), s3 = leg_km(t_, k, i);
    const double perimeter = contest_round(s1 + s2 + s3);
    const bool fai = std::min({s1, s2, s3}) >= kFaiSide * perimeter;
    // The largest gap (km) a rule takes that could still beat the best.
    double cap = -1;
    for (const triangle_rule& r : kTriangleRules) {
      if (r.fai && !fai) continue;
      const double beat = perimeter - (best->points + 0.005) / r.multiplier;
      // Rounded, the gap must not pass either figure: the gap itself may be 0.005 more.
      cap = std::max(cap, std::min(contest_round(perimeter * r.gap), beat) + 0.005);
    }
    if (cap < 0) return;
    gap_found g{0, true, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(k)};
    if (i != k) {
      cut_short_ = false;
      g = gap(i, k, m_.reach(cap * 1000));
      if (cut_short_) best->optimal = false;
      if (!g.exact) return;
    }
    const double gap_km =
        wgs84_distance_m(t_[g.from].lat, t_[g.from].lon, t_[g.to].lat, t_[g.to].lon) / 1000;
    flight_type type = flight_type::free_flight;
    const double points = triangle_points(s1, s2, s3, gap_km, &type);
    if (points > best->points) {
      best->type = type;
      best->points = points;
      best->perimeter_km = perimeter;
      best->closing_km = contest_round(gap_km);
      best->distance_km = contest_round(perimeter - best->closing_km);
      best->turnpoints = {i, j, k};
      best->closing_from = g.from;
      best->closing_to = g.to;
    }
  }

  void triangles(xc_score* best) {
    if (n_ < 2) return;
    build_gap_table();
    std::priority_queue<triple> queue;
    const auto top = static_cast<std::int8_t>(tree_.top());
    floor_ = best->points;
    triple root{0, 0, 0, 0, top, top, top, false};
    root.bound = bound(root, false);
    queue.push(root);
    // A triple enters the queue with the table's bound on its gap; the exact gap, which costs
    // a search of its own, is taken only when the triple comes to the front, and the triple
    // goes back into the queue with the bound it gives.
    std::size_t taken = 0;
    while (!queue.empty()) {
      triple t = queue.top();
      queue.pop();
      if (t.bound < best->points + 0.01 - 1e-9) break;
      if (++taken > kMostTriples) {
        best->optimal = false;
        break;
      }
      floor_ = best->points;
      if (!t.refined) {
        t.refined = true;
        t.bound = bound(t, true);
        if (t.bound >= best->points + 0.01 - 1e-9) queue.push(t);
        continue;
      }
      if (t.la == 0 && t.lb == 0 && t.lc == 0) {
        leaf(t, best);
        continue;
      }
      // Split the widest sphere of the three (the loosest part of the bound); on a tie the
      // outer corners first, since they decide the gap.
      const double wa = t.la > 0 ? tree_.radius(t.la, t.a) : -1;
      const double wb = t.lb > 0 ? tree_.radius(t.lb, t.b) : -1;
      const double wc = t.lc > 0 ? tree_.radius(t.lc, t.c) : -1;
      int which = 0;
      if (wc > wa) which = 2;
      if (wb > std::max(wa, wc)) which = 1;
      for (std::uint32_t half = 0; half < 2; ++half) {
        triple k = t;
        std::int8_t* level = which == 0 ? &k.la : which == 1 ? &k.lb : &k.lc;
        std::uint32_t* node = which == 0 ? &k.a : which == 1 ? &k.b : &k.c;
        *level = static_cast<std::int8_t>(*level - 1);
        *node = 2 * *node + half;
        if (*node >= tree_.count(*level)) continue;
        if (tree_.lo(k.la, k.a) > tree_.hi(k.lb, k.b) || tree_.lo(k.lb, k.b) > tree_.hi(k.lc, k.c))
          continue;
        k.refined = false;
        k.bound = bound(k, false);
        if (k.bound >= best->points + 0.01 - 1e-9) queue.push(k);
      }
    }
  }

  const Metric& m_;
  std::span<const track_point> t_;
  std::span<const ecef> p_;
  std::size_t n_;
  sphere_tree tree_;
  std::vector<double> gmax_, carried_;
  int gap_level_ = 0;
  std::size_t blocks_ = 0;
  std::vector<double> gap_table_;
  std::unordered_map<std::uint64_t, gap_found> gaps_;
  std::vector<pair_entry> gap_stack_;
  double floor_ = 0;        // the best points so far, while the triangles are bounded
  bool cut_short_ = false;  // the last gap search stopped at kMostGapSteps
};

std::vector<ecef> positions(std::span<const track_point> track) {
  std::vector<ecef> p;
  p.reserve(track.size());
  for (const track_point& t : track) p.push_back(to_ecef(t.lat, t.lon));
  return p;
}

// The chord metric for the track: the sphere of the Gaussian radius of curvature at the
// middle of its latitudes, and how far its distances may stray from the ellipsoid's, which
// grows with the square of the track's extent (measured: 3.3e-5 over 10 degrees, 3e-6 over 3,
// 3e-7 over 1, the largest at the equator; the allowance is a quarter more, and the tests
// check it over the globe).
chord_metric metric_for(std::span<const track_point> track, std::span<const ecef> p) {
  double lo = track.front().lat, hi = lo;
  for (const track_point& t : track) lo = std::min(lo, t.lat), hi = std::max(hi, t.lat);
  const double phi = (lo + hi) / 2 * std::numbers::pi / 180;
  const double e2 = kWgs84F * (2 - kWgs84F);
  const double w = 1 - e2 * std::sin(phi) * std::sin(phi);
  ecef mn = p.front(), mx = p.front();
  for (const ecef& q : p) {
    mn = {std::min(mn.x, q.x), std::min(mn.y, q.y), std::min(mn.z, q.z)};
    mx = {std::max(mx.x, q.x), std::max(mx.y, q.y), std::max(mx.z, q.z)};
  }
  const double extent_deg = chord(mn, mx) / 111195.0;
  // The spread shrinks towards the poles with the square of the cosine of the latitude
  // (measured: 0.48 of the equator's at 46 degrees, 0.27 at 60, 0.09 at 75), taken at the
  // track's latitude nearest the equator, and never below a tenth of the equator's.
  const double nearest = lo <= 0 && hi >= 0 ? 0 : std::min(std::fabs(lo), std::fabs(hi));
  const double c = std::cos(nearest * std::numbers::pi / 180);
  const double spread =
      std::max(2e-7, 5e-5 * (extent_deg / 10) * (extent_deg / 10) * std::max(0.1, c * c));
  return chord_metric{p, 2 * kWgs84A * std::sqrt(1 - e2) / w, std::min(spread, 0.5)};
}

}  // namespace

double contest_round(double x) {
  // The integer n nearest to 100 x, a tie going away from zero, taken on the exact value of
  // 100 x: the product's own rounding error (by fma) decides a product that lands on .5.
  if (!std::isfinite(x)) return x;
  const double a = std::fabs(x);
  const double y = a * 100;
  const double e = std::fma(a, 100, -y);
  const double whole = std::floor(y);
  double n = std::round(y);
  if (y - whole == 0.5) n = e >= 0 ? whole + 1 : whole;
  return std::copysign(n / 100, x);
}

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

xc_score score_xcontest(std::span<const track_point> track) {
  if (track.empty()) return {};
  if (track.size() == 1) return {flight_type::free_flight, 0, 0, 0, 0, {0, 0, 0, 0, 0}, 0, 0};
  const std::vector<ecef> p = positions(track);
  const chord_metric m = metric_for(track, p);
  return searcher<chord_metric>(m, track, p).run();
}

xc_score score_xcontest_exact(std::span<const track_point> track) {
  if (track.empty()) return {};
  if (track.size() == 1) return {flight_type::free_flight, 0, 0, 0, 0, {0, 0, 0, 0, 0}, 0, 0};
  const std::vector<ecef> p = positions(track);
  const ellipsoid_metric m{track};
  return searcher<ellipsoid_metric>(m, track, p).run();
}

double counted_points(std::span<const track_point> track, const xc_score& s) {
  const auto& tp = s.turnpoints;
  for (std::size_t i : tp)
    if (i >= track.size()) return 0;
  if (s.type == flight_type::free_flight) {
    if (tp.size() != 5) return 0;
    for (std::size_t k = 0; k + 1 < 5; ++k)
      if (tp[k] > tp[k + 1]) return 0;
    double d = 0;
    for (std::size_t k = 0; k + 1 < 5; ++k) d += leg_km(track, tp[k], tp[k + 1]);
    return contest_round(d);
  }
  if (tp.size() != 3 || tp[0] > tp[1] || tp[1] > tp[2] || s.closing_from > tp[0] ||
      s.closing_to < tp[2] || s.closing_to >= track.size())
    return 0;
  const double gap_km = wgs84_distance_m(track[s.closing_from].lat, track[s.closing_from].lon,
                                         track[s.closing_to].lat, track[s.closing_to].lon) /
                        1000;
  // The points of the type s names, when its rule takes the triangle.
  for (const triangle_rule& r : kTriangleRules) {
    if (r.type != s.type) continue;
    const double a = leg_km(track, tp[0], tp[1]), b = leg_km(track, tp[1], tp[2]),
                 c = leg_km(track, tp[2], tp[0]);
    const double perimeter = contest_round(a + b + c);
    if (r.fai && std::min({a, b, c}) < kFaiSide * perimeter) return 0;
    if (contest_round(gap_km) > contest_round(perimeter * r.gap)) return 0;
    return contest_round((perimeter - contest_round(gap_km)) * r.multiplier);
  }
  return 0;
}

}  // namespace score
