#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "data/download_plan.h"
#include "data/download_steps.h"
#include "data/flight_download.h"
#include "data/igc_window.h"
#include "data/logbook_window.h"

using datamenu::Range;

namespace {

// A directory record with the given start and end page/offset words (big-endian).
std::array<uint8_t, 95> record(int start_page, int start_offset, int end_page, int end_offset) {
  std::array<uint8_t, 95> r{};
  auto put = [&](size_t at, int v) {
    r[at] = uint8_t(v >> 8);
    r[at + 1] = uint8_t(v);
  };
  put(1, start_offset);
  put(3, start_page);
  put(5, end_offset);
  put(7, end_page);
  return r;
}

using Descriptor = std::array<uint8_t, 6>;

struct SpanCase {
  const char* what;
  int sp, so, ep, eo;
  std::vector<Range> ranges;
  std::vector<Descriptor> descriptors;
};

}  // namespace

TEST(DatamenuRanges, FlightIsReadInSharedBoundaryPiecesWithPagesFoldedIntoTheRing) {
  const MemInfo layout{0, 8, 0x8000, 15};
  const SpanCase cases[] = {
      {"wraps from page 15 to page 8 in one range",
       15,
       30000,
       8,
       100,
       {{521520, 524388}},
       {{0x30, 0x75, 15, 100, 0, 8}}},
      {"inside one page, two ranges",
       8,
       0,
       8,
       16000,
       {{262144, 270336}, {270336, 278144}},
       {{0, 0, 8, 0x00, 0x20, 8}, {0x00, 0x20, 8, 0x80, 0x3E, 8}}},
      {"exactly one range", 9, 100, 9, 8292, {{295012, 303204}}, {{100, 0, 9, 0x64, 0x20, 9}}},
      {"empty flight is still one range", 10, 5, 10, 5, {{327685, 327685}}, {{5, 0, 10, 5, 0, 10}}},
      {"crosses a page boundary",
       9,
       30000,
       10,
       1000,
       {{324912, 328680}},
       {{0x30, 0x75, 9, 0xE8, 0x03, 10}}},
      {"wraps across three ranges",
       15,
       20000,
       8,
       5000,
       {{511520, 519712}, {519712, 527904}, {527904, 529288}},
       {{0x20, 0x4E, 15, 0x20, 0x6E, 15},
        {0x20, 0x6E, 15, 0x20, 0x0E, 8},
        {0x20, 0x0E, 8, 0x88, 0x13, 8}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = record(c.sp, c.so, c.ep, c.eo);
    int32_t start = -1, end = -1;
    ASSERT_TRUE(datamenu::flight_span(r.data(), layout, &start, &end));
    const auto ranges = datamenu::flight_ranges(start, end);
    EXPECT_EQ(ranges, c.ranges);
    ASSERT_EQ(ranges.size(), c.descriptors.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
      Descriptor d{};
      datamenu::range_descriptor(ranges[i], layout, d.data());
      EXPECT_EQ(d, c.descriptors[i]) << "range " << i;
    }
  }
}

TEST(DatamenuRanges, AddressesOutsideTheRingAreRefused) {
  struct Case {
    const char* what;
    MemInfo layout;
    std::array<uint8_t, 95> rec;
  };
  const Case cases[] = {
      {"first page above last", {0, 15, 0x8000, 8}, record(9, 0, 10, 0)},
      {"flight longer than the ring", {0, 8, 0x8000, 15}, record(0, 0, 20, 0)},
      {"page numbers beyond 32-bit addresses", {0, 0, 0x8000, 255}, record(65535, 65535, 65535, 0)},
  };
  for (const auto& c : cases) {
    int32_t start = 0, end = 0;
    EXPECT_FALSE(datamenu::flight_span(c.rec.data(), c.layout, &start, &end)) << c.what;
  }
  // The whole ring is still a flight.
  int32_t start = 0, end = 0;
  const auto whole = record(8, 0, 7, 32767);
  EXPECT_TRUE(datamenu::flight_span(whole.data(), MemInfo{0, 8, 0x8000, 15}, &start, &end));
}

TEST(DatamenuRanges, BlockCountStopsAtTheFirstEmptySizeAndRefusesBlocksThatCannotBeRight) {
  struct Case {
    const char* what;
    std::vector<uint16_t> sizes;
    int32_t range_length;
    int count;
  };
  const std::vector<uint16_t> sixteen(16, 512);
  const Case cases[] = {
      {"two blocks", {4000, 2000, 0, 7}, 6000, 2},
      {"fewer bytes than the range with an end mark", {4000, 0}, 8192, 1},
      {"block 0 is asked for even when empty", {0, 0}, 0, 1},
      {"an empty block 0 does not end the list", {0, 5, 0}, 5, 2},
      {"sixteen blocks carrying the range", sixteen, 8192, 16},
      {"sixteen blocks short of the range", sixteen, 8193, -3},
      {"largest block that fits", {32768}, 8192, 1},
      {"oversized block", {100, 32769}, 8192, -3},
      {"oversized size after the end is not asked for", {100, 0, 40000}, 8192, 1},
  };
  for (const auto& c : cases) {
    uint8_t answer[32] = {};
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      answer[2 * i] = uint8_t(c.sizes[i] >> 8);
      answer[2 * i + 1] = uint8_t(c.sizes[i]);
    }
    uint16_t sizes[datamenu::kMaxBlocks] = {};
    // -3 stands for a list that cannot be right (link_result::broken).
    int count = 0;
    const link_result r = datamenu::block_count(answer, c.range_length, sizes, &count);
    EXPECT_EQ(r == link_result::ok       ? count
              : r == link_result::broken ? -3
                                         : -99,
              c.count)
        << c.what;
    if (c.count > 0) {
      EXPECT_EQ(sizes[0], c.sizes[0]) << c.what;
    }
  }
}

// ---- The logbook window, driven through a scripted terminal ------------------------------

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <string>

#include "common/filout.h"
#include "convert/flight_summary.h"
#include "data/batch.h"
#include "data/flight_window.h"
#include "data/logbook.h"
#include "data/naming.h"
#include "link/keep_alive.h"
#include "link/protocol.h"
#include "score/flight_score.h"
#include "screen/console.h"
#include "screen/se.h"
#include "screen/terminal.h"
#include "testkit/flight_sample.h"
#include "unit/test_files.h"

namespace {

using Screen = std::vector<std::string>;  // 25 rows of 80 characters

// Keys come from a queue (0 = a poll that finds no key); before every key is handed out the
// screen is kept, so a test sees what the pilot saw when pressing it.
class ScriptedTerminal : public se::Terminal {
 public:
  std::deque<uint16_t> keys;
  std::vector<Screen> seen;
  std::vector<int> bar_cells;     // full blocks of the conversion bar at each screen update
  std::vector<int16_t> contexts;  // help context at each key

  std::string start_error;  // when set, the terminal cannot start

  bool start(std::string* error) override {
    *error = start_error;
    return start_error.empty();
  }
  void stop() override {}
  void draw(const con::Cell*, int, int, con::CursorShape) override {
    int n = 0;
    for (int x = 7; x < 7 + 34; ++x) n += con::at(x, 8).ch == 0xDB;
    bar_cells.push_back(n);
  }
  uint16_t poll_key(int wait_ms) override {
    if (keys.empty()) {
      if (wait_ms > 0) throw std::runtime_error("key wait with no keys left");
      return 0;
    }
    const uint16_t key = keys.front();
    keys.pop_front();
    if (key != 0) {
      contexts.push_back(se::help_context());
      Screen s;
      for (int y = 1; y <= con::kRows; ++y) s.push_back(con::row_text(y));
      seen.push_back(s);
    }
    return key;
  }
};

constexpr uint16_t kEsc = SE_KEY_ESC, kIns = SE_KEY_INS, kF2 = SE_KEY_F2, kF3 = SE_KEY_F3,
                   kDown = SE_KEY_DOWN, kUp = SE_KEY_UP, kSpace = ' ';

// Screen rows of the window: inner row 1 is screen row 3, the first table row screen row 5;
// the row marker starts at column 5 and the flight line at column 7.
std::string table_row(const Screen& s, int flight_row) {
  return s[size_t(4 + flight_row - 1)].substr(4, 72);
}

bool shows(const Screen& s, const std::string& text) {
  for (const auto& row : s)
    if (row.find(text) != std::string::npos) return true;
  return false;
}

int screens_showing(const std::vector<Screen>& seen, const std::string& text) {
  int n = 0;
  for (const auto& s : seen) n += shows(s, text);
  return n;
}

class LogbookWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(faidata, 0, sizeof faidata);
    flt = 0;
    settings.toigc = 0;
    settings.overwrite = 0;
    char dir[] = "/tmp/datamenu_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    folder_ = dir;
    std::snprintf(settings.download_path, sizeof settings.download_path, "%s", dir);
    link_set_sleep([](unsigned) {});
    buffer_ = std::make_unique<uint8_t[]>(BLOCK_SIZE);
    block = buffer_.get();
    auto t = std::make_unique<ScriptedTerminal>();
    term_ = t.get();
    se::use_terminal(std::move(t));
  }
  void TearDown() override {
    // No window the program draws uses screen row 1, which a terminal of 24 rows leaves out.
    for (const Screen& seen : term_->seen) EXPECT_EQ(seen[0], std::string(80, ' '));
    SE_Restore();
    block = nullptr;
    link_set_sleep(nullptr);
    settings.download_path[0] = 0;
    std::string cmd = "rm -rf '" + folder_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  // Adds a flight at the end of the list (records are stored newest first).
  static void add_flights(std::vector<std::array<const char*, 4>> flights) {
    for (auto it = flights.rbegin(); it != flights.rend(); ++it) {
      uint8_t r[95] = {};
      r[0] = 1;
      std::memcpy(r + dirrec::kDate, (*it)[0], std::strlen((*it)[0]));
      std::memcpy(r + dirrec::kTakeoff, (*it)[1], std::strlen((*it)[1]));
      std::memcpy(r + dirrec::kLanding, (*it)[2], std::strlen((*it)[2]));
      std::memcpy(r + dirrec::kPilot, (*it)[3], std::min<size_t>(std::strlen((*it)[3]), 19));
      store_record(r);
    }
  }

  static void three_flights() {
    add_flights({{"25.05.98", "10:00:00", "14:07:28", "Ann Example"},
                 {"24.05.98", " 9:30:00", " 9:30:00", "ABCDEFGHIJKLMNOPQRST"},
                 {"23.05.98", "23:50:00", " 0:10:00", "Bo"}});
  }

  std::vector<std::string> files_left() const {
    std::vector<std::string> names;
    DIR* d = opendir(folder_.c_str());
    while (dirent* e = readdir(d))  // temporary files (".kvt...") included
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.push_back(e->d_name);
    closedir(d);
    return names;
  }

  void run(std::initializer_list<uint16_t> keys) {
    term_->keys.assign(keys);
    menu_logger(names_);
    EXPECT_TRUE(term_->keys.empty()) << term_->keys.size() << " keys not read";
  }

  void write_file(const std::string& name, const std::vector<uint8_t>& bytes) const {
    FILE* f = std::fopen((folder_ + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }

  // What the program writes to filout during the test.
  void capture_messages() {
    messages_ = std::tmpfile();
    ASSERT_NE(messages_, nullptr);
    filout = messages_;
  }
  std::string messages() {
    filout = stdout;
    std::string text;
    std::rewind(messages_);
    for (int c; (c = std::fgetc(messages_)) != EOF;) text += char(c);
    std::fclose(messages_);
    messages_ = nullptr;
    return text;
  }

  ScriptedTerminal* term_ = nullptr;
  taken_names names_;  // the run's names, new for each test
  FILE* messages_ = nullptr;
  std::string folder_;
  std::unique_ptr<uint8_t[]> buffer_;
};

}  // namespace

TEST_F(LogbookWindow, ShowsHeadingCounterLegendAndFlightLines) {
  three_flights();
  // Enter only redraws the list: no download starts.
  run({SE_KEY_ENTER, kEsc});
  ASSERT_EQ(term_->seen.size(), 2u);
  EXPECT_EQ(term_->seen[0], term_->seen[1]);
  const Screen& s = term_->seen[1];
  const std::string heading = "NR.    DATE      START       STOP     DURATION      PILOT  ";
  EXPECT_EQ(s[2].substr(6, heading.size()), heading);
  EXPECT_EQ(s[2].substr(69, 5), "  1/3");
  EXPECT_NE(s[1].find(" Flight logbook "), std::string::npos);
  EXPECT_EQ(table_row(s, 1),
            "-> 1   25.05.98   10:00:00   14:07:28    4:07:28   Ann Example      [ ] ");
  EXPECT_EQ(table_row(s, 2),
            "   2   24.05.98    9:30:00    9:30:00   --:--:--   ABCDEFGHIJKLMNOP [ ] ");
  EXPECT_EQ(table_row(s, 3),
            "   3   23.05.98   23:50:00    0:10:00    0:20:00   Bo               [ ] ");
  EXPECT_EQ(table_row(s, 4), std::string(72, ' '));
  EXPECT_EQ(s[24],
            "   Esc Exit  F2 Download  Ins/Space Select flight  + All  - None  F3 Flight     ");
}

// The recorder's texts are shown cell for cell: BEL, CR, LF and the other control bytes of a
// pilot name are code page glyphs, so the row keeps its columns and colours.
TEST_F(LogbookWindow, ControlCharactersInAPilotNameAreGlyphs) {
  add_flights({{"25.05.98", "10:00:00", "14:07:28",
                "A\aB\rC\nD\tE\x1b"
                "F"},
               {"24.05.98", " 9:30:00", " 9:30:00", "Bo"}});
  run({kEsc});
  const Screen& s = term_->seen[0];
  EXPECT_EQ(table_row(s, 1),
            "-> 1   25.05.98   10:00:00   14:07:28    4:07:28   A\aB\rC\nD\tE\x1b"
            "F      [ ] ");
  EXPECT_EQ(table_row(s, 2),
            "   2   24.05.98    9:30:00    9:30:00   --:--:--   Bo               [ ] ");
}

TEST_F(LogbookWindow, InsTogglesTheMarkAndMovesDownButStaysOnTheLastFlight) {
  three_flights();
  run({kIns, kDown, kIns, kUp, kUp, kIns, kEsc});
  const auto& seen = term_->seen;
  ASSERT_EQ(seen.size(), 7u);
  // After Ins on flight 1: marked, cursor on flight 2.
  EXPECT_EQ(table_row(seen[1], 1).substr(0, 2) + table_row(seen[1], 1).substr(68), "  [+] ");
  EXPECT_EQ(table_row(seen[1], 2).substr(0, 2), "->");
  EXPECT_EQ(seen[1][2].substr(69, 5), "  2/3");
  // After Ins on the last flight: marked, cursor stays there.
  EXPECT_EQ(table_row(seen[3], 3).substr(0, 2) + table_row(seen[3], 3).substr(68), "->[+] ");
  EXPECT_EQ(seen[3][2].substr(69, 5), "  3/3");
  // Ins on a marked flight removes the mark.
  EXPECT_EQ(table_row(seen[6], 1).substr(68), "[ ] ");
  EXPECT_EQ(faidata[0][0], 0);
  EXPECT_EQ(faidata[1][0], 0);
  EXPECT_EQ(faidata[2][0], 1);
}

// Without a recorder every download ends with the no-response message, which shows which
// flights F2 went for; nothing may be left in the download folder.
TEST_F(LogbookWindow, F2WithoutMarksDownloadsTheCurrentFlight) {
  three_flights();
  run({kDown, kF2, kSpace, kEsc});
  const auto& seen = term_->seen;
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_TRUE(shows(seen[2], " Reading flight recorder "));
  EXPECT_TRUE(shows(seen[2], "Flight Recorder -> 85OK0000.KVT"));
  EXPECT_TRUE(shows(seen[2], "No response from flight recorder! "));
  EXPECT_FALSE(shows(seen[3], "Reading flight recorder"));
  EXPECT_EQ(files_left(), std::vector<std::string>{});
  EXPECT_EQ(term_->contexts, (std::vector<int16_t>{103, 103, 1003, 103}));
}

TEST_F(LogbookWindow, AnExistingFileIsKeptOnNoAndOnAFailedDownloadAfterYes) {
  three_flights();
  const std::string path = folder_ + "/85PK0000.KVT";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("EARLIER", f);
  std::fclose(f);
  run({kF2, 'x', 'n', kF2, 'Y', kSpace, kEsc});
  EXPECT_EQ(screens_showing(term_->seen, "File exists, overwrite? (Y/N) "), 3);
  EXPECT_EQ(term_->contexts, (std::vector<int16_t>{103, 1001, 1001, 103, 1001, 1003, 103}));
  EXPECT_EQ(files_left(), std::vector<std::string>{"85PK0000.KVT"});
  f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char text[16] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, f), 7u);
  std::fclose(f);
  EXPECT_STREQ(text, "EARLIER");
}

// A name this run wrote for another flight is never written again, even with -o: a short
// name gives way to the next flight-of-the-day character (the download goes there), a -n
// name is refused with a word to the pilot and nothing asked of the recorder. The file stays.
TEST_F(LogbookWindow, ANameTakenInThisRunIsNotWrittenAgain) {
  three_flights();
  settings.overwrite = 1;
  const std::string path = folder_ + "/85PK0000.KVT";
  std::ofstream(path, std::ios::binary) << "FIRST";
  names_.add(path.c_str(), 1);  // as if flight 2 of the list had been downloaded there
  run({kF2, kSpace, kEsc});
  EXPECT_EQ(screens_showing(term_->seen, "Name already taken in this run!"), 0);
  EXPECT_GE(screens_showing(term_->seen, "Flight Recorder -> 85PK0001.KVT"), 1);
  EXPECT_EQ(test_files::read_file(path), "FIRST");

  std::snprintf(settings.download_name, sizeof settings.download_name, "GLIDER");
  const std::string named = folder_ + "/GLIDER.KVT";
  std::ofstream(named, std::ios::binary) << "SECOND";
  names_.add(named.c_str(), 1);
  term_->seen.clear();
  run({kF2, kSpace, kEsc});
  settings.download_name[0] = 0;
  settings.overwrite = 0;
  EXPECT_EQ(screens_showing(term_->seen, "Name already taken in this run!"), 1);
  EXPECT_EQ(screens_showing(term_->seen, "No response from flight recorder!"), 0);
  EXPECT_EQ(test_files::read_file(named), "SECOND");
}

TEST_F(LogbookWindow, F2DownloadsOnlyTheMarkedFlightsAndAWaitingEscStopsTheRun) {
  three_flights();
  // Flights 1 and 3 marked, cursor on flight 2; a poll without a key between downloads.
  run({kIns, kDown, kIns, kUp, kF2, kSpace, 0, kSpace, 0, kEsc});
  EXPECT_EQ(screens_showing(term_->seen, "No response from flight recorder!"), 2);
  EXPECT_EQ(screens_showing(term_->seen, "Flight Recorder -> 85PK0000.KVT"), 1);
  EXPECT_EQ(screens_showing(term_->seen, "Flight Recorder -> 85OK0000.KVT"), 0);
  EXPECT_EQ(screens_showing(term_->seen, "Flight Recorder -> 85NK0000.KVT"), 1);
  // Failed downloads keep their marks.
  EXPECT_EQ(faidata[0][0], 1);
  EXPECT_EQ(faidata[2][0], 1);
  EXPECT_EQ(files_left(), std::vector<std::string>{});
}

TEST_F(LogbookWindow, AnEscWaitingAfterADownloadEndsTheRunAndKeepsTheWindow) {
  three_flights();
  // Flights 1 and 3 marked (the cursor stays on 3); Esc is waiting after the first download.
  run({kIns, kDown, kIns, kF2, kSpace, kEsc, kEsc});
  EXPECT_EQ(screens_showing(term_->seen, "Flight Recorder -> 85PK0000.KVT"), 1);
  EXPECT_EQ(screens_showing(term_->seen, "Flight Recorder -> 85NK0000.KVT"), 0);
  // The last key was read in the logbook window, redrawn with both marks.
  const Screen& last = term_->seen.back();
  EXPECT_EQ(table_row(last, 1).substr(68), "[+] ");
  EXPECT_EQ(table_row(last, 3).substr(0, 2) + table_row(last, 3).substr(68), "->[+] ");
}

// The conversion bar at inner (3, 4) of a window whose frame corner is at column 4, row 4.
TEST_F(LogbookWindow, ConversionBarShowsPositionAgainstTheArmedScaleEveryHundredAndFirstCall) {
  SE_Init(1, " ", "");
  SE_WindowOpen(3, 3, 40, 7, 1, 2, "Converting", 0);
  auto full_cells = [] {
    int n = 0;
    for (int x = 7; x < 7 + 34; ++x) n += con::at(x, 8).ch == 0xDB;
    return n;
  };
  show_bar(-3400);  // armed with the file size; draws nothing
  EXPECT_EQ(con::at(7, 8).ch, ' ');
  show_bar(0);  // first call after arming draws
  EXPECT_EQ(full_cells(), 0);
  EXPECT_EQ(con::at(7, 8).ch, 0xB0);
  for (int i = 0; i < 100; ++i) show_bar(1700);  // skipped
  EXPECT_EQ(full_cells(), 0);
  show_bar(1700);  // the 101st call after the last draw
  EXPECT_EQ(full_cells(), 17);
  for (int i = 0; i < 100; ++i) show_bar(3400);
  show_bar(3400);
  EXPECT_EQ(full_cells(), 34);
  show_bar(-100);  // re-arming starts over: the next call draws at once
  show_bar(25);
  EXPECT_EQ(full_cells(), 8);
  SE_WindowClose();
}

TEST_F(LogbookWindow, ConversionBarFillsAsTheConversionGoes) {
  sample_options o;
  o.duration_s = 3600;
  const std::vector<uint8_t> flight = unsigned_sample_file(o);
  const std::string path = folder_ + "/85PK0001.KVT";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(flight.data(), 1, flight.size(), f), flight.size());
  std::fclose(f);

  SE_Init(1, " ", "");
  term_->bar_cells.clear();
  convert_to_igc(path.c_str(), "85pk0001.kvt");
  // The bar rises step by step (never backwards) and is nearly full at the end.
  const auto& cells = term_->bar_cells;
  std::vector<int> steps;
  for (int n : cells)
    if (steps.empty() || n != steps.back()) steps.push_back(n);
  EXPECT_GE(steps.size(), 10u);
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end() - 1));
  EXPECT_GE(*std::max_element(cells.begin(), cells.end()), 30);
  FILE* igc = std::fopen((folder_ + "/85PK0001.IGC").c_str(), "rb");
  ASSERT_NE(igc, nullptr);
  EXPECT_EQ(std::fgetc(igc), 'A');
  std::fclose(igc);
}

// The IGC file does not fit (file size limit; the signal ignored so that the write fails, as
// on a full disk): the pilot is told in place of the bar, and no cut-off IGC file stays.
TEST_F(LogbookWindow, AConversionThatCannotBeWrittenIsReportedAndLeavesNoIgcFile) {
  sample_options o;
  o.duration_s = 600;
  const std::vector<uint8_t> flight = unsigned_sample_file(o);
  const std::string path = folder_ + "/85PK0001.KVT";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(flight.data(), 1, flight.size(), f), flight.size());
  std::fclose(f);

  SE_Init(1, " ", "");
  term_->keys.assign({kSpace});
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 4096;
  const auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  convert_to_igc(path.c_str(), "85pk0001.kvt");
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, saved_handler);

  ASSERT_EQ(term_->seen.size(), 1u);
  const Screen& s = term_->seen[0];
  EXPECT_EQ(s[7].substr(6, 34), "Can't write IGC file!             ");
  EXPECT_EQ(term_->contexts, std::vector<int16_t>{700});
  EXPECT_EQ(files_left(), std::vector<std::string>{"85PK0001.KVT"});
}

TEST_F(LogbookWindow, SpaceMarksLikeInsPlusMarksEveryFlightAndMinusClearsEveryMark) {
  three_flights();
  capture_messages();
  run({kSpace, '+', '-', kSpace, kEsc});
  const auto& seen = term_->seen;
  ASSERT_EQ(seen.size(), 5u);
  auto marks = [&](size_t at) {
    std::string m;
    for (int row = 1; row <= 3; ++row) m += table_row(seen[at], row).substr(68, 3);
    return m;
  };
  EXPECT_EQ(marks(1), "[+][ ][ ]");
  EXPECT_EQ(table_row(seen[1], 2).substr(0, 2), "->");
  EXPECT_EQ(marks(2), "[+][+][+]");
  EXPECT_EQ(table_row(seen[2], 2).substr(0, 2), "->");  // + and - leave the cursor
  EXPECT_EQ(marks(3), "[ ][ ][ ]");
  EXPECT_EQ(marks(4), "[ ][+][ ]");
  EXPECT_EQ(table_row(seen[4], 3).substr(0, 2), "->");
  // No download was tried: the status line is only ended.
  EXPECT_EQ(messages(), "\r\n");
}

TEST_F(LogbookWindow, AStarFollowsTheBoxOfAFlightWhoseFileIsInTheDownloadFolder) {
  three_flights();
  write_file("85PK0000.KVT", {'x'});
  write_file("85NK0000.KVT", {'x'});
  write_file("85OK0000.IGC", {'x'});  // an IGC file alone is no flight on disk
  run({kIns, kEsc});
  const Screen& s = term_->seen[1];
  EXPECT_EQ(table_row(s, 1).substr(68), "[+]*");
  EXPECT_EQ(table_row(s, 2).substr(68), "[ ] ");
  EXPECT_EQ(table_row(s, 3).substr(68), "[ ]*");
}

// Flight 1 is on disk (the pilot keeps it), flight 2 finds no recorder, an Esc after it leaves
// flight 3 marked: the bottom line tells so until the next key, and the terminal gets the sum
// of the window's downloads after the ended status line.
TEST_F(LogbookWindow, ARunOfDownloadsEndsWithItsResultOnTheBottomLine) {
  three_flights();
  write_file("85PK0000.KVT", {'x'});
  capture_messages();
  run({'+', kF2, 'n', 0, kSpace, kEsc, 'x', kEsc});
  const auto& seen = term_->seen;
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[5][24], "   1 failed, 1 not replaced, 1 still marked" + std::string(37, ' '));
  EXPECT_EQ(seen[6][24].substr(0, 12), "   Esc Exit ");
  EXPECT_EQ(faidata[2][0], 1);
  EXPECT_EQ(messages(), "\r\nLogbook window: 1 failed, 1 not replaced, 1 still marked\r\n");
}

TEST_F(LogbookWindow, WithoutATerminalTheStatusLineIsEndedAndTheModeFailsWithStatus16) {
  three_flights();
  term_->start_error = "The interactive mode needs a terminal.";
  capture_messages();
  EXPECT_EQ(menu_logger(names_), kExitFatal);
  EXPECT_EQ(messages(), "\r\nThe interactive mode needs a terminal.\r\n");
  EXPECT_TRUE(term_->seen.empty());
}

// F3 on a flight on disk: the figures the summary module gives for its file, the barogram over
// a time axis and, on the bottom line, the key that closes the window. Other keys leave it
// open; a flight not on disk or a file that is no flight file is named.
TEST_F(LogbookWindow, F3ShowsTheFiguresAndTheBarogramOfAFlightOnDisk) {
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
  faidata[0][dirrec::kFlightOfDay + 1] = 1;
  dirrec::put_span(faidata[0], 0, 0, data / kPageSize, data % kPageSize);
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
