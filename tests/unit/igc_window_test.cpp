// The conversion window of the interactive download: its progress bar and a conversion that
// cannot be written.
#include "data/igc_window.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "testkit/flight_sample.h"
#include "unit/logbook_window_fixture.h"

using namespace window_test;

// The conversion window opens over the screen the logbook window has started.
class ConversionWindow : public LogbookWindow {
 protected:
  // A sample flight of that many seconds in the download folder, as a download leaves it.
  std::string downloaded_flight(uint32_t seconds) {
    sample_options o;
    o.duration_s = seconds;
    write_file("85PK0001.KVT", unsigned_sample_file(o));
    return folder_ + "/85PK0001.KVT";
  }
};

TEST_F(ConversionWindow, ConversionBarShowsPositionAgainstTheArmedScaleEveryHundredAndFirstCall) {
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

TEST_F(ConversionWindow, ConversionBarFillsAsTheConversionGoes) {
  const std::string path = downloaded_flight(3600);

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
TEST_F(ConversionWindow, AConversionThatCannotBeWrittenIsReportedAndLeavesNoIgcFile) {
  const std::string path = downloaded_flight(600);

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
