/*
 * Checks the logbook's time helpers against tables of values, then the way received records are
 * stored. The store tests build a raw recorder record in a local buffer, hand it to store_record
 * and read the result back from faidata. They share one logbook, so each empties it first by
 * setting flt to 0.
 */
#include "data/logbook.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/byte_order.h"

namespace {

struct TimeCase {
  const char* text;
  int32_t seconds;
};

TEST(LogbookTime, StoReadsHoursMinutesSeconds) {
  const TimeCase cases[] = {
      {"00:00:00", 0},
      {"23:59:59", 86399},
      {" 0:10:00", 600},
      {" 9:05:07", 32707},
      {"12:34:56", 45296},
      // No checking: a blank in the tens of minutes counts as digit value ' ' - '0'.
      {"00: 1:00", 60 * (10 * (' ' - '0') + 1)},
  };
  // A leading blank in the hours counts as zero, so " 9:05:07" gives 32707, while one in the
  // minutes is worth -16 tens: 60 * (-160 + 1) = -9540.
  for (const auto& c : cases) EXPECT_EQ(sto(c.text), c.seconds) << c.text;
}

TEST(LogbookTime, TdifCountsOverMidnightAndRejectsNegatives) {
  struct Case {
    int32_t start, end, result;
  } cases[] = {
      {36000, 39600, 3600},
      {85800, 600, 1200},  // 23:50:00 to 0:10:00
      {0, 0, 0},
      {-1, 100, -1},
      {100, -5, -1},
      {90000, 100, 86500 - 3600},  // start past a day is folded into it
  };
  // Over midnight a day is added: 86400 - 85800 + 600 = 1200. A start of 90000 folds to 3600, so
  // the result is 100 + 86400 - 3600 = 82900.
  for (const auto& c : cases) EXPECT_EQ(tdif(c.start, c.end), c.result) << c.start << " " << c.end;
}

TEST(LogbookTime, TtoFormatsDurations) {
  const TimeCase cases[] = {
      {" 0:20:00", 1200},
      {" 0:00:01", 1},
      {"10:00:00", 36000},
      {"--:--:--", 0},
      {"--:--:--", -1},
      {"123:45:06", 123 * 3600 + 45 * 60 + 6},
      {"596523:14:07", 2147483647},
  };
  // Zero and negative durations both give dashes, and hours grow past two digits instead of
  // wrapping. The std::string makes this compare characters, not pointers.
  for (const auto& c : cases) EXPECT_EQ(std::string(tto(c.seconds)), c.text) << c.seconds;
}

logbook book;  // the logbook the store tests fill

// A record as the recorder sends it.
void make_record(uint8_t* r, const char* date, const char* takeoff, const char* landing,
                 const char* pilot) {
  // The zero fill also ends the texts, since only strlen bytes of each are copied. Lengths are not
  // checked, so callers must pass texts that fit their fields.
  std::memset(r, 0, dirrec::kSize);
  r[0] = 1;
  std::memcpy(r + dirrec::kDate, date, std::strlen(date));
  std::memcpy(r + dirrec::kTakeoff, takeoff, std::strlen(takeoff));
  std::memcpy(r + dirrec::kLanding, landing, std::strlen(landing));
  std::memcpy(r + dirrec::kPilot, pilot, std::strlen(pilot));
}

int32_t duration(int index) {
  int32_t d;
  // Copied out because a byte array gives no alignment guarantee for an int32_t.
  std::memcpy(&d, book.faidata[index] + dirrec::kDuration, sizeof d);
  return d;
}

// Every record of a read is kept, newest first, up to the bound of a read; past it the
// oldest drops out.
TEST(LogbookStore, NewestFirstKeepsEveryRecordUpToTheBound) {
  book.flt = 0;
  uint8_t r[dirrec::kSize];
  for (int i = 0; i < kMaxFlights + 5; ++i) {
    make_record(r, "25.05.98", "23:50:00", " 0:10:00", "pilot");
    // The running number goes in high byte first, as be16 reads it, and identifies each record
    // after the list has shifted.
    r[dirrec::kFlightOfDay] = static_cast<uint8_t>(i >> 8);
    r[dirrec::kFlightOfDay + 1] = static_cast<uint8_t>(i);
    book.store_record(r);
    ASSERT_EQ(book.flt, i < kMaxFlights ? i + 1 : kMaxFlights);
    if (i == 54) {
      EXPECT_EQ(book.faidata[54][dirrec::kFlightOfDay + 1], 0);  // 55 records: all 55 kept
      EXPECT_EQ(book.faidata[0][dirrec::kFlightOfDay + 1], 54);
    }
  }
  EXPECT_EQ(kMaxFlights, kMaxLogbookRecords);
  EXPECT_EQ(be16(book.faidata[0] + dirrec::kFlightOfDay), kMaxFlights + 4);
  // Numbers 0 to 4 have dropped out, so the oldest one left is 5.
  EXPECT_EQ(be16(book.faidata[kMaxFlights - 1] + dirrec::kFlightOfDay), 5);
  // The record was sent with 1 in its first byte, yet it is stored unmarked.
  EXPECT_EQ(book.faidata[0][dirrec::kMark], 0);
  EXPECT_EQ(duration(0), 1200);
  EXPECT_EQ(std::string(tto(duration(0))), " 0:20:00");
}

TEST(LogbookStore, TextsWithoutTerminatorAreCutAtTheirField) {
  book.flt = 0;
  uint8_t r[dirrec::kSize];
  // No zero byte anywhere, so every text must get its end from store_record.
  std::memset(r, 'X', sizeof r);
  std::memcpy(r + dirrec::kTakeoff, "10:00:00X", 9);
  std::memcpy(r + dirrec::kLanding, "11:00:00X", 9);
  book.store_record(r);
  const char* rec = reinterpret_cast<const char*>(book.faidata[0]);
  EXPECT_EQ(std::string(rec + dirrec::kDate), "XXXXXXXX");
  EXPECT_EQ(std::string(rec + dirrec::kTakeoff), "10:00:00");
  EXPECT_EQ(std::string(rec + dirrec::kLanding), "11:00:00");
  EXPECT_EQ(std::string(rec + dirrec::kPilot), std::string(18, 'X'));
  EXPECT_EQ(std::string(rec + dirrec::kType), std::string(31, 'X'));
  EXPECT_EQ(duration(0), 3600);
  EXPECT_EQ(book.faidata[0][dirrec::kSerial], 'X');  // numbers are kept as sent
}

}  // namespace
