// The flight window (F3 in the logbook window): its figures, and the barogram it draws.
#include "data/flight_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "convert/flight_summary.h"
#include "score/flight_score.h"
#include "testkit/flight_sample.h"
#include "unit/logbook_window_fixture.h"

using namespace window_test;

// The flight window opens from the logbook window.
using FlightWindow = LogbookWindow;

TEST_F(FlightWindow, F3ShowsTheFiguresAndTheBarogramOfAFlightOnDisk) {
  three_flights();
  sample_options o;
  o.duration_s = 1800;
  // Flight 1 of the list is the sample: its date, serial, flight number and memory range.
  o.day = 25;
  o.month = 5;
  o.year = 98;
  o.serial = 0;
  const std::vector<uint8_t> flight = unsigned_sample_file(o);
  const uint32_t data = uint32_t(flight.size() - 256);
  book.faidata[0][dirrec::kFlightOfDay + 1] = 1;
  dirrec::put_span(book.faidata[0], 0, 0, data / kPageSize, data % kPageSize);
  write_file("85PK0001.KVT", flight);
  write_file("85NK0000.KVT", {'E', 'A', 'R', 'L', 'I', 'E', 'R'});
  run({kDown, kF3, kUp, kF3, 'x', kEsc, kDown, kDown, kF3, kEsc, kEsc});
  const auto& seen = term_->seen;
  ASSERT_EQ(seen.size(), 11u);
  const std::string note = "   Flight 2 is not in the download folder: F2 downloads it";
  EXPECT_EQ(seen[2][24], note + std::string(80 - note.size(), ' '));
  EXPECT_EQ(seen[3][24].substr(0, 12), "   Esc Exit ");

  std::vector<uint8_t> bytes = flight;
  FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
  std::vector<track_fix> fixes;
  ASSERT_TRUE(read_track(f, &fixes));
  std::fclose(f);
  const flight_summary sum = summarise_track(fixes);
  ASSERT_TRUE(sum.flown);
  char line[4][100];
  std::snprintf(line[0], sizeof line[0], "Take-off  %s    Landing  %s    Duration  %s",
                time_of_day_text(sum.takeoff).c_str(), time_of_day_text(sum.landing).c_str(),
                duration_text(sum.duration()).c_str());
  std::snprintf(line[1], sizeof line[1], "Max altitude  %d m (GNSS %d m)    Gain  %d m",
                sum.max_pressure_alt, sum.max_gnss_alt, sum.gain);
  std::snprintf(line[2], sizeof line[2], "Track  %.1f km    Farthest from take-off  %.1f km",
                sum.distance_m / 1000.0, sum.farthest_m / 1000.0);
  std::snprintf(line[3], sizeof line[3], "Score  %s",
                score::score_text(score::score_xcontest(score::scoring_track(fixes))).c_str());
  for (const Screen& s : {seen[4], seen[5]}) {
    EXPECT_EQ(s[2].substr(3, 27), "\xC9\xCD Flight 1: 85PK0001.KVT \xCD");
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(s[size_t(3 + i)].substr(6, std::strlen(line[i])), line[i]);
    // The chart: screen rows 8-20 from column 14; every column has fixes, so every column
    // has a bar, the lowest fix's reaches the bottom row and the highest's the top row.
    for (size_t c = 13; c < 13 + 62; ++c) {
      bool bar = false;
      for (size_t r = 7; r <= 19; ++r) bar = bar || s[r][c] != ' ';
      EXPECT_TRUE(bar) << "column " << c;
    }
    EXPECT_NE(s[19].substr(13, 62).find_first_of("\xDB\xDC\xDF"), std::string::npos);
    EXPECT_NE(s[7].substr(13, 62).find_first_of("\xDB\xDC\xDF"), std::string::npos);
    EXPECT_EQ(s[7][12], '\xB4');
    EXPECT_EQ(s[20].substr(12, 2), "\xC0\xC1");
    EXPECT_EQ(s[21].substr(13, 5), "10:00");
    EXPECT_EQ(s[22].substr(6, 43), "Pressure altitude from 10:00:00 to 10:29:59");
    EXPECT_EQ(s[24].substr(0, 14), "   Esc Close  ");
  }
  EXPECT_FALSE(shows(seen[6], "Flight 1: "));
  EXPECT_EQ(seen[6][24].substr(0, 12), "   Esc Exit ");
  EXPECT_TRUE(shows(seen[9], " Flight 3: 85NK0000.KVT "));
  EXPECT_TRUE(shows(seen[9], "This is no binary flight file."));
  EXPECT_FALSE(shows(seen[10], "Flight 3: "));
}

TEST(Barogram, HalfBlocksGiveTwoLevelsPerCell) {
  altitude_profile p;
  p.first = 36000;
  p.last = 36003;
  p.highest = {100, 200, kNoAltitude, 150};
  const barogram b = draw_barogram(p, 2);
  EXPECT_EQ(b.low, 100);
  EXPECT_EQ(b.high, 200);
  EXPECT_EQ(b.rows, (std::vector<std::string>{" \xDB \xDC", "\xDC\xDB \xDB"}));
  struct Case {
    std::vector<int> highest;
    int low, high;
  };
  const Case cases[] = {
      {{480, 1530}, 400, 1600}, {{-130, -20}, -200, 0}, {{500, 500}, 500, 600}, {{0}, 0, 100}};
  for (const Case& c : cases) {
    p.highest = c.highest;
    const barogram r = draw_barogram(p, 6);
    EXPECT_EQ(r.low, c.low) << c.highest[0];
    EXPECT_EQ(r.high, c.high) << c.highest[0];
  }
  p.highest = {kNoAltitude, kNoAltitude};
  EXPECT_EQ(draw_barogram(p, 2).rows, (std::vector<std::string>{"  ", "  "}));
}

// With the lows of its columns the chart spans the flight's lowest to its highest fix, so the
// ground of a long flight shows, and each bar runs from its column's lowest to its highest
// fix, an upper half block where it begins in the upper half of a cell.
TEST(Barogram, BarsRunFromTheLowestToTheHighestFixOfTheirColumn) {
  altitude_profile p;
  p.first = 36000;
  p.last = 36003;
  p.highest = {300, 1600, kNoAltitude, 1500};
  p.lowest = {300, 1400, kNoAltitude, 700};
  const barogram b = draw_barogram(p, 2);
  EXPECT_EQ(b.low, 300);
  EXPECT_EQ(b.high, 1600);
  EXPECT_EQ(b.rows, (std::vector<std::string>{" \xDF \xDB", "\xDC  \xDF"}));
}

TEST(Barogram, TicksOfTheTimeAxisAtWholeStepsAcrossMidnight) {
  struct Case {
    int64_t first, last;
    std::vector<std::pair<size_t, std::string>> labels;  // column, text
    size_t ticks;
  };
  const Case cases[] = {
      // Three hours: every 30 minutes.
      {36000,
       36000 + 10799,
       {{0, "10:00"}, {10, "10:30"}, {20, "11:00"}, {31, "11:30"}, {41, "12:00"}, {51, "12:30"}},
       6},
      // Twenty minutes over midnight: every 5 minutes, from the first whole one; the tick of
      // 00:10 in column 60 has no room for its label.
      {85830, 85830 + 1199, {{13, "23:55"}, {29, "00:00"}, {44, "00:05"}}, 4},
  };
  for (const Case& c : cases) {
    altitude_profile p;
    p.first = c.first;
    p.last = c.last;
    p.highest.assign(62, 500);
    const barogram b = draw_barogram(p, 4);
    ASSERT_EQ(b.axis.size(), 62u);
    ASSERT_EQ(b.labels.size(), 62u);
    size_t ticks = 0;
    for (char ch : b.axis) ticks += ch == '\xC1';
    EXPECT_EQ(ticks, c.ticks) << c.first;
    std::string want(62, ' ');
    for (const auto& [column, text] : c.labels) {
      EXPECT_EQ(b.axis[column], '\xC1') << text;
      want.replace(column, text.size(), text);
    }
    EXPECT_EQ(b.labels, want);
  }
  // The span of a broken file (years) gets a handful of ticks, at once.
  altitude_profile p;
  p.first = -5;
  p.last = int64_t{1} << 50;
  p.highest.assign(62, 500);
  const barogram b = draw_barogram(p, 4);
  size_t ticks = 0;
  for (char ch : b.axis) ticks += ch == '\xC1';
  EXPECT_LE(ticks, 9u);
}
