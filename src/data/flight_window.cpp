/*
 * Shows one stored flight as figures over an altitude chart. show_flight reads the fixes, has them
 * summarised and scored, and reduces them to a profile of chart columns; draw_barogram turns that
 * into plain strings without touching the screen, and show_chart prints them. The strings hold one
 * byte per cell, so a column number is also an index into each row, the axis and the labels.
 */
#include "data/flight_window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "common/command_line.h"
#include "format/record_walk.h"
#include "os/file_names.h"
#include "score/flight_score.h"
#include "screen/se.h"

namespace {

constexpr char kFullBlock = '\xDB';
constexpr char kLowerHalf = '\xDC';
constexpr char kUpperHalf = '\xDF';
constexpr char kAxis = '\xC4';
constexpr char kTick = '\xC1';
constexpr char kCorner = '\xC0';  // where the altitude axis meets the time axis
constexpr char kAltitudeAxis = '\xB3';
constexpr char kAltitudeTick = '\xB4';

// The window: frame corner at column 4, row 3, inner area columns 5-76, rows 4-23. Like every
// window of the program it leaves screen row 1 alone.
constexpr int16_t kLeft = 3, kTop = 2, kWidth = 74, kHeight = 22;
// The chart takes inner rows 5 to 17, the axis 18, the labels 19 and the closing note 20, the last
// inner row; a further chart row would need a higher window.
constexpr int kChartRows = 13;
constexpr int kChartColumns = 62;
constexpr int16_t kChartX = 10;  // inner column of the chart's first cell
constexpr int16_t kChartY = 5;   // inner row of its top row
constexpr int16_t kHelp = 1010;

// Rounds towards minus infinity where plain division rounds towards zero: -150 by 100 gives -2,
// not -1. Altitudes below zero need this, and negating argument and result rounds up. b must not
// be 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Tick steps in minutes, the first one that leaves 8 columns between ticks is taken.
constexpr int kStepsMin[] = {1, 2, 5, 10, 15, 30, 60, 120, 180, 240, 360, 720, 1440};

void time_axis(const altitude_profile& p, barogram* b) {
  const auto width = static_cast<int64_t>(p.highest.size());
  b->axis.assign(p.highest.size(), kAxis);
  b->labels.assign(p.highest.size(), ' ');
  if (width == 0) return;
  // Counts both end seconds, so a single moment gives 1 rather than a division by zero, and the
  // column of p.last stays below width.
  const int64_t span = p.last - p.first + 1;
  int64_t step = 0;
  for (int minutes : kStepsMin) {
    step = int64_t{minutes} * 60;
    // Compares without dividing: step * width / span is the tick distance in columns. For 62
    // columns and a span of 7201 s, 15 minutes gives 55800 against 57608 and is too narrow; 30
    // minutes gives 111600 and is taken.
    if (step * width >= 8 * span) break;
  }
  // A recording of many days (only a broken file has one) gets ticks whole days apart.
  if (step * width < 8 * span) step = (floor_div(8 * span + width - 1, width) / 86400 + 1) * 86400;
  int64_t free_from = 0;  // first column a label may use
  // Starts at the first multiple of step not before p.first: from 36010 s with a step of 1800 that
  // is 37800, or 10:30, which falls in column 15 of 62 for a span of 7201 s.
  for (int64_t t = floor_div(p.first + step - 1, step) * step; t <= p.last; t += step) {
    const int64_t c = (t - p.first) * width / span;
    b->axis[static_cast<size_t>(c)] = kTick;
    const std::string label = time_of_day_text(t).substr(0, 5);
    // A label needs five cells: with 62 columns it may begin at column 57 at the latest. The tick
    // of a dropped label remains.
    if (c >= free_from && c + 5 <= width) {
      b->labels.replace(static_cast<size_t>(c), label.size(), label);
      free_from = c + 6;
    }
  }
}

// Inner rows 1-4: the figures and the score, as CONV-KVT --summary gives them.
void show_figures(const flight_summary& s, const score::xc_score& score) {
  const std::string none = "--:--:--";
  SE_Printf(3, 1, "Take-off  %s    Landing  %s    Duration  %s",
            (s.flown ? time_of_day_text(s.takeoff) : none).c_str(),
            (s.flown ? time_of_day_text(s.landing) : none).c_str(),
            (s.flown ? duration_text(s.duration()) : none).c_str());
  const std::string gnss = s.has_gnss ? std::to_string(s.max_gnss_alt) : "--";
  SE_Printf(3, 2, "Max altitude  %d m (GNSS %s m)    Gain  %d m", s.max_pressure_alt, gnss.c_str(),
            s.gain);
  SE_Printf(3, 3, "Track  %.1f km    Farthest from take-off  %.1f km", s.distance_m / 1000.0,
            s.farthest_m / 1000.0);
  SE_Printf(3, 4, "Score  %s", score::score_text(score).c_str());
}

// Expects at least kChartRows rows in b, as they are indexed unchecked.
void show_chart(const barogram& b) {
  const int middle = kChartRows / 2;
  for (int r = 0; r < kChartRows; ++r) {
    const auto y = static_cast<int16_t>(kChartY + r);
    const bool labelled = r == 0 || r == middle || r == kChartRows - 1;
    const int altitude = r == 0 ? b.high : r == middle ? (b.low + b.high) / 2 : b.low;
    // Six digits from column 2, the m in column 8 and the tick in column 9 put the first cell at
    // kChartX; the unlabelled rows reach the same column by starting at 9.
    if (labelled)
      SE_Printf(2, y, "%6dm%c%s", altitude, kAltitudeTick, b.rows[static_cast<size_t>(r)].c_str());
    else
      SE_Printf(9, y, "%c%s", kAltitudeAxis, b.rows[static_cast<size_t>(r)].c_str());
  }
  SE_Printf(kChartX - 1, kChartY + kChartRows, "%c%s", kCorner, b.axis.c_str());
  SE_Printf(kChartX, kChartY + kChartRows + 1, "%s", b.labels.c_str());
}

}  // namespace

barogram draw_barogram(const altitude_profile& p, int rows) {
  barogram b;
  const size_t width = p.highest.size();
  b.rows.assign(static_cast<size_t>(std::max(rows, 0)), std::string(width, ' '));
  // Done before the altitudes are looked at, so a profile without any altitude still returns with
  // its time axis over blank rows.
  time_axis(p, &b);
  // A column's lowest fix, where the profile gives one (never above its highest); a profile
  // without lows draws every bar from the chart's bottom edge.
  const bool lows = p.lowest.size() == width;
  const auto low_of = [&](size_t c) {
    const int v = lows ? p.lowest[c] : kNoAltitude;
    return v == kNoAltitude ? p.highest[c] : std::min(v, p.highest[c]);
  };
  // The zeros are placeholders: the first column with an altitude replaces both, so a flight
  // between 800 and 1500 m does not have its chart stretched down to 0.
  int lowest = 0, highest = 0;
  bool any = false;
  for (size_t c = 0; c < width; ++c) {
    if (p.highest[c] == kNoAltitude) continue;
    lowest = any ? std::min(lowest, low_of(c)) : low_of(c);
    highest = any ? std::max(highest, p.highest[c]) : p.highest[c];
    any = true;
  }
  if (!any || rows <= 0) return b;
  // Rounds outwards to whole hundreds: 432 to 1618 m gives a chart from 400 to 1700 m. A flight at
  // exactly 500 m throughout would give 500 twice, so the next step raises high to 600 and level
  // never divides by zero.
  b.low = static_cast<int>(floor_div(lowest, 100) * 100);
  b.high = static_cast<int>(-floor_div(-highest, 100) * 100);
  if (b.high <= b.low) b.high = b.low + 100;
  // Half-cell levels, 1 (the lower half of the bottom row) to 2 * rows.
  const int levels = 2 * rows;
  const auto level = [&](int v) {
    return 1 + static_cast<int>(std::lround(double(v - b.low) * (levels - 1) / (b.high - b.low)));
  };
  for (size_t c = 0; c < width; ++c) {
    if (p.highest[c] == kNoAltitude) continue;
    // On 13 rows from 400 to 1700 m, a column from 432 to 1618 m gets bottom 2 and top 24. The
    // bottom row holds levels 1 and 2 and shows an upper half block; the second row from the top
    // holds 23 and 24 and is full. Since bottom never exceeds top, each column with an altitude
    // fills at least half a cell.
    const int top = level(p.highest[c]), bottom = lows ? level(low_of(c)) : 1;
    for (int k = 0; k < rows; ++k) {
      const int lower = 2 * (rows - 1 - k) + 1, upper = lower + 1;
      const bool has_lower = bottom <= lower && lower <= top;
      const bool has_upper = bottom <= upper && upper <= top;
      char& cell = b.rows[static_cast<size_t>(k)][c];
      if (has_lower && has_upper)
        cell = kFullBlock;
      else if (has_lower)
        cell = kLowerHalf;
      else if (has_upper)
        cell = kUpperHalf;
    }
  }
  return b;
}

void show_flight(const char* path, const char* name, int number) {
  char title[48];
  std::snprintf(title, sizeof title, "Flight %d: %s", number, name);
  SE_WindowPositionAbsulute();
  SE_WindowOpen(kLeft, kTop, kWidth, kHeight, 1, 2, title, kHelp);
  SE_BottomLine("   \vEsc\n Close");

  std::vector<track_fix> fixes;
  bool whole = false;
  const char* problem = nullptr;
  if (recognise_file(path) != FILE_TYPE_BINARY) {
    problem = "This is no binary flight file.";
  } else {
    // The file is closed at the end of this block, before the figures are worked out and the
    // window waits for Esc.
    std::unique_ptr<FILE, int (*)(FILE*)> in(open_file(path, "rb"), std::fclose);
    if (!in)
      problem = "The flight file cannot be read.";
    else
      whole = read_track(in.get(), &fixes);
  }
  if (problem != nullptr) {
    SE_Printf(3, 2, "%s", problem);
  } else if (fixes.empty()) {
    SE_Printf(3, 2, "The flight file holds no fixes.");
  } else {
    // Reached only with at least one fix; a file that is cut short is still summarised and drawn
    // from the fixes it gave, and the note in row 20 says so.
    show_figures(summarise_track(fixes), score::score_xcontest(score::scoring_track(fixes)));
    const altitude_profile profile = profile_track(fixes, kChartColumns);
    show_chart(draw_barogram(profile, kChartRows));
    if (whole)
      SE_Printf(3, 20, "Pressure altitude from %s to %s", time_of_day_text(profile.first).c_str(),
                time_of_day_text(profile.last).c_str());
    else
      SE_Printf(3, 20, "\aThe file is cut short: its fixes up to where it ends.\n");
  }
  while (SE_WaitKey() != SE_KEY_ESC) {
  }
  SE_WindowClose();
}
