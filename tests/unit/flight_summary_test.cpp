#include "convert/flight_summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "testkit/flight_sample.h"
#include "testkit/flight_writer.h"

namespace {

constexpr int32_t kLat0 = 46 * 60000;
constexpr int32_t kLon0 = 14 * 60000;
// One 1/60000 degree of latitude on the sphere of 6371 km.
const double kMetresPerUnit = kEarthRadiusM * 3.14159265358979323846 / 180.0 / 60000.0;

std::vector<track_fix> read_bytes(std::vector<uint8_t> bytes, bool* whole) {
  FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
  std::vector<track_fix> fixes;
  *whole = read_track(f, &fixes);
  std::fclose(f);
  return fixes;
}

// A flight whose figures are known: a minute at rest at 23:50, then 500 s due north at 11
// units (20.4 m/s) a second and 500 s back, then a minute at rest again. Pressure altitude
// 500 m at rest; on the way 500 -> 1500 -> 300 -> 1200 m, so the largest rise is the first
// climb of 1000 m although the second one starts lower. GNSS altitude 30 m above. An invalid
// fix far to the north with a GNSS altitude of 9999 m counts for neither. With wrap_clock the
// recorder starts its seconds again at 0 after midnight instead of counting on.
std::vector<uint8_t> out_and_back(bool wrap_clock) {
  flight_writer w;
  w.start(1);
  w.date(15, 7, 26);
  w.identity("KVT", 123);
  w.fix_mask(0x0001);
  const int16_t fxa[] = {30};
  const int32_t t0 = 23 * 3600 + 50 * 60;
  auto fix = [&](bool valid, int32_t t, int32_t lat, int pressure, int gnss) {
    w.fix(valid, wrap_clock && t >= 86400 ? t - 86400 : t, lat, kLon0, int16_t(pressure),
          int16_t(gnss));
    w.fix_extension(fxa);
  };
  for (int k = 0; k < 60; ++k) fix(true, t0 + k, kLat0, 500, 530);
  for (int k = 1; k <= 1000; ++k) {
    const int north = 11 * (k <= 500 ? k : 1000 - k);
    const double p = k <= 250   ? 500 + 4.0 * k
                     : k <= 500 ? 1500 - 4.8 * (k - 250)
                                : 300 + 1.8 * (k - 500);
    const int pressure = int(std::lround(p));
    fix(true, t0 + 59 + k, kLat0 + north, pressure, pressure + 30);
    if (k == 300) fix(false, t0 + 59 + k, kLat0 + 60000, 1000, 9999);
  }
  for (int k = 1; k <= 60; ++k) fix(true, t0 + 1059 + k, kLat0, 500, 530);
  w.end();
  return w.file();
}

track_fix at(int64_t t, int32_t north, int16_t pressure = 500, bool valid = true) {
  return track_fix{t, kLat0 + north, kLon0, pressure, int16_t(pressure + 30), valid};
}

}  // namespace

TEST(FlightSummary, KnownFlightAcrossMidnightInBothClockForms) {
  for (bool wrap : {false, true}) {
    SCOPED_TRACE(wrap ? "clock starts again at 0" : "clock counts past 24 h");
    bool whole = false;
    const std::vector<track_fix> fixes = read_bytes(out_and_back(wrap), &whole);
    EXPECT_TRUE(whole);
    ASSERT_EQ(fixes.size(), 1121u);
    const flight_summary s = summarise_track(fixes);
    EXPECT_TRUE(s.flown);
    EXPECT_EQ(s.takeoff, 85859);
    EXPECT_EQ(s.landing, 86859);
    EXPECT_EQ(s.max_pressure_alt, 1500);
    EXPECT_EQ(s.max_gnss_alt, 1530);
    EXPECT_EQ(s.gain, 1000);
    EXPECT_NEAR(s.distance_m, 11000 * kMetresPerUnit, 0.5);
    EXPECT_NEAR(s.farthest_m, 5500 * kMetresPerUnit, 0.5);
    EXPECT_EQ(summary_text(s),
              "take-off 23:50:59, landing 00:07:39, duration 0:16:40, max altitude 1500 m "
              "(GNSS 1530 m), gain 1000 m, track 20.4 km, farthest 10.2 km");
  }
}

TEST(FlightSummary, AFileCutShortGivesTheFixesUpToItsEnd) {
  std::vector<uint8_t> bytes = out_and_back(false);
  bytes.resize(bytes.size() / 2);
  bool whole = true;
  const std::vector<track_fix> fixes = read_bytes(bytes, &whole);
  EXPECT_FALSE(whole);
  EXPECT_GT(fixes.size(), 400u);
  EXPECT_LT(fixes.size(), 700u);
  EXPECT_EQ(fixes.front().time, 85800);
}

// Take-off needs 10 s of ground speed of 30 km/h or more; landing is the end of the last such
// stretch, and a slow stretch between two counts as flight.
TEST(FlightSummary, TakeOffAndLandingFromSustainedGroundSpeed) {
  struct Case {
    const char* what;
    std::vector<track_fix> fixes;
    bool flown;
    int64_t takeoff, landing;
  };
  auto track = [](std::initializer_list<std::pair<int, int>> steps) {
    // (seconds, units north per second) legs from t = 1000 at rest.
    std::vector<track_fix> v{at(1000, 0)};
    for (const auto& [seconds, speed] : steps)
      for (int i = 0; i < seconds; ++i) {
        const track_fix& p = v.back();
        v.push_back(at(p.time + 1, p.latitude - kLat0 + speed));
      }
    return v;
  };
  // 5 units a second is 9.3 m/s (33 km/h), 4 units 7.4 m/s (27 km/h).
  const Case cases[] = {
      {"wandering on the ground", track({{60, 1}, {60, -1}}), false, 0, 0},
      {"just below the speed", track({{60, 4}}), false, 0, 0},
      {"just above it", track({{5, 0}, {60, 5}, {5, 0}}), true, 1005, 1065},
      {"a jump of 9 s", track({{5, 0}, {9, 40}, {60, 0}}), false, 0, 0},
      {"a stretch of 10 s", track({{5, 0}, {10, 40}, {60, 0}}), true, 1005, 1015},
      {"slow while soaring", track({{5, 0}, {30, 20}, {40, 1}, {30, 20}, {9, 0}}), true, 1005,
       1105},
      {"a spike after landing", track({{30, 20}, {20, 0}, {3, 50}, {20, 0}}), true, 1000, 1030},
  };
  for (const Case& c : cases) {
    const flight_summary s = summarise_track(c.fixes);
    EXPECT_EQ(s.flown, c.flown) << c.what;
    EXPECT_EQ(s.takeoff, c.takeoff) << c.what;
    EXPECT_EQ(s.landing, c.landing) << c.what;
    if (!c.flown) {
      EXPECT_EQ(s.distance_m, 0.0) << c.what;
    }
  }
  // Two fixes of the same second and invalid fixes between do not break a stretch; a
  // time that goes back does.
  std::vector<track_fix> v = track({{5, 0}, {6, 20}});
  v.push_back(v.back());
  v.push_back(at(v.back().time, 60000, 500, false));
  for (int i = 1; i <= 6; ++i) v.push_back(at(v.back().time + 1, v[11].latitude - kLat0 + 20 * i));
  flight_summary s = summarise_track(v);
  EXPECT_TRUE(s.flown);
  EXPECT_EQ(s.takeoff, 1005);
  EXPECT_EQ(s.landing, 1017);
  v = track({{5, 0}, {6, 20}});
  v.push_back(at(v.back().time - 100, v.back().latitude - kLat0 + 20));
  for (int i = 0; i < 6; ++i) v.push_back(at(v.back().time + 1, v.back().latitude - kLat0 + 20));
  EXPECT_FALSE(summarise_track(v).flown);
}

TEST(FlightSummary, GainIsTheLargestRiseFromALowToALaterHigh) {
  struct Case {
    std::vector<int16_t> pressure;
    int gain, max;
  };
  const Case cases[] = {
      {{500, 1500, 300, 1400}, 1100, 1500},
      {{1000, 1200, 300, 1100}, 800, 1200},
      {{900, 800, 700}, 0, 900},
      {{-50, 20, -120, -10}, 110, 20},
      {{700}, 0, 700},
  };
  for (const Case& c : cases) {
    std::vector<track_fix> v;
    for (int16_t p : c.pressure) v.push_back(at(int64_t(v.size()) * 60, 0, p));
    const flight_summary s = summarise_track(v);
    EXPECT_EQ(s.gain, c.gain) << c.pressure.size() << " fixes from " << c.pressure[0];
    EXPECT_EQ(s.max_pressure_alt, c.max);
  }
}

TEST(FlightSummary, TextsWithoutFlightOrFixes) {
  EXPECT_EQ(summary_text(summarise_track({})), "no fixes");
  const std::vector<track_fix> ground = {at(43200, 0, 480, false), at(43201, 0, 481, false)};
  EXPECT_EQ(summary_text(summarise_track(ground)),
            "take-off --:--:--, landing --:--:--, duration --:--:--, max altitude 481 m "
            "(GNSS -- m), gain 1 m, track 0.0 km, farthest 0.0 km");
  EXPECT_EQ(time_of_day_text(0), "00:00:00");
  EXPECT_EQ(time_of_day_text(90061), "01:01:01");
  EXPECT_EQ(time_of_day_text(-1), "23:59:59");
  EXPECT_EQ(duration_text(0), "0:00:00");
  EXPECT_EQ(duration_text(36000 + 59), "10:00:59");
}

TEST(FlightSummary, GreatCircleDistancesOnTheSphere) {
  const double quarter = kEarthRadiusM * 3.14159265358979323846 / 2;
  EXPECT_NEAR(great_circle_m(0, 0, 90 * 60000, 0), quarter, 1e-6);
  EXPECT_NEAR(great_circle_m(0, -60000, 0, 60000), 2 * 60000 * kMetresPerUnit, 1e-6);
  EXPECT_NEAR(great_circle_m(0, 179 * 60000, 0, -179 * 60000), 2 * 60000 * kMetresPerUnit, 1e-6);
  EXPECT_NEAR(great_circle_m(90 * 60000, 0, -90 * 60000, 0), 2 * quarter, 1e-3);
  EXPECT_EQ(great_circle_m(kLat0, kLon0, kLat0, kLon0), 0.0);
}

TEST(FlightSummary, ProfileHoldsTheHighestAltitudeOfEachColumn) {
  // Ten minutes from 23:55 over midnight in five columns of two minutes; the third column
  // (23:59-00:01) has no fix.
  std::vector<track_fix> v;
  for (int m : {0, 1, 2, 3, 6, 7, 8, 9})
    v.push_back(at(86100 + int64_t(m) * 60, 0, int16_t(100 * m + 50)));
  v.push_back(at(86100 + 599, 0, 20));
  const altitude_profile p = profile_track(v, 5);
  EXPECT_EQ(p.first, 86100);
  EXPECT_EQ(p.last, 86699);
  EXPECT_EQ(p.highest, (std::vector<int>{150, 350, kNoAltitude, 750, 950}));
  EXPECT_EQ(p.lowest, (std::vector<int>{50, 250, kNoAltitude, 650, 20}));
  EXPECT_EQ(profile_track({}, 3).highest, std::vector<int>(3, kNoAltitude));
}

// A sample flight as kvt-flightgen writes it: take-off in its ground roll, landing in its last
// minute, the highest altitudes those of its fixes.
TEST(FlightSummary, SampleFlightOfTheTestKit) {
  sample_options o;
  o.duration_s = 1800;
  const sample_flight sample = generate_sample_flight(o);
  bool whole = false;
  const std::vector<track_fix> fixes =
      read_bytes(finish_flight(sample.stream, sample.decrypt), &whole);
  EXPECT_TRUE(whole);
  ASSERT_EQ(fixes.size(), sample.fixes.size());
  const flight_summary s = summarise_track(fixes);
  int pressure = -32768, gnss = -32768;
  for (const sample_fix& f : sample.fixes) {
    pressure = std::max<int>(pressure, f.pressure_alt);
    gnss = std::max<int>(gnss, f.gnss_alt);
  }
  EXPECT_EQ(s.max_pressure_alt, pressure);
  EXPECT_EQ(s.max_gnss_alt, gnss);
  ASSERT_TRUE(s.flown);
  EXPECT_GE(s.takeoff, o.start_time + 3);
  EXPECT_LE(s.takeoff, o.start_time + 12);
  EXPECT_GE(s.landing, o.start_time + int32_t(o.duration_s) - 90);
  EXPECT_LT(s.landing, o.start_time + int32_t(o.duration_s) - 30);
  EXPECT_GT(s.distance_m, s.farthest_m);
}
