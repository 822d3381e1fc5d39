// The logbook window: the table, the marks, the downloads it starts and what it tells.
#include "data/logbook_window.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "data/batch.h"
#include "link/line.h"
#include "unit/fake_recorder.h"
#include "unit/logbook_window_fixture.h"
#include "unit/test_files.h"

using namespace window_test;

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
  EXPECT_EQ(book.faidata[0][0], 0);
  EXPECT_EQ(book.faidata[1][0], 0);
  EXPECT_EQ(book.faidata[2][0], 1);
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

// F2 with a recorder on the line: the flight's range and its decrypt table land in its file,
// its mark is cleared, and the bottom line and the terminal tell of the download.
TEST_F(LogbookWindow, F2DownloadsTheFlightFromTheRecorderIntoItsFile) {
  FakeRecorder rec;
  rec.sizes[0] = 100;
  rec.sizes[1] = 50;
  memory_line wire;
  wire.set_peer([&rec](uint8_t b, memory_line& l) { rec.on_byte(b, l); });
  struct line_in_use {
    explicit line_in_use(link_line& line) { link_set_line(&line); }
    ~line_in_use() {
      link_set_line(nullptr);
      hotmode = 0;
    }
  } on_the_line(wire);
  book.store_record(data_records::directory_record()
                        .mark(1)
                        .span(8, 0, 8, 150)
                        .date("25.05.98")
                        .takeoff("10:00:00")
                        .landing("11:00:00")
                        .pilot("Ann Example")
                        .data());
  capture_messages();
  run({kIns, kF2, 0, kEsc});  // a poll without a key after the download

  std::string want;
  for (const data_records::Bytes& b : {rec.block_data(0), rec.block_data(1), rec.decrypt()})
    want.append(b.begin(), b.end());
  EXPECT_EQ(files_left(), std::vector<std::string>{"85PK0000.KVT"});
  EXPECT_EQ(test_files::read_file(folder_ + "/85PK0000.KVT"), want);
  EXPECT_EQ(book.faidata[0][dirrec::kMark], 0);
  EXPECT_EQ(rec.descriptors(), (std::vector<data_records::Bytes>{{0, 0, 8, 150, 0, 8}}));
  EXPECT_EQ(term_->seen.back()[24], "   1 downloaded" + std::string(65, ' '));
  EXPECT_EQ(messages(), "\r\nLogbook window: 1 downloaded\r\n");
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
  EXPECT_EQ(book.faidata[0][0], 1);
  EXPECT_EQ(book.faidata[2][0], 1);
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
  EXPECT_EQ(book.faidata[2][0], 1);
  EXPECT_EQ(messages(), "\r\nLogbook window: 1 failed, 1 not replaced, 1 still marked\r\n");
}

TEST_F(LogbookWindow, WithoutATerminalTheStatusLineIsEndedAndTheModeFailsWithStatus16) {
  three_flights();
  term_->start_error = "The interactive mode needs a terminal.";
  capture_messages();
  EXPECT_EQ(menu_logger(settings, book, names_), kExitFatal);
  EXPECT_EQ(messages(), "\r\nThe interactive mode needs a terminal.\r\n");
  EXPECT_TRUE(term_->seen.empty());
}

// F3 on a flight on disk: the figures the summary module gives for its file, the barogram over
// a time axis and, on the bottom line, the key that closes the window. Other keys leave it
// open; a flight not on disk or a file that is no flight file is named.
